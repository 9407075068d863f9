// libFuzzer target: the shipped 32-bit product, PellistraTool.aip as the win32 preset builds it, loaded by the
// host's own loader and run on the emulated i386 (host/pe32/), with the driver, seeds and judge of the other two
// targets (fuzz/Driver.cpp plays each input).
//
// Coverage: libFuzzer steers by the guest's own branches. Every block of guest code the emulator enters in the
// module's code section raises a byte counter indexed by the block's offset in that section. The counters lie in
// libFuzzer's extra counters section, which it clears before each input and reads after it as it reads its own
// (hit counts bucketed, new ones kept). The code section holds the module's code and the C and C++ runtime linked
// into it. The driver and the host library add their own counters as in the other targets.
//
// Each input loads the product anew (its DLL entry point runs, its data is as the file has it), on a machine kept
// warm from the last load: the emulator's translation of the code survives, everything the module can change is
// set afresh (host/README.md, "A warm machine").
//
// PELLISTRA_FUZZ_PE32_MODULE names another product file. PELLISTRA_FUZZ_BLOCKS=FILE writes every block of the
// code section entered (its address at the image's preferred base and its length, hex) to FILE when the process
// ends: fuzz/block_coverage.py reads it against the linker map.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Driver.h"
#include "pe32/Pe32Module.h"
#include "pe32/PeImage.h"

namespace {

// One counter per byte of the code section (a block's address is its index); 64 KiB holds the product's 62 KiB.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t gBlockCounters[0x10000];

std::string gModule;
std::map<uint32_t, uint32_t>* gBlocksSeen = nullptr;  // address -> longest length, when PELLISTRA_FUZZ_BLOCKS is set

void writeBlocks() {
    const char* file = std::getenv("PELLISTRA_FUZZ_BLOCKS");
    FILE* f = std::fopen(file, "w");
    if (f == nullptr) {
        std::fprintf(stderr, "pellistra fuzz: cannot write %s\n", file);
        return;
    }
    for (const auto& b : *gBlocksSeen) std::fprintf(f, "%08X %X\n", b.first, b.second);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* other = std::getenv("PELLISTRA_FUZZ_PE32_MODULE");
    gModule = other ? other : PELLISTRA_WIN32_PRODUCT;
    std::string why;
    std::optional<host::pe32::PeImage> image = host::pe32::readPe32(gModule, &why);
    if (!image) {
        std::fprintf(stderr, "pellistra fuzz: cannot read the 32-bit product %s: %s (build it: scripts/build.sh win32)\n",
                     gModule.c_str(), why.c_str());
        std::exit(2);
    }
    for (const host::pe32::Section& s : image->sections)
        if (s.executable()) {
            if (s.mappedSize() > sizeof gBlockCounters) {
                std::fprintf(stderr, "pellistra fuzz: the product's code section (%u bytes) outgrew the block counters (%zu)\n",
                             s.mappedSize(), sizeof gBlockCounters);
                std::exit(2);
            }
            break;
        }
    fuzzdriver::useModule(gModule);
    host::pe32::LoadOptions& options = host::pe32::loadOptions();
    options.blockCounters = gBlockCounters;
    options.blockCountersSize = sizeof gBlockCounters;
    if (std::getenv("PELLISTRA_FUZZ_BLOCKS") != nullptr) {
        gBlocksSeen = new std::map<uint32_t, uint32_t>();
        options.blockSeen = [](uint32_t address, uint32_t length) {
            uint32_t& l = (*gBlocksSeen)[address];
            if (length > l) l = length;
        };
        std::atexit(writeBlocks);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::SessionOptions options;
    options.modulePath = gModule;
    if (!fuzzdriver::playInput(data, size, options)) std::abort();
    return 0;
}

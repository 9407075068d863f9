// libFuzzer target: the module's sources compiled into the fuzzer with coverage and the sanitizers, its entry point
// called directly (fuzz/Driver.cpp plays each input).
//
// Between inputs, and at every unload the driver asks for, the host's own unload path runs: "SP Access"/"Unload",
// then the code "goes away", which here means that every module-wide variable is put back to its value before the
// module's first call (fuzz/ModuleState.cpp), as unmapping the code and mapping it again would. Before each input
// the target checks that nothing of the last one is left: no globals pointer, no suite pointer, no call counted as
// in progress, every module variable as it was at load time. A leftover aborts the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Driver.h"
#include "ModuleState.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzstate::saveModuleState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string left = fuzzstate::moduleStateLeftovers();
    if (!left.empty()) {
        std::fprintf(stderr, "pellistra fuzz: the last input left module state behind: %s\n", left.c_str());
        std::abort();
    }
    host::SessionOptions options;
    options.linkedEntry = reinterpret_cast<decltype(options.linkedEntry)>(fuzzstate::moduleEntry());
    options.linkedUnload = fuzzstate::restoreModuleState;
    if (!fuzzdriver::playInput(data, size, options)) std::abort();
    return 0;
}

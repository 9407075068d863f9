// The emulating back end: a 32-bit Windows module loaded and run by the host itself, on an emulated i386
// (Machine.h), as a Windows loader would run it.
//
// Loading: the file is checked (PeImage.h) and refused with one sentence when the host cannot run it: not PE32,
// not a DLL, truncated or overlapping sections, an import from a DLL other than KERNEL32, USER32 and msvcrt, an
// import the host does not implement (named), no export of the entry point's name. Then the sections are mapped
// with their protections at the preferred base (else relocated), every import slot is filled with the host's
// implementation (Imports.cpp), thread-local storage is set up, and the TLS callbacks and the DLL entry point run
// with DLL_PROCESS_ATTACH. Closing runs them with DLL_PROCESS_DETACH and discards the machine.
//
// A message: the caller and selector texts and a 32-bit message record (4-byte handles and pointers, the point as
// two floats) go onto the guest stack, PluginMain runs (cdecl), and the record's globals field is read back. The
// basic suite and every suite the module acquires are 32-bit tables of traps (SuiteLines.cpp) that reach the
// host's own functions, so the call gate logs, checks and fails them exactly as for a native module. Procedures
// the module hands over are called back by nested emulation (Trampolines.h).
//
// Faults of the guest become violations naming the guest address and the nearest symbol of the module, from the
// linker map beside the file (PellistraTool.aip.map), else from its exports.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Loader.h"
#include "pe32/GuestHeap.h"
#include "pe32/Machine.h"
#include "pe32/PeImage.h"
#include "pe32/Symbols.h"

namespace host {

class Host;

namespace pe32 {

// Options for tests: how the loader places and bounds the module.
struct LoadOptions {
    bool avoidPreferredBase = false;        // load elsewhere, so that the base relocations are applied
    uint64_t instructionBound = 200000000;  // per outermost message
    // For a fuzzer: a counter per byte of the image's code section, raised each time the guest enters a block
    // of code at that offset (Machine::countBlocks); null for none. blockSeen, when set, is told each block
    // entered: its address at the image's preferred base (as the linker map has it) and its length.
    uint8_t* blockCounters = nullptr;
    uint32_t blockCountersSize = 0;
    std::function<void(uint32_t, uint32_t)> blockSeen;
};
LoadOptions& loadOptions();  // the options the next load uses

std::unique_ptr<LoadedModule> openModule(const std::string& path, const std::string& entryName, Host& host,
                                         std::string* error);

// Instructions the emulated modules of this process have executed (for the figures).
uint64_t instructionsExecuted();

struct WarmMachine;

class Pe32Module : public LoadedModule {
public:
    // warm: a machine that ran the same image before and was kept (its code already translated), or none.
    Pe32Module(Host& host, std::shared_ptr<const PeImage> image, std::string path, WarmMachine&& warm);
    ~Pe32Module() override;
    std::string close() override;
    ASErr call(const char* caller, const char* selector, PluginMessage& message) override;

    // ---- for the loader ----
    bool load(const std::string& entryName, std::string* error);

    // ---- for the conversions, the trampolines and the imports ----
    Host& host;

private:
    bool warm_;  // the machine ran this image before: its memory is mapped, its code translated
    std::unique_ptr<Machine> machine_;
    std::shared_ptr<const PeImage> image_;  // shared with the warm machine: the file is read and parsed once

public:
    Machine& m;
    const PeImage& image;
    std::string path;
    uint32_t base = 0;   // where the image lies
    int32_t delta = 0;   // base - preferred base
    // "0x62C02070 <PluginMain+0x1d (frame/PluginMain.cpp)>"
    std::string where(uint32_t addr) const;
    // The guest call being served, for violations: "0x62C02070 <AddStackingTools+0x1d (tools/ToolSetup.cpp)>".
    std::string caller() const;
    uint32_t suiteTable(const void* nativeTable, const std::string& forWhat);
    uint32_t hostText(const char* text);
    // Guest data the host owns: read-only for the guest (tables, texts) or writable (the C runtime's data).
    uint32_t hostData(const void* data, uint32_t len, bool writable = false);
    // Calls a guest procedure (cdecl) on behalf of the host; false when the guest faulted or is dead.
    bool callProcedure(uint32_t proc, std::initializer_list<uint32_t> args, const char* what, uint32_t* eax);

    // The loaded code's C runtime and system objects.
    std::unique_ptr<GuestHeap> heap;
    std::map<uint32_t, std::pair<int32_t, int32_t>> semaphores;  // handle -> count, maximum
    uint32_t nextHandle = 0x100;
    std::vector<bool> tlsUsed;
    uint32_t errnoAddress = 0, iobAddress = 0, mbCurMaxAddress = 0, lconvAddress = 0, localeName = 0;
    std::string stderrText;  // what the module printed, reported when a line is complete

private:
    bool runInitializers(uint32_t reason, std::string* error);
    void onFault(const Fault& f);

    void mapMemory();
    bool placeImage(std::string* why);
    void park();

    std::shared_ptr<HostPages> imagePages_, heapPages_;
    std::shared_ptr<const std::vector<uint8_t>> mapped_;  // the image as mapped at its preferred base
    bool closed_ = false;
    bool attached_ = false;
    uint32_t entry_ = 0;
    uint32_t basicSuite_ = 0;
    const Symbols& symbols() const;  // read on first use: only faults and violations need them
    mutable std::unique_ptr<Symbols> symbols_;
    std::map<const void*, uint32_t> tables_;
    std::map<std::string, uint32_t> texts_;
    uint32_t dataTop_ = 0, rwTop_ = 0;
    std::string running_;  // what the outermost guest call is, for fault reports
};

}  // namespace pe32
}  // namespace host

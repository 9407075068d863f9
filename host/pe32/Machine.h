// The emulated 32-bit x86 machine a PE32 module runs on: its memory, its one thread, and the way the host
// reaches in (calls of guest functions) and the guest reaches out (traps).
//
// Memory. Every region of guest memory is host memory mapped into the guest, so a guest address converts to a
// host pointer by an offset, and the host reads the module's texts and writes its out-values in place. Regions
// keep Windows' protections: code and read-only data cannot be written, data cannot be run.
//
//   0x00010000  system page: descriptor table, thread block, process block, TLS array (thread block writable)
//   0x00100000  the thread's stack, 1 MiB, growing down from 0x00200000
//   0x01000000  the runtime heap of the loaded code (malloc and friends), 16 MiB
//   0x04000000  the host's blocks (the basic suite's AllocateBlock), 16 MiB; this region outlives a load, since
//               the globals block stays with the host while the code is away
//   image       at its preferred base, else relocated
//   0x7F000000  host data the module reads: suite tables, texts the host hands out, the C runtime's data
//   0x7FFF0000  traps: a `ret` (or `ret N`) per host function; a hook runs the host's side before it executes
//
// One thread: fs: addresses a thread block through a descriptor table, since this version of the emulator does
// not honour a written fs base in 32-bit mode.
//
// Calls into the guest nest: a guest function may call a trap whose host side calls a guest function again (a
// dialog procedure, a message sent from a modal point). Each level saves the CPU state, runs the inner function
// on the stack below the outer one's, and restores it.
//
// Faults are findings: an unmapped or forbidden access, an invalid instruction, a CPU exception, an unbalanced
// stack after a call, or more instructions in one message than the bound stop the guest; the machine is then
// dead, every call into it returns at once, and the fault is reported with the guest address and the nearest
// symbol of the module.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct uc_struct;
typedef struct uc_struct uc_engine;
struct uc_context;

namespace host {
namespace pe32 {

constexpr uint32_t kSystemBase = 0x00010000, kSystemSize = 0x10000;
constexpr uint32_t kStackBase = 0x00100000, kStackSize = 0x100000;
constexpr uint32_t kHeapBase = 0x01000000, kHeapSize = 0x1000000;
constexpr uint32_t kBlocksBase = 0x04000000, kBlocksSize = 0x1000000;
constexpr uint32_t kHostDataBase = 0x7F000000, kHostDataSize = 0x100000;
constexpr uint32_t kTrapBase = 0x7FFF0000, kTrapSize = 0x10000;
constexpr uint32_t kTrapStride = 4;

enum Perm : uint32_t { kRead = 1, kWrite = 2, kExec = 4 };

// A piece of host memory, page-aligned, that can be mapped into guest memory. Shared so that the host's blocks
// survive the machine of one load.
class HostPages {
public:
    explicit HostPages(uint32_t size);
    ~HostPages();
    HostPages(const HostPages&) = delete;
    HostPages& operator=(const HostPages&) = delete;
    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    uint8_t* data_;
    uint32_t size_;
};

struct Region {
    uint32_t base = 0, size = 0;
    uint32_t perms = 0;
    std::string name;  // ".text", "stack", "heap", ...
    std::shared_ptr<HostPages> pages;
    uint32_t offset = 0;  // of the region in its pages
    uint8_t* host() const { return pages->data() + offset; }
};

// What stopped the guest.
struct Fault {
    std::string what;      // "write to unmapped memory", "invalid instruction", "unbalanced stack after ..."
    bool access = false;   // a memory access: the address and size follow
    bool fetch = false;    // ... by a jump or call that went there
    bool named = false;    // `what` names the place already (a call that returned wrongly)
    uint32_t address = 0, size = 0;
    uint32_t eip = 0;      // the instruction that faulted (for a fetch: the address it could not run)
    uint32_t lastPc = 0;   // the instruction executed before it
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    uc_engine* uc() const { return uc_; }

    // ---- memory ----
    // Maps host pages (or fresh ones) at `base`; sizes are whole pages.
    void map(uint32_t base, uint32_t size, uint32_t perms, const std::string& name,
             std::shared_ptr<HostPages> pages = nullptr, uint32_t offset = 0);
    void protect(uint32_t base, uint32_t size, uint32_t perms);
    bool free(uint32_t base, uint32_t size) const;  // no region touches [base, base + size)
    const Region* regionAt(uint32_t addr) const;
    const std::vector<Region>& regions() const { return regions_; }
    // A host pointer to `len` bytes at `addr` that lie in one region with the permissions asked; null otherwise.
    uint8_t* ptr(uint32_t addr, uint32_t len, uint32_t perms = kRead) const;
    // The guest address of a host pointer into guest memory; false for any other pointer.
    bool guestAddress(const void* p, uint32_t* addr) const;
    // Length of the NUL-terminated text at addr, when it ends inside readable memory; -1 otherwise.
    int64_t textLength(uint32_t addr) const;
    uint32_t read32(uint32_t addr) const;   // 0 when unreadable (callers check with ptr first when it matters)
    void write32(uint32_t addr, uint32_t v);

    // ---- registers ----
    uint32_t reg(int id) const;
    void setReg(int id, uint32_t v);
    uint32_t esp() const;
    uint32_t eip() const;

    // ---- the thread ----
    // Maps the system page and the stack, and sets up the descriptor table and the thread block (its address is
    // then teb()). The CPU state right after is kept: rewind() goes back to it.
    void setUpThread();
    // Back to the state right after setUpThread, for a new load of the same image on this machine: the CPU's
    // registers, the traps (all but the return trap), the thread block and the stack; the memory stays mapped.
    void rewind();
    // Whether the machine can be rewound for another load: it did not fault and no protection was changed.
    bool reusable() const { return !dead_ && !protectionsChanged_ && depth_ == 0; }
    uint32_t teb() const { return kSystemBase + 0x1000; }
    uint32_t stackTop() const { return kStackBase + kStackSize; }

    // ---- traps ----
    // The host side of a trap runs with the guest stopped at it: [esp] is the return address, the arguments follow.
    using TrapFn = std::function<void(Machine&)>;
    // A new trap; the guest reaches it by calling the returned address. popBytes: what `ret N` takes off besides
    // the return address (stdcall functions clean their arguments).
    uint32_t addTrap(const std::string& name, uint16_t popBytes, TrapFn fn);
    const std::string& trapName(uint32_t addr) const;  // empty for an address that is no trap
    uint32_t arg(int i) const;  // argument i (from 0) of the trap being served
    uint32_t returnAddress() const;

    // ---- calls into the guest ----
    // Room on the guest stack for a call being prepared: data below the current stack, then the arguments.
    class Frame {
    public:
        explicit Frame(Machine& m);
        uint32_t pushData(const void* data, uint32_t len);  // copied below the stack, 4-aligned; its address
        uint32_t pushText(const std::string& s);
        void pushArgs(std::initializer_list<uint32_t> args);  // in C order: the first argument ends up lowest
        uint32_t sp() const { return sp_; }

    private:
        friend class Machine;
        Machine& m_;
        uint32_t sp_;
        uint32_t argBytes_ = 0;
    };
    // Runs the guest function at `fn` with the frame's arguments until it returns. calleePops: the argument bytes
    // the function must take off (0 for cdecl). False when the guest faulted, left the stack unbalanced, or the
    // machine was dead already; the fault is recorded and the machine is then dead.
    // `what` names the callee in fault reports ("PluginMain", "the procedure"), followed by describe(fn).
    bool call(Frame& frame, uint32_t fn, uint32_t calleePops, const char* what, uint32_t* eax);
    int depth() const { return depth_; }  // calls into the guest in progress

    // ---- faults and counts ----
    bool dead() const { return dead_; }
    // Stops the guest from the host side of a trap: the fault is reported, every level of calls returns.
    void kill(const std::string& what);
    // Told of every fault (the module names the place and records the violation).
    std::function<void(const Fault&)> onFault;
    // Names a guest address for fault reports ("0x62C02053 <PluginMain>"); only called when a fault is reported.
    std::function<std::string(uint32_t)> describe;
    // A host exception thrown in a trap's host side: kept, the guest stopped, rethrown by the outermost call.
    std::exception_ptr pendingException;
    uint64_t instructions = 0;         // executed since the machine was made
    uint64_t messageInstructions = 0;  // since the outermost call began
    uint64_t instructionBound = 0;     // 0: none; else a call exceeding it faults
    uint32_t lastPc = 0;

    // ---- coverage (for a fuzzer) ----
    // Counts every block of guest code the emulator enters at an address in [begin, begin + size): the byte
    // counters[address - begin] goes up by one (wrapping), and `seen`, when given, is told the block's address
    // and length. Set once per machine; a later call changes the counters, the range and the listener only.
    void countBlocks(uint32_t begin, uint32_t size, uint8_t* counters,
                     std::function<void(uint32_t, uint32_t)> seen = nullptr);

private:
    friend struct Hooks;
    void fault(const std::string& what, uint32_t eip, bool named = false);
    void fault(Fault f);
    std::string callee(const char* what, uint32_t fn) const;
    void onCode(uint64_t address);
    void onBlock(uint32_t address, uint32_t size);

    void fillThread();

    uc_engine* uc_ = nullptr;
    uc_context* fresh_ = nullptr;
    bool protectionsChanged_ = false;
    std::vector<Region> regions_;
    struct Trap {
        std::string name;
        TrapFn fn;
    };
    std::vector<Trap> traps_;
    std::shared_ptr<HostPages> trapPages_;
    uint32_t returnTrap_ = 0;
    int depth_ = 0;
    bool dead_ = false;
    bool memFaultSeen_ = false;  // set by the memory hook just before the emulator stops
    Fault memFault_;
    uint32_t trapEsp_ = 0;  // esp at the trap being served
    bool blockHook_ = false;
    uint32_t countedBegin_ = 0, countedSize_ = 0;
    uint8_t* counters_ = nullptr;
    std::function<void(uint32_t, uint32_t)> blockSeen_;
};

}  // namespace pe32
}  // namespace host

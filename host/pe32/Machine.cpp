/*
 * Runs 32-bit x86 guest code in the Unicorn emulator, over memory that the host and the guest
 * share. map() places regions, setUpThread() builds the stack and thread block and saves a
 * register context, and rewind() returns to that state between runs. Host functions stand in the
 * guest as small `ret` stubs: when execution reaches one, onCode() runs the function behind it,
 * and the stub then returns to the guest. call() runs a guest function until it returns to the
 * first stub, and may be entered again from inside a host function. Failures meet in fault(),
 * which marks the machine dead, so later calls return false until rewind().
 */
#include "pe32/Machine.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace host {
namespace pe32 {

namespace {

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Rounds up to whole 4 KB pages: 0x1234 becomes 0x2000, and 0x1000 stays. The argument must be at
// most 0xFFFFF000 for the sum to stay within 32 bits.
uint32_t pageRound(uint32_t n) { return (n + 0xFFF) & ~0xFFFu; }

// A segment descriptor: base, limit, access byte, flags nibble (granularity, size).
uint64_t descriptor(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
    // The format splits both base and limit around the access byte. For base 0, limit 0xFFFFF,
    // access 0x9A and flags 0xC the result is 0x00CF9A000000FFFF.
    uint64_t d = limit & 0xFFFF;
    d |= static_cast<uint64_t>(base & 0xFFFFFF) << 16;
    d |= static_cast<uint64_t>(access) << 40;
    d |= static_cast<uint64_t>((limit >> 16) & 0xF) << 48;
    d |= static_cast<uint64_t>(flags & 0xF) << 52;
    d |= static_cast<uint64_t>(base >> 24) << 56;
    return d;
}

const char* exceptionName(uint32_t n) {
    switch (n) {
    case 0: return "divide error";
    case 1: return "debug trap";
    case 3: return "breakpoint (int3)";
    case 4: return "overflow (into)";
    case 5: return "bound range exceeded";
    case 6: return "invalid opcode";
    case 13: return "general protection fault";
    case 14: return "page fault";
    default: return "interrupt";
    }
}

}  // namespace

HostPages::HostPages(uint32_t size) : size_(pageRound(size)) {
    // Anonymous pages arrive zeroed, which map() relies on for regions that need no filling. A
    // size of 0 makes mmap fail and so throws.
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
}

HostPages::~HostPages() { munmap(data_, size_); }

// The emulator's callbacks, as plain functions.
struct Hooks {
    static void code(uc_engine*, uint64_t address, uint32_t, void* user) {
        static_cast<Machine*>(user)->onCode(address);
    }
    static void block(uc_engine*, uint64_t address, uint32_t size, void* user) {
        static_cast<Machine*>(user)->onBlock(static_cast<uint32_t>(address), size);
    }
    static bool memInvalid(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
        Machine* m = static_cast<Machine*>(user);
        Fault f;
        f.what = "access to";
        f.access = true;
        switch (type) {
        case UC_MEM_READ_UNMAPPED: f.what = "read of unmapped memory"; break;
        case UC_MEM_WRITE_UNMAPPED: f.what = "write to unmapped memory"; break;
        case UC_MEM_FETCH_UNMAPPED: f.what = "jump to unmapped memory"; f.fetch = true; break;
        case UC_MEM_WRITE_PROT: f.what = "write to read-only memory"; break;
        case UC_MEM_READ_PROT: f.what = "read of unreadable memory"; break;
        case UC_MEM_FETCH_PROT: f.what = "jump into memory that is not code"; f.fetch = true; break;
        default: break;
        }
        f.address = static_cast<uint32_t>(address);
        f.size = static_cast<uint32_t>(size);
        // For a failed jump the target itself is taken as the place of the fault; the instruction
        // that led there is still known from lastPc.
        f.eip = f.fetch ? f.address : m->eip();
        // Only recorded here. Returning false makes the emulator give up with an error, and call()
        // then reports the fault.
        m->memFault_ = f;
        m->memFaultSeen_ = true;
        return false;
    }
    static void interrupt(uc_engine* uc, uint32_t intno, void* user) {
        Machine* m = static_cast<Machine*>(user);
        // Reported at once, unlike a memory fault: after uc_emu_stop the emulator returns without
        // an error, and only the dead mark tells call() that something went wrong.
        m->fault("CPU exception " + std::to_string(intno) + " (" + exceptionName(intno) + ")", m->eip());
        uc_emu_stop(uc);
    }
};

Machine::Machine() {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) throw std::runtime_error("cannot open the emulator");
    uc_hook h;
    // A begin (1) above the end (0) tells Unicorn to hook all addresses.
    uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::code), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Hooks::memInvalid), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Hooks::interrupt), this, 1, 0);

    trapPages_ = std::make_shared<HostPages>(kTrapSize);
    // 0xCC is int3, so the area holds no runnable stub until addTrap() writes one. The guest gets
    // no write permission; the host writes through its own pointer.
    std::memset(trapPages_->data(), 0xCC, kTrapSize);
    map(kTrapBase, kTrapSize, kRead | kExec, "the host's traps", trapPages_);
    // Must be the first trap added, since rewind() keeps just index 0.
    returnTrap_ = addTrap("return to the host", 0, [](Machine&) {});
}

Machine::~Machine() {
    if (fresh_) uc_context_free(fresh_);
    // Closed before the members are destroyed, so the emulator is gone before the host pages it
    // points into can be unmapped.
    uc_close(uc_);
}

// ---- memory ----

void Machine::map(uint32_t base, uint32_t size, uint32_t perms, const std::string& name,
                  std::shared_ptr<HostPages> pages, uint32_t offset) {
    size = pageRound(size);
    if (!pages) {
        pages = std::make_shared<HostPages>(size);
        offset = 0;
    }
    // Checked before the emulator is touched, so a region that overlaps another, starts at 0 or
    // runs past its pages leaves nothing half mapped.
    if (offset + size > pages->size() || !free(base, size)) throw std::logic_error("guest region " + name + " does not fit");
    if (uc_mem_map_ptr(uc_, base, size, perms, pages->data() + offset) != UC_ERR_OK)
        throw std::runtime_error("cannot map guest region " + name);
    Region r;
    r.base = base;
    r.size = size;
    r.perms = perms;
    r.name = name;
    r.pages = std::move(pages);
    r.offset = offset;
    // Kept sorted by base, which the binary search in regionAt() depends on.
    regions_.insert(std::upper_bound(regions_.begin(), regions_.end(), r,
                                     [](const Region& a, const Region& b) { return a.base < b.base; }),
                    r);
}

void Machine::protect(uint32_t base, uint32_t size, uint32_t perms) {
    protectionsChanged_ = true;
    uc_mem_protect(uc_, base, pageRound(size), perms);
    // The recorded permissions, which ptr() and textLength() test, change only for a region
    // matching both base and rounded size. A change to part of a region reaches the emulator
    // alone.
    for (Region& r : regions_)
        if (r.base == base && r.size == pageRound(size)) r.perms = perms;
}

bool Machine::free(uint32_t base, uint32_t size) const {
    // 64 bits, so that a range ending at 4 GB does not wrap to 0. Ends are exclusive: with a
    // region at 0x1000 of size 0x2000, a range starting at 0x3000 is free.
    uint64_t end = uint64_t{base} + size;
    for (const Region& r : regions_)
        if (base < uint64_t{r.base} + r.size && r.base < end) return false;
    // Address 0 counts as taken, so no region can begin there.
    return base != 0;
}

const Region* Machine::regionAt(uint32_t addr) const {
    // Finds the first region that starts above addr; the one before it is the only candidate. With
    // regions of 0x1000 bytes at 0x1000 and 0x5000, both 0x1800 and 0x3000 lead to the first, and
    // only 0x1800 lies inside it.
    auto it = std::upper_bound(regions_.begin(), regions_.end(), addr,
                               [](uint32_t a, const Region& r) { return a < r.base; });
    if (it == regions_.begin()) return nullptr;
    --it;
    return addr - it->base < it->size ? &*it : nullptr;
}

uint8_t* Machine::ptr(uint32_t addr, uint32_t len, uint32_t perms) const {
    const Region* r = regionAt(addr);
    // The whole length must lie in one region; adjacent regions are not joined. Comparing with the
    // bytes left avoids an overflowing addr + len. With perms 0 the permission test always passes.
    if (r == nullptr || (r->perms & perms) != perms || r->size - (addr - r->base) < len) return nullptr;
    return r->host() + (addr - r->base);
}

bool Machine::guestAddress(const void* p, uint32_t* addr) const {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    // The reverse of ptr(). If the same pages are mapped twice, the lower guest address is found.
    for (const Region& r : regions_)
        if (q >= r.host() && q < r.host() + r.size) {
            *addr = r.base + static_cast<uint32_t>(q - r.host());
            return true;
        }
    return false;
}

int64_t Machine::textLength(uint32_t addr) const {
    const Region* r = regionAt(addr);
    if (r == nullptr || (r->perms & kRead) == 0) return -1;
    const uint8_t* p = r->host() + (addr - r->base);
    // The search ends with the region, so text without a terminator before that gives -1 and does
    // not run on into other memory.
    const void* end = std::memchr(p, 0, r->size - (addr - r->base));
    return end ? static_cast<const uint8_t*>(end) - p : -1;
}

uint32_t Machine::read32(uint32_t addr) const {
    const uint8_t* p = ptr(addr, 4);
    uint32_t v = 0;
    // An unreadable address gives 0, which the caller cannot tell from a stored 0.
    if (p) std::memcpy(&v, p, 4);
    return v;
}

void Machine::write32(uint32_t addr, uint32_t v) {
    // Asks for no permission, so the host can also fill memory that is read-only to the guest. A
    // write outside the regions is dropped.
    if (uint8_t* p = ptr(addr, 4, 0)) std::memcpy(p, &v, 4);
}

// ---- registers ----

uint32_t Machine::reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
}

void Machine::setReg(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }
uint32_t Machine::esp() const { return reg(UC_X86_REG_ESP); }
uint32_t Machine::eip() const { return reg(UC_X86_REG_EIP); }

// ---- the thread ----

void Machine::setUpThread() {
    map(kSystemBase, kSystemSize, kRead | kWrite, "the thread block");
    map(kStackBase, kStackSize, kRead | kWrite, "the stack");
    fillThread();
    // Saved after fillThread(), so that the context already holds the segment registers.
    uc_context_alloc(uc_, &fresh_);
    uc_context_save(uc_, fresh_);
}

void Machine::rewind() {
    // Later traps lose their addresses, which addTrap() hands out again, so guest pointers to them
    // must be set anew. Old stub bytes remain, but onCode() refuses an index beyond the list.
    traps_.resize(1);  // the return trap
    dead_ = false;
    depth_ = 0;
    pendingException = nullptr;
    messageInstructions = 0;
    lastPc = 0;
    memFaultSeen_ = false;
    // Only the thread block and the stack are cleared; other regions keep what the guest wrote.
    std::memset(ptr(kSystemBase, kSystemSize, 0), 0, kSystemSize);
    std::memset(ptr(kStackBase, kStackSize, 0), 0, kStackSize);
    fillThread();
    // Also puts back the general registers, which fillThread() does not set.
    uc_context_restore(uc_, fresh_);
}

void Machine::fillThread() {
    const uint32_t gdt = kSystemBase, peb = kSystemBase + 0x2000, tlsArray = kSystemBase + 0x3000;
    // Null entry, flat code, flat data, and a 4 KB segment at the thread block. A selector is the
    // index times 8, so 0x10 below is flat data and 0x18 the thread block, reached through FS.
    uint64_t table[4] = {0, descriptor(0, 0xFFFFF, 0x9A, 0xC), descriptor(0, 0xFFFFF, 0x92, 0xC),
                         descriptor(teb(), 0xFFF, 0x92, 0x4)};
    std::memcpy(ptr(gdt, sizeof table, kWrite), table, sizeof table);
    uc_x86_mmr gdtr{};
    gdtr.base = gdt;
    gdtr.limit = sizeof table - 1;
    // Must precede the segment registers, as loading a selector looks up its descriptor in this
    // table.
    uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_GS}) setReg(r, 0x10);
    setReg(UC_X86_REG_FS, 0x18);
    write32(teb() + 0x00, 0xFFFFFFFF);  // no exception registration
    write32(teb() + 0x04, stackTop());
    write32(teb() + 0x08, kStackBase);
    // The block's own address, so that guest code can turn FS-relative access into a plain
    // pointer.
    write32(teb() + 0x18, teb());
    write32(teb() + 0x20, 0x10);        // process id
    write32(teb() + 0x24, 0x14);        // thread id
    write32(teb() + 0x2C, tlsArray);
    write32(teb() + 0x30, peb);
}

// ---- traps ----

uint32_t Machine::addTrap(const std::string& name, uint16_t popBytes, TrapFn fn) {
    if ((traps_.size() + 1) * kTrapStride > kTrapSize) throw std::length_error("too many traps");
    uint32_t at = static_cast<uint32_t>(traps_.size()) * kTrapStride;
    uint8_t* p = trapPages_->data() + at;
    // The stub is `ret`, or `ret n` where the callee removes its arguments: 8 bytes give C2 08 00.
    if (popBytes == 0) {
        p[0] = 0xC3;
    } else {
        p[0] = 0xC2;
        p[1] = static_cast<uint8_t>(popBytes);
        p[2] = static_cast<uint8_t>(popBytes >> 8);
    }
    traps_.push_back({name, std::move(fn)});
    return kTrapBase + at;
}

const std::string& Machine::trapName(uint32_t addr) const {
    static const std::string none;
    if (addr < kTrapBase || (addr - kTrapBase) % kTrapStride != 0) return none;
    size_t i = (addr - kTrapBase) / kTrapStride;
    return i < traps_.size() ? traps_[i].name : none;
}

// At the stub's entry ESP points to the return address, so argument 0 is at +4 and argument 2 at
// +12.
uint32_t Machine::arg(int i) const { return read32(trapEsp_ + 4 + 4 * static_cast<uint32_t>(i)); }
uint32_t Machine::returnAddress() const { return read32(trapEsp_); }

void Machine::onCode(uint64_t address) {
    uint32_t pc = static_cast<uint32_t>(address);
    // Unsigned subtraction tests both bounds at once: an address below the base wraps to a large
    // value.
    if (pc - kTrapBase < kTrapSize) {  // the host's side of a call: its `ret` is not counted as the module's
        uint32_t off = pc - kTrapBase;
        size_t i = off / kTrapStride;
        if (off % kTrapStride != 0 || i >= traps_.size()) {
            Fault f;
            f.what = "jump into the host's trap area where no host function is";
            f.fetch = f.access = true;
            f.address = f.eip = pc;
            fault(f);
            uc_emu_stop(uc_);
            return;
        }
        // The host function may call the guest, which may reach other traps; restoring this keeps
        // arg() right for the outer function afterwards.
        uint32_t savedEsp = trapEsp_;
        trapEsp_ = esp();
        try {
            traps_[i].fn(*this);
        } catch (...) {
            // An exception must not unwind through the emulator's own frames, so the first is kept
            // for the host and the run is stopped. It does not go through fault().
            if (!pendingException) pendingException = std::current_exception();
            dead_ = true;
        }
        trapEsp_ = savedEsp;
        if (dead_) uc_emu_stop(uc_);
        return;
    }
    ++instructions;
    // A bound of 0 means no limit. With 1000, the 1001st instruction faults before it runs; nested
    // calls draw on the same count.
    if (instructionBound != 0 && ++messageInstructions > instructionBound) {
        fault("more than " + std::to_string(instructionBound) + " instructions in one message (a loop that never ends?)",
              pc);
        uc_emu_stop(uc_);
        return;
    }
    // Not updated inside traps, so a fault raised by a host function still names the module's last
    // instruction.
    lastPc = pc;
}

// ---- coverage ----

void Machine::countBlocks(uint32_t begin, uint32_t size, uint8_t* counters,
                          std::function<void(uint32_t, uint32_t)> seen) {
    countedBegin_ = begin;
    countedSize_ = size;
    counters_ = counters;
    blockSeen_ = std::move(seen);
    if (!blockHook_) {
        // No range on the hook itself: the range may change with the image's place, and the test below is cheap.
        uc_hook h;
        uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Hooks::block), this, 1, 0);
        blockHook_ = true;
    }
}

void Machine::onBlock(uint32_t address, uint32_t size) {
    uint32_t at = address - countedBegin_;
    if (at >= countedSize_) return;
    // One byte per address of the range, so the array needs countedSize_ entries; a count wraps
    // from 255 to 0.
    ++counters_[at];
    if (blockSeen_) blockSeen_(address, size);
}

// ---- calls into the guest ----

Machine::Frame::Frame(Machine& m) : m_(m), sp_(m.depth_ > 0 ? m.esp() : m.stackTop()) {}

uint32_t Machine::Frame::pushData(const void* data, uint32_t len) {
    // Grows downwards and keeps 4-byte alignment: 5 bytes below 0x1000 start at 0xFF8.
    sp_ = (sp_ - len) & ~3u;
    if (uint8_t* p = m_.ptr(sp_, len, kWrite)) std::memcpy(p, data, len);
    return sp_;
}

uint32_t Machine::Frame::pushText(const std::string& s) { return pushData(s.c_str(), static_cast<uint32_t>(s.size() + 1)); }

void Machine::Frame::pushArgs(std::initializer_list<uint32_t> args) {
    sp_ &= ~15u;  // as the platform's compilers keep it at calls
    std::vector<uint32_t> v(args);
    // Last argument first, so the first ends up lowest. call() puts the return address directly
    // below, so data has to be pushed before the arguments.
    for (size_t i = v.size(); i-- > 0;) {
        sp_ -= 4;
        m_.write32(sp_, v[i]);
    }
    argBytes_ += static_cast<uint32_t>(v.size() * 4);
}

std::string Machine::callee(const char* what, uint32_t fn) const {
    return std::string(what) + " " + (describe ? describe(fn) : hex8(fn));
}

void Machine::fault(const std::string& what, uint32_t eip, bool named) {
    Fault f;
    f.what = what;
    f.eip = eip;
    f.named = named;
    fault(f);
}

void Machine::fault(Fault f) {
    // Only the first fault is reported; outer levels that fail as a result stay silent.
    if (dead_) return;
    dead_ = true;
    f.lastPc = lastPc;
    if (onFault) onFault(f);
}

void Machine::kill(const std::string& what) {
    // Blames the place the host function would return to, so this is meaningful only while a trap
    // is running.
    fault(what, returnAddress());
    uc_emu_stop(uc_);
}

bool Machine::call(Frame& frame, uint32_t fn, uint32_t calleePops, const char* what, uint32_t* eax) {
    if (dead_) return false;
    uint32_t sp = frame.sp_ - 4;
    write32(sp, returnTrap_);
    uc_context* saved = nullptr;
    // A nested call interrupts guest code that is waiting in a trap, so its registers are saved.
    // An outermost call starts a new instruction count.
    if (depth_ > 0) {
        uc_context_alloc(uc_, &saved);
        uc_context_save(uc_, saved);
    } else {
        messageInstructions = 0;
    }
    setReg(UC_X86_REG_ESP, sp);
    setReg(UC_X86_REG_EIP, fn);
    memFaultSeen_ = false;
    ++depth_;
    uc_err err = uc_emu_start(uc_, fn, returnTrap_, 0, 0);
    --depth_;
    // Read before the saved context is restored, which would overwrite the results.
    uint32_t espAfter = esp(), eipAfter = eip();
    if (eax) *eax = reg(UC_X86_REG_EAX);
    bool ok = false;
    if (dead_) {
        // a fault found by a hook, a fault of an inner call, or a host exception: reported already
    } else if (err != UC_ERR_OK) {
        if (memFaultSeen_)
            fault(memFault_);
        else if (err == UC_ERR_INSN_INVALID)
            fault("invalid instruction", eipAfter);
        else
            fault(std::string("the emulator stopped: ") + uc_strerror(err), eipAfter);
    } else if (eipAfter != returnTrap_) {
        fault("the guest stopped at " + hex8(eipAfter) + " instead of returning from " + callee(what, fn), eipAfter,
              true);
    } else if (espAfter != sp + 4 + calleePops) {
        // Signed and wider, so that an ESP left too low shows as a negative count.
        int64_t popped = static_cast<int64_t>(espAfter) - sp - 4;
        fault("unbalanced stack after " + callee(what, fn) + ": it took " + std::to_string(popped) +
                  " bytes of arguments off the stack, the caller expects " + std::to_string(calleePops) +
                  (calleePops == 0 ? " (cdecl: the caller cleans up)" : " (stdcall)"),
              fn, true);
    } else {
        ok = true;
    }
    if (saved) {
        uc_context_restore(uc_, saved);
        uc_context_free(saved);
        if (!ok) uc_emu_stop(uc_);  // the level that called us stops too
    }
    return ok;
}

}  // namespace pe32
}  // namespace host

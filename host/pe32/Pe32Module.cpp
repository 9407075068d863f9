/*
 * Runs a 32-bit PE module inside an emulated machine and carries calls, pointers and texts between
 * it and the host. openModule takes either the parked machine or a new one, and load then fills
 * guest memory, patches the import slots with traps and runs the module's initializers. After
 * that, call copies each message onto the guest stack and runs the entry point, while the traps
 * carry the guest's calls back to host functions. close runs the detach initializers and parks a
 * healthy machine in gWarm, so the next load of the same file can skip mapping and placing the
 * image.
 */
#include "pe32/Pe32Module.h"

#include <unicorn/unicorn.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/Host.h"
#include "core/Registry.h"
#include "pe32/Imports.h"
#include "pe32/SuiteLines.h"
#include "pe32/Trampolines.h"

namespace host {
namespace pe32 {

namespace {

// Set just before the initializers run and cleared by close, so that the instruction count and
// activeModule see the module while its own start-up code executes.
Pe32Module* gActive = nullptr;
// close adds a module's count here and zeroes the machine's counter; a parked machine would
// otherwise have its old instructions counted twice.
uint64_t gInstructionsOfClosed = 0;

constexpr uint32_t kDllProcessAttach = 1, kDllProcessDetach = 0;
// Splits the host data region: the 0x80000 bytes below this base are read-only to the guest, the
// 0x10000 bytes from it are writable.
constexpr uint32_t kRuntimeDataBase = kHostDataBase + 0x80000, kRuntimeDataSize = 0x10000;

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Rounds up to whole 4 KiB pages: 0x1001 becomes 0x2000, while 0x1000 and 0 stay as they are.
uint32_t pageRound(uint32_t n) { return (n + 0xFFF) & ~0xFFFu; }

// The host's blocks live in guest memory while an emulated module is loaded, and stay there across unload and
// reload: the host keeps the globals block while the code is away. One arena per host.
// The pages of the blocks: one set for the process, mapped into every machine (only one host exists at a time).
const std::shared_ptr<HostPages>& blockPages() {
    static const std::shared_ptr<HostPages> pages = std::make_shared<HostPages>(kBlocksSize);
    return pages;
}

class GuestBlocks : public BlockMemory {
public:
    // The heap's base must equal the address where mapMemory maps these pages; the same offset
    // then serves for the host pointer and the guest address.
    GuestBlocks() : heap_(blockPages(), kBlocksBase) {}
    void* allocate(size_t size) override {
        // Checked before the cast to 32 bits, which would turn a request for 0x100000010 bytes
        // into one for 16.
        if (size > kBlocksSize) return nullptr;
        uint32_t a = heap_.allocate(static_cast<uint32_t>(size));
        return a ? heap_.host(a) : nullptr;
    }
    void release(void* block) override {
        uint8_t* p = static_cast<uint8_t*>(block);
        // A pointer outside the arena, null included, is ignored. One inside is turned back into
        // its guest address by offset: data() + 0x40 becomes 0x04000040.
        if (p >= heap_.pages()->data() && p < heap_.pages()->data() + kBlocksSize)
            heap_.release(kBlocksBase + static_cast<uint32_t>(p - heap_.pages()->data()));
    }
    const std::shared_ptr<HostPages>& pages() const { return heap_.pages(); }

private:
    GuestHeap heap_;
};

// Per host: the arena of the host's blocks, made by the first load of an emulated module.
struct EmulationState {
    // Shared with host.blockMemory, so the arena stays alive when the module that first needed it
    // is gone.
    std::shared_ptr<GuestBlocks> blocks;
};

// A machine kept after its module was unloaded, for the next load of the same file: rewound, it runs the same
// code without translating it again (the emulator's translations of code pages stay valid while their bytes do).
// Everything the module could change is set afresh by the next load.
}  // namespace

// The file a warm machine ran: when it is unchanged (same file, size and modification time), its image is not read
// and parsed again.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};

bool fileStamp(const std::string& path, FileStamp* out) {
    struct stat st;
    // On failure the output is left untouched, and the caller must then treat the file as unknown.
    if (stat(path.c_str(), &st) != 0) return false;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->size = static_cast<uint64_t>(st.st_size);
    out->seconds = st.st_mtim.tv_sec;
    out->nanoseconds = st.st_mtim.tv_nsec;
    return true;
}

struct WarmMachine {
    // Null means nothing is parked; the module's constructor decides between a warm and a cold
    // start by this pointer alone.
    std::unique_ptr<Machine> machine;
    std::string path;
    FileStamp stamp;
    // False when the file could not be examined at parking time; openModule then reads the file
    // again instead of trusting the stamp.
    bool stamped = false;
    std::shared_ptr<const PeImage> image;
    // The image laid out by address, before relocation and import patching, so that each load can
    // start from untouched bytes.
    std::shared_ptr<const std::vector<uint8_t>> mapped;
    std::unique_ptr<Symbols> symbols;  // read from the map beside the file when a fault or violation needed them
    // The option in force when the machine was parked. Under another setting the image might
    // belong at another base, so openModule then drops the machine.
    bool avoidPreferredBase = false;
    uint32_t base = 0;
    std::shared_ptr<HostPages> imagePages, heapPages;
    // How many bytes of the heap and of the read-only host data were handed out, which bounds what
    // the next load has to clear.
    uint32_t heapUsed = 0, hostDataUsed = 0;
};

namespace {
// Never destroyed: a session that outlives the statics (a benchmark's, say) may still park its machine at exit.
WarmMachine& gWarm = *new WarmMachine();
}  // namespace

LoadOptions& loadOptions() {
    static LoadOptions options;
    return options;
}

uint64_t instructionsExecuted() { return gInstructionsOfClosed + (gActive ? gActive->m.instructions : 0); }

Pe32Module* activeModule() { return gActive; }

void procedureWithoutModule() {
    if (Host* h = Host::currentOrNull())
        h->violate("the host called a procedure of the module while the module's code is not loaded");
}

// A value that does not fit is reported but still cut to its low 32 bits, so 0x100000010 arrives
// as 0x10 and the call goes on.
uint32_t guestArgument(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v > 0xFFFFFFFFu) {
        if (Host* h = Host::currentOrNull())
            h->violate("host error: a handle passed to a 32-bit procedure does not fit in 32 bits");
    }
    return static_cast<uint32_t>(v);
}

// ---- conversions' services ----

std::string hexAddress(uint32_t a) { return hex8(a); }

// Marks the call site bad in both cases. A fatal site stops the guest, a non-fatal one only
// records the violation with the caller's address. The index counts from 0, the message from 1.
void CallSite::refuse(size_t i, const std::string& why) {
    bad = true;
    std::string text = std::string(name) + ": argument " + std::to_string(i + 1) + " " + why;
    if (fatal)
        m.kill(text);
    else
        mod.host.violate(text + " [called from " + mod.where(m.returnAddress()) + "]");
}

// Unlike refuse and fault, this leaves `bad` alone, so the operation being served is not marked as
// failed.
void CallSite::violate(const std::string& why) {
    mod.host.violate(std::string(name) + ": " + why + " [called from " + mod.where(m.returnAddress()) + "]");
}

void CallSite::fault(const std::string& why) {
    bad = true;
    m.kill(std::string(name) + ": " + why);
}

// An address in no region comes back as the same number in pointer form. This lets a value that
// never was a guest pointer survive the round trip that call makes with the globals field.
void* hostPointer(Pe32Module& mod, uint32_t guest) {
    if (guest == 0) return nullptr;
    if (const Region* r = mod.m.regionAt(guest)) return r->host() + (guest - r->base);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(guest));
}

bool guestPointer(Pe32Module& mod, const void* p, uint32_t* guest) { return mod.m.guestAddress(p, guest); }

uint32_t narrowHandle(CallSite& c, const void* h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v > 0xFFFFFFFFu) c.violate("host error: the host handed out a handle that does not fit in 32 bits");
    return static_cast<uint32_t>(v);
}

uint32_t guestSuiteTable(CallSite& c, const void* nativeTable) { return c.mod.suiteTable(nativeTable, c.name); }
uint32_t guestHostText(CallSite& c, const char* text) { return c.mod.hostText(text); }

// ---- the module ----

Pe32Module::Pe32Module(Host& h, std::shared_ptr<const PeImage> img, std::string p, WarmMachine&& warm)
    : host(h),
      warm_(warm.machine != nullptr),
      machine_(warm.machine ? std::move(warm.machine) : std::make_unique<Machine>()),
      image_(std::move(img)),
      m(*machine_),
      image(*image_),
      path(std::move(p)) {
    // load skips mapMemory and placeImage for a warm machine, so everything those two would have
    // set must be taken over here.
    if (warm_) {
        // The laid-out bytes fit only the very same parsed image; otherwise load builds them
        // again. Symbols depend on the path instead, because the map file is looked up beside the
        // module.
        if (warm.image == image_) mapped_ = std::move(warm.mapped);
        if (warm.path == path) symbols_ = std::move(warm.symbols);
        base = warm.base;
        delta = static_cast<int32_t>(base - image.imageBase);
        imagePages_ = std::move(warm.imagePages);
        heapPages_ = std::move(warm.heapPages);
        // What the last load left in memory the machine keeps mapped goes, so that no run depends on another.
        std::memset(heapPages_->data(), 0, warm.heapUsed);
        // Asking for no permissions lets the host clear pages that the guest may only read.
        std::memset(m.ptr(kHostDataBase, warm.hostDataUsed, 0), 0, warm.hostDataUsed);
        // Cleared as a whole, since the amount used in the writable part is not recorded at
        // parking.
        std::memset(m.ptr(kRuntimeDataBase, kRuntimeDataSize, 0), 0, kRuntimeDataSize);
        m.rewind();
    }
    // A parked machine still holds callbacks that captured the previous module, so both must be
    // replaced before any guest code runs.
    m.onFault = [this](const Fault& f) { onFault(f); };
    m.describe = [this](uint32_t a) { return where(a); };
    m.instructionBound = loadOptions().instructionBound;
    tlsUsed.assign(64, false);
}

Pe32Module::~Pe32Module() {
    if (!closed_) close();
}

// Looks in order at the module, the traps and the mapped regions. Symbols are kept at the image's
// preferred addresses, so delta is taken off first: with a preferred base of 0x62C00000 and a load
// at 0x10000000, address 0x10002053 is looked up as 0x62C02053.
std::string Pe32Module::where(uint32_t addr) const {
    std::string out = hex8(addr);
    if (addr >= base && addr - base < image.sizeOfImage) {
        std::string sym = symbols().describe(addr - static_cast<uint32_t>(delta));
        const Section* s = image.sectionAt(addr - base);
        if (!sym.empty()) return out + " <" + sym + ">";
        return out + " (" + (s ? s->name : std::string("headers")) + " of the module)";
    }
    const std::string& trap = m.trapName(addr);
    if (!trap.empty()) return out + " <host function " + trap + ">";
    if (const Region* r = m.regionAt(addr)) return out + " (" + r->name + ")";
    return out + " (unmapped)";
}

// Names for guest addresses: the linker map beside the file, else the exports; and the import slots.
const Symbols& Pe32Module::symbols() const {
    // Built on first need and kept. Exports stand in only when the map cannot be read, whereas
    // import slots are added either way. Addresses are those of the preferred base, so a later
    // load at another base can reuse them.
    if (!symbols_) {
        symbols_ = std::make_unique<Symbols>();
        std::string why;
        if (!symbols_->readMap(path + ".map", &why))
            for (const auto& e : image.exports) symbols_->addSymbol(image.imageBase + e.second, e.first);
        for (const Import& im : image.imports)
            symbols_->addSymbol(image.imageBase + im.slotRva, "import slot of " + im.dll + "!" + im.name);
    }
    return *symbols_;
}

// Outside any guest call there is no trap being served, hence no return address to name.
std::string Pe32Module::caller() const { return m.depth() > 0 ? where(m.returnAddress()) : std::string(); }

// Hands out space by moving a top upward; nothing is given back before the next load. Null data
// asks for zeroed bytes.
uint32_t Pe32Module::hostData(const void* data, uint32_t len, bool writable) {
    uint32_t& top = writable ? rwTop_ : dataTop_;
    uint32_t regionBase = writable ? kRuntimeDataBase : kHostDataBase;
    uint32_t regionSize = writable ? kRuntimeDataSize : kRuntimeDataBase - kHostDataBase;
    // Each piece starts on a 16-byte boundary: with the top at 5, the next one begins at 16.
    uint32_t at = (top + 15) & ~15u;
    if (at + len > regionSize) throw std::length_error("the host's guest data is full");
    top = at + len;
    uint32_t addr = regionBase + at;
    // No permission is asked for, because the host also fills the part that the guest can only
    // read.
    uint8_t* p = m.ptr(addr, len, 0);
    if (data != nullptr)
        std::memcpy(p, data, len);
    else
        std::memset(p, 0, len);
    return addr;
}

uint32_t Pe32Module::hostText(const char* text) {
    auto it = texts_.find(text);
    if (it != texts_.end()) return it->second;
    uint32_t a = hostData(text, static_cast<uint32_t>(std::strlen(text) + 1));
    texts_[text] = a;
    return a;
}

// The guest's table for one of the host's suite tables: a trap per operation, made on the first acquisition.
uint32_t Pe32Module::suiteTable(const void* nativeTable, const std::string& forWhat) {
    // The same native table gets the same guest address each time, so repeated acquisitions create
    // no further traps.
    auto it = tables_.find(nativeTable);
    if (it != tables_.end()) return it->second;
    const char* name = nullptr;
    int32_t version = 0;
    // The basic suite is recognised by its pointer and keeps version 0; other tables are searched
    // for in the registry, where one suite may own several.
    if (nativeTable == hostBasicSuite()) {
        name = kBasicSuiteName;
    } else {
        for (const SuiteDef* d : SuiteRegistry::instance().suites())
            for (int r = 0; r < std::max(d->tableCount, 1) && name == nullptr; ++r)
                if (d->tableFor(r) == nativeTable) {
                    name = d->name;
                    version = d->version;
                }
    }
    const SuiteLines* lines = name ? findSuiteLines(name, version) : nullptr;
    if (lines == nullptr) {
        host.violate("host error: " + forWhat + " handed out a suite " + (name ? std::string("\"") + name + "\"" : "") +
                     " that has no 32-bit description");
        return 0;
    }
    std::vector<uint32_t> slots(lines->slots, 0);
    std::string suite = name;
    for (size_t i = 0; i < lines->slots; ++i) {
        const OpLine* op = nullptr;
        for (const OpLine& l : lines->ops)
            if (l.slot == i) op = &l;
        // An undescribed slot gets a trap that stops the guest under a clear name. A zero left in
        // the table would show up merely as a jump to address 0.
        if (op == nullptr) {
            std::string what = suite + " slot " + std::to_string(i);
            slots[i] = m.addTrap(what, 0, [what](Machine& mm) {
                mm.kill("calls " + what + ", an operation the host does not serve to 32-bit code");
            });
            continue;
        }
        std::string full = suite + "." + op->name;
        if (op->run == nullptr) full = suite + " operation " + std::to_string(i);
        // The lambda owns its copy of the name, so the pointer given to the call site stays valid
        // for as long as the trap exists.
        slots[i] = m.addTrap(full, op->popBytes, [this, op, nativeTable, full](Machine& mm) {
            CallSite c{*this, mm, full.c_str()};
            uint32_t eax = 0;
            if (op->run) {
                eax = op->run(c, nativeTable);
            } else {
                using Entry = void (*)();
                // An operation without a converter is called through the native table with no
                // arguments, and the guest receives 0 in eax.
                reinterpret_cast<const Entry*>(nativeTable)[op->slot]();
            }
            mm.setReg(UC_X86_REG_EAX, eax);
        });
    }
    uint32_t addr = hostData(slots.data(), static_cast<uint32_t>(4 * slots.size()));
    tables_[nativeTable] = addr;
    return addr;
}

bool Pe32Module::callProcedure(uint32_t proc, std::initializer_list<uint32_t> args, const char* what,
                               uint32_t* eax) {
    Machine::Frame f(m);
    f.pushArgs(args);
    // Zero callee-popped bytes means cdecl: a procedure that removes its own arguments is reported
    // as leaving the stack unbalanced.
    return m.call(f, proc, 0, what, eax);
}

void Pe32Module::onFault(const Fault& f) {
    std::string text = "the module faulted: " + f.what;
    // For a bad jump the faulting address is the target itself, so the useful place is the
    // instruction executed before it.
    if (f.fetch)
        text += " at " + where(f.address) + ", reached from " + where(f.lastPc);
    else if (f.access)
        text += " at " + where(f.address) + " (" + std::to_string(f.size) + " bytes), by the instruction at " + where(f.eip);
    else if (!f.named)
        text += " at " + where(f.eip);
    if (!running_.empty()) text += " (" + running_ + ")";
    host.violate(text);
}

// The memory of a new machine: the thread, the heap, the host's blocks and data.
void Pe32Module::mapMemory() {
    // Runs before placeImage, so that the search for room sees these regions as taken.
    m.setUpThread();
    heapPages_ = std::make_shared<HostPages>(kHeapSize);
    m.map(kHeapBase, kHeapSize, kRead | kWrite, "the heap", heapPages_);
    m.map(kBlocksBase, kBlocksSize, kRead | kWrite, "the host's blocks", blockPages());
    m.map(kHostDataBase, kRuntimeDataBase - kHostDataBase, kRead, "the host's data");
    m.map(kRuntimeDataBase, kRuntimeDataSize, kRead | kWrite, "the C runtime's data");
}

// The image's place: its preferred base when free, else another; its sections mapped with their protections.
bool Pe32Module::placeImage(std::string* why) {
    uint32_t size = pageRound(image.sizeOfImage);
    base = image.imageBase;
    if (loadOptions().avoidPreferredBase || !m.free(base, size)) {
        base = 0;
        // Candidates lie 64 KiB apart and stay below the host data region. The preferred base is
        // skipped, so avoidPreferredBase truly moves the image and exercises its relocations.
        for (uint32_t b = 0x10000000; b < 0x70000000; b += 0x10000)
            if (b != image.imageBase && m.free(b, size)) {
                base = b;
                break;
            }
        if (base == 0) {
            *why = "no room for its image";
            return false;
        }
        // An empty relocation list alone does not refuse the image; bit 0x0001 of the
        // characteristics must be set as well.
        if (image.relocations.empty() && (image.characteristics & 0x0001)) {
            *why = "its preferred base is taken and it has no relocations";
            return false;
        }
    }
    delta = static_cast<int32_t>(base - image.imageBase);
    // One block backs the whole image and each section maps a window of it at its own offset. load
    // can therefore write relocations and import slots through the host pointer, even into
    // sections the guest cannot write.
    imagePages_ = std::make_shared<HostPages>(size);
    std::string file = path.substr(path.find_last_of('/') + 1);
    m.map(base, pageRound(image.sizeOfHeaders), kRead, file + " headers", imagePages_, 0);
    for (const Section& s : image.sections) {
        uint32_t perms = 0;
        if (s.characteristics & kSectionRead) perms |= kRead;
        if (s.writable()) perms |= kWrite;
        // Executable sections are made readable too, whether or not their header asks for it.
        if (s.executable()) perms |= kExec | kRead;
        m.map(base + s.rva, pageRound(s.mappedSize()), perms, file + " " + s.name, imagePages_, s.rva);
    }
    return true;
}

bool Pe32Module::load(const std::string& entryName, std::string* error) {
    auto refuse = [&](const std::string& why) {
        *error = "refusing " + path + ": " + why;
        return false;
    };
    // What the module imports must all be served before anything is mapped.
    for (const Import& im : image.imports) {
        const char* dll = knownDll(im.dll);
        if (dll == nullptr)
            return refuse("it imports from " + im.dll + ", and the host provides only KERNEL32, USER32 and msvcrt");
        if (im.name.empty())
            return refuse("it imports ordinal " + std::to_string(im.ordinal) + " of " + im.dll + " by number");
        if (findImport(dll, im.name) == nullptr)
            return refuse("it imports " + im.dll + "!" + im.name + ", which the host does not implement");
    }
    auto entry = image.exports.find(entryName);
    if (entry == image.exports.end())
        return refuse("it exports no \"" + entryName + "\", the entry point its plug-in property list names");
    // An export may also name data; calling that would only fault at the first message, so it is
    // refused here.
    const Section* entrySection = image.sectionAt(entry->second);
    if (entrySection == nullptr || !entrySection->executable())
        return refuse("its export \"" + entryName + "\" is not code");

    EmulationState& state = host.ext<EmulationState>();
    if (!state.blocks) state.blocks = std::make_shared<GuestBlocks>();
    // Blocks allocated from other memory have no guest address. The arena may replace the host's
    // allocator only while no such block is alive.
    if (host.blockMemory && host.blockMemory != state.blocks && !host.blocks.empty())
        return refuse("the host holds blocks the module cannot reach");
    host.blockMemory = state.blocks;
    if (!warm_) {
        mapMemory();
        std::string why;
        if (!placeImage(&why)) return refuse(why);
    }
    const LoadOptions& options = loadOptions();
    if (options.blockCounters != nullptr)
        for (const Section& s : image.sections)
            if (s.executable()) {  // the first code section: the module's own code and its runtime's
                // Never longer than the counter array, since the machine indexes it by the
                // distance from the section's start.
                uint32_t size = std::min(s.mappedSize(), options.blockCountersSize);
                std::function<void(uint32_t, uint32_t)> seen;
                if (options.blockSeen) {
                    // Copied instead of reached through the module, because the machine holding
                    // this listener can outlive the module. Blocks are reported at preferred
                    // addresses, the same wherever the image was placed.
                    int32_t d = delta;
                    std::function<void(uint32_t, uint32_t)> tell = options.blockSeen;
                    seen = [d, tell](uint32_t address, uint32_t length) {
                        tell(address - static_cast<uint32_t>(d), length);
                    };
                }
                m.countBlocks(base + s.rva, size, options.blockCounters, std::move(seen));
                break;
            }
    heap = std::make_unique<GuestHeap>(heapPages_, kHeapBase);
    if (!mapped_) mapped_ = std::make_shared<const std::vector<uint8_t>>(image.mappedImage());
    uint8_t* pages = imagePages_->data();
    // Overwrites whatever a previous run changed in the image. Relocations and import slots must
    // follow, since this copy wipes them.
    std::memcpy(pages, mapped_->data(), mapped_->size());
    if (delta != 0)
        for (uint32_t rva : image.relocations) {
            uint32_t v;
            std::memcpy(&v, pages + rva, 4);
            // Unsigned addition wraps, so moving down works too: 0x62C05000 plus a delta of
            // 0xAD400000 gives 0x10005000.
            v += static_cast<uint32_t>(delta);
            std::memcpy(pages + rva, &v, 4);
        }
    entry_ = base + entry->second;

    // The C runtime's data, then every import slot.
    errnoAddress = hostData(nullptr, 4, true);
    int32_t one = 1;
    mbCurMaxAddress = hostData(&one, 4);
    // Three records of eight words each; the file number is word 4, so it lies at byte offsets 16,
    // 48 and 80.
    uint32_t files[24] = {};
    for (uint32_t i = 0; i < 3; ++i) files[i * 8 + 4] = i;  // _file: 0, 1, 2
    iobAddress = hostData(files, sizeof files, true);
    localeName = hostText("C");
    uint32_t dot = hostText("."), empty = hostText("");
    // Ten text pointers take 40 bytes and eight char fields follow, which makes the 48 bytes
    // handed to the guest.
    uint32_t lconv[14] = {dot, empty, empty, empty, empty, empty, empty, empty, empty, empty};
    std::memset(reinterpret_cast<uint8_t*>(lconv) + 40, 127, 8);  // the char fields: CHAR_MAX, not available
    lconvAddress = hostData(lconv, 48);
    std::map<const ImportLine*, uint32_t> traps;
    for (const Import& im : image.imports) {
        const ImportLine* line = findImport(knownDll(im.dll), im.name);
        uint32_t value = 0;
        // A data import gets the address of the data in its slot; a function import gets a trap to
        // call.
        if (line->data) {
            value = line->data(*this);
        } else {
            // Imports that resolve to the same line share one trap, so the module sees a single
            // address for that function.
            auto t = traps.find(line);
            if (t == traps.end()) {
                std::string name = std::string(line->dll == std::string("kernel32") ? "KERNEL32"
                                                 : line->dll == std::string("user32") ? "USER32"
                                                                                     : "msvcrt") +
                                   "." + line->name;
                bool fatal = true;
                value = m.addTrap(name, line->popBytes, [this, line, name, fatal](Machine& mm) {
                    CallSite c{*this, mm, name.c_str()};
                    c.fatal = fatal;
                    mm.setReg(UC_X86_REG_EAX, line->run(c));
                });
                traps[line] = value;
            } else {
                value = t->second;
            }
        }
        std::memcpy(pages + im.slotRva, &value, 4);
    }
    // Every suite's table now, in one order, so that a machine kept warm finds its traps where they were.
    basicSuite_ = suiteTable(hostBasicSuite(), "the host");
    for (const SuiteLines& lines : suiteLines())
        if (const SuiteDef* d = SuiteRegistry::instance().find(lines.name, lines.version))
            for (int r = 0; r < std::max(d->tableCount, 1); ++r) suiteTable(d->tableFor(r), "the host");

    // Thread-local storage of the image: index 0 of the thread's array, a copy of the template.
    if (image.tls.present) {
        // The parsed addresses still refer to the preferred base, so subtracting imageBase gives
        // offsets into the pages. Bytes beyond the raw template stay zero.
        uint32_t raw = image.tls.rawEnd - image.tls.rawStart, total = raw + image.tls.zeroFill;
        uint32_t block = heap->allocate(total);
        std::memset(heap->host(block), 0, total);
        if (raw) std::memcpy(heap->host(block), pages + (image.tls.rawStart - image.imageBase), raw);
        // The module reads its index from here, and 0 matches the array slot filled on the next
        // line.
        std::memset(pages + (image.tls.indexAddress - image.imageBase), 0, 4);
        m.write32(m.read32(m.teb() + 0x2C), block);
    }

    gActive = this;
    host.callSite = [this] { return caller(); };
    if (!runInitializers(kDllProcessAttach, error)) {
        // Marked closed so that the destructor neither sends a detach to a module that failed to
        // attach nor parks its machine.
        closed_ = true;
        if (gActive == this) gActive = nullptr;
        host.callSite = nullptr;
        return false;
    }
    attached_ = true;
    return true;
}

// The TLS callbacks, then the DLL entry point, as the platform's loader calls them: (instance, reason, 0), stdcall.
bool Pe32Module::runInitializers(uint32_t reason, std::string* error) {
    const char* why = reason == kDllProcessAttach ? "process attach" : "process detach";
    std::vector<uint32_t> callbacks;
    // The zero-terminated list is read in full before any callback runs. Only the list's own
    // address needs delta; its entries were relocated with the image.
    if (image.tls.present && image.tls.callbacksAddress != 0)
        for (uint32_t a = image.tls.callbacksAddress + static_cast<uint32_t>(delta);; a += 4) {
            uint32_t f = m.read32(a);
            if (f == 0) break;
            callbacks.push_back(f);
        }
    for (uint32_t f : callbacks) {
        running_ = std::string("the TLS callback, ") + why;
        Machine::Frame fr(m);
        fr.pushArgs({base, reason, 0});
        // Twelve is the three 4-byte arguments, which a stdcall function removes itself.
        if (!m.call(fr, f, 12, "the TLS callback", nullptr)) {
            running_.clear();
            if (error) *error = "refusing " + path + ": it faulted in its TLS callback (" + why + ")";
            return false;
        }
    }
    if (image.entryRva != 0) {
        running_ = std::string("the DLL entry point, ") + why;
        Machine::Frame fr(m);
        fr.pushArgs({base, reason, 0});
        uint32_t eax = 0;
        bool ok = m.call(fr, base + image.entryRva, 12, "the DLL entry point", &eax);
        running_.clear();
        if (!ok) {
            if (error) *error = "refusing " + path + ": it faulted in its DLL entry point (" + why + ")";
            return false;
        }
        // Only an attach can be refused by returning 0; the result of a detach is ignored.
        if (reason == kDllProcessAttach && eax == 0) {
            if (error) *error = "refusing " + path + ": its DLL entry point refused to start (returned FALSE)";
            return false;
        }
    }
    return true;
}

ASErr Pe32Module::call(const char* caller, const char* selector, PluginMessage& pm) {
    if (closed_ || m.dead()) return kBadParameterErr;
    // Taken before the guest runs, since an exception from a trap may be rethrown only when no
    // guest level is left below it.
    bool outermost = m.depth() == 0;
    Machine::Frame f(m);
    // Texts and record go onto the stack before the arguments, which must end up lowest.
    uint32_t callerText = f.pushText(caller), selectorText = f.pushText(selector);
    uint32_t globals = 0;
    // A globals value outside guest memory is passed as a plain number, and hostPointer turns it
    // back the same way.
    if (pm.globals != nullptr && !m.guestAddress(pm.globals, &globals))
        globals = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pm.globals));
    uint32_t rec[7];
    rec[0] = static_cast<uint32_t>(pm.hostReserved);
    rec[1] = guestArgument(pm.selfRef);
    rec[2] = globals;
    rec[3] = pm.basicSuite == hostBasicSuite() ? basicSuite_ : suiteTable(pm.basicSuite, "the message");
    rec[4] = guestArgument(pm.handle);
    std::memcpy(&rec[5], &pm.cursorPoint.h, 4);
    std::memcpy(&rec[6], &pm.cursorPoint.v, 4);
    uint32_t record = f.pushData(rec, sizeof rec);
    f.pushArgs({callerText, selectorText, record});
    // A message can arrive while another is being served, so the outer label is put back for later
    // fault reports.
    std::string saved = running_;
    running_ = std::string("PluginMain, ") + caller + " / " + selector;
    uint32_t eax = 0;
    bool ok = m.call(f, entry_, 0, "PluginMain", &eax);
    running_ = saved;
    // Offset 8 is the third word, the globals. The host's pointer is replaced only if the module
    // changed that word.
    uint32_t after = m.read32(record + 8);
    if (after != globals) pm.globals = hostPointer(*this, after);
    if (outermost && m.pendingException) {
        std::exception_ptr e = m.pendingException;
        m.pendingException = nullptr;
        std::rethrow_exception(e);
    }
    return ok ? static_cast<ASErr>(eax) : kBadParameterErr;
}

// An empty result means closed, or closed already; otherwise the text says why the module must
// stay loaded.
std::string Pe32Module::close() {
    if (closed_) return std::string();
    if (m.depth() > 0) return "the host unloaded the module while a call into it is in progress";
    // Set before the detach, so that a message sent by the detaching code is turned away and the
    // destructor does not close again.
    closed_ = true;
    if (attached_ && !m.dead()) runInitializers(kDllProcessDetach, nullptr);
    // The host may already be gone at this point, so it is used only while it is still the current
    // one.
    if (!stderrText.empty() && Host::currentOrNull() == &host) {
        host.violate("the module printed to its standard error: \"" + stderrText + "\"");
        stderrText.clear();
    }
    gInstructionsOfClosed += m.instructions;
    m.instructions = 0;
    if (gActive == this) gActive = nullptr;
    if (Host::currentOrNull() == &host) host.callSite = nullptr;
    // Comes last because it gives the machine away; afterwards this module no longer owns what `m`
    // refers to.
    park();
    return std::string();
}

// Keeps the machine for the next load of the same file, unless it faulted or its memory was re-protected.
void Pe32Module::park() {
    if (!attached_ || !m.reusable()) return;
    gWarm.machine = std::move(machine_);
    gWarm.path = path;
    gWarm.stamped = fileStamp(path, &gWarm.stamp);
    gWarm.image = image_;
    gWarm.mapped = mapped_;
    gWarm.symbols = std::move(symbols_);
    gWarm.avoidPreferredBase = loadOptions().avoidPreferredBase;
    gWarm.base = base;
    gWarm.imagePages = imagePages_;
    gWarm.heapPages = heapPages_;
    // Without a heap object the amount used is unknown, so the whole heap is marked for clearing.
    gWarm.heapUsed = heap ? heap->used() : kHeapSize;
    gWarm.hostDataUsed = dataTop_;
}

std::unique_ptr<LoadedModule> openModule(const std::string& path, const std::string& entryName, Host& host,
                                         std::string* error) {
    bool sameOptions = gWarm.avoidPreferredBase == loadOptions().avoidPreferredBase;
    FileStamp stamp;
    std::shared_ptr<const PeImage> image;
    if (gWarm.machine && sameOptions && gWarm.stamped && gWarm.path == path && fileStamp(path, &stamp) &&
        stamp == gWarm.stamp) {
        image = gWarm.image;  // the file the warm machine ran, unchanged
    } else {
        std::string why;
        std::optional<PeImage> read = readPe32(path, &why);
        if (!read) {
            *error = "refusing " + path + ": " + why;
            return nullptr;
        }
        image = std::make_shared<const PeImage>(std::move(*read));
    }
    WarmMachine warm;
    // A file that was read again still gets the warm machine if its `file` compares equal to the
    // parked one's.
    if (gWarm.machine && sameOptions && (gWarm.image == image || gWarm.image->file == image->file))
        warm = std::move(gWarm);
    // Releases a parked machine that does not fit this load, so at most one is ever kept.
    gWarm = WarmMachine();
    std::unique_ptr<Pe32Module> mod(new Pe32Module(host, image, path, std::move(warm)));
    // On failure the module is destroyed here; as it never attached, its machine is not parked.
    if (!mod->load(entryName, error)) return nullptr;
    return mod;
}

}  // namespace pe32
}  // namespace host

// The host's implementations of the Windows functions a 32-bit module imports (see Imports.h).
//
// One thread, no other processes: critical sections never wait, a semaphore wait that could only be satisfied by
// another thread is a deadlock (a fault). A bad pointer handed to one of these functions would be an access
// violation inside the system DLL: here it is a fault naming the function and the module's call.
#include "pe32/Imports.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Host.h"
#include "pe32/Pe32Module.h"

// The host's USER32 cursor functions (host/suites/Win32Cursor.cpp), as the module would find them natively.
extern "C" void* LoadCursorA(void* instance, const char* name);
extern "C" void* SetCursor(void* cursor);

namespace host {
namespace pe32 {

namespace {

using namespace kind;

// ---- guest memory on behalf of a system function ----

uint8_t* mem(CallSite& c, uint32_t addr, uint32_t n, uint32_t perms, const char* what) {
    // An empty range yields this dummy byte, so null always means a fault to the callers: memcpy
    // with n = 0 succeeds whatever the pointers are.
    static uint8_t nothing;
    if (n == 0) return &nothing;
    uint8_t* p = c.m.ptr(addr, n, perms);
    if (p == nullptr)
        c.fault(std::string(what) + " at " + hexAddress(addr) + " (" + std::to_string(n) + " bytes) is not " +
                        ((perms & kWrite) ? "writable" : "readable") + " memory");
    return p;
}

// The terminator is looked for first, because the host string functions that callers run on the
// result stop only at a zero byte. The result points into guest memory and is no copy.
const char* str(CallSite& c, uint32_t addr, const char* what) {
    if (c.m.textLength(addr) < 0) {
        c.fault(std::string(what) + " at " + hexAddress(addr) + " does not end in readable memory");
        return nullptr;
    }
    return reinterpret_cast<const char*>(c.m.ptr(addr, 1));
}

std::string wideText(CallSite& c, uint32_t addr) {
    std::string out;
    // The length is unknown, so each unit is checked before it is read. A unit is little-endian
    // (41 00 is 'A'), and one from 0x80 up becomes '?', which is enough for comparing module
    // names.
    for (uint32_t a = addr;; a += 2) {
        const uint8_t* p = c.m.ptr(a, 2);
        if (p == nullptr) {
            c.fault("a wide text at " + hexAddress(addr) + " does not end in readable memory");
            return out;
        }
        uint16_t ch = static_cast<uint16_t>(p[0] | p[1] << 8);
        if (ch == 0) return out;
        out.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char from 0x80 up can have, hence
    // the cast to unsigned char first.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Either separator ends the directory part: both "C:\x\a.aip" and "x/a.aip" give "a.aip", and a
// name without one is returned whole.
std::string baseName(const std::string& p) {
    size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Offset 0x34 of the 32-bit thread block is where Windows keeps the last error, so guest code that
// reads the field directly agrees with GetLastError below.
void setLastError(CallSite& c, uint32_t e) { c.m.write32(c.m.teb() + 0x34, e); }

// What the module prints goes nowhere on the real host (a windowed application has no console): here each line
// is a violation, since the runtime prints only when something went wrong.
void print(CallSite& c, uint32_t stream, const std::string& text) {
    Pe32Module& mod = c.mod;
    // Text gathers here until a newline completes it, since fputc delivers a line one character at
    // a time.
    mod.stderrText += text;
    size_t nl;
    // One call may complete several lines: "a\nb\nc" reports a and b and keeps c for the next
    // call.
    while ((nl = mod.stderrText.find('\n')) != std::string::npos) {
        std::string line = mod.stderrText.substr(0, nl);
        mod.stderrText.erase(0, nl + 1);
        // A FILE record of the 32-bit runtime takes 32 bytes, so iobAddress + 32 is the second
        // one, stdout.
        bool out = stream == mod.iobAddress + 32;
        c.violate(std::string("the module printed to its standard ") + (out ? "output" : "error") + ": \"" + line + "\"");
    }
}

// printf-style formatting with the arguments read from guest memory.
std::string format(CallSite& c, const char* fmt, uint32_t args) {
    std::string out;
    // Takes the next four-byte argument slot and steps past it. The directives must therefore
    // consume exactly the slots the guest pushed, or every later argument is read from the wrong
    // place.
    auto next32 = [&] {
        uint32_t v = c.m.read32(args);
        args += 4;
        return v;
    };
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        // The directive is rebuilt piece by piece and handed to the host's snprintf with one
        // argument of the host's own type.
        std::string directive = "%";
        ++p;
        while (*p && std::strchr("-+ #0", *p)) directive.push_back(*p++);
        while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '*')) {
            // A star is replaced by the argument it stands for, because snprintf below gets the
            // value only: "%*d" with 8 and 5 becomes "%8d" with 5. A negative width comes out as
            // the '-' flag, as C wants.
            if (*p == '*') {
                directive += std::to_string(static_cast<int32_t>(next32()));
                ++p;
            } else {
                directive.push_back(*p++);
            }
        }
        // A guest long has 32 bits, so a single l is dropped rather than passed to a host whose
        // long may be wider. Both ll and I64 set longs to 2, which makes the integer conversions
        // take two slots.
        int longs = 0;
        while (*p == 'l' || *p == 'h' || *p == 'I' || *p == 'z') {
            if (*p == 'l') ++longs;
            if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
                longs = 2;
                // Skips "I6"; the common step below then passes the 4.
                p += 2;
            }
            ++p;
        }
        char buf[512];
        char conv = *p;
        // The format ended inside a directive. Going on would let the loop's own step move p past
        // the terminator.
        if (conv == '\0') break;
        switch (conv) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': {
            if (longs == 2) {
                // The low word comes first on the guest's stack: slots 1 and 2 give 0x200000001.
                uint64_t v = next32();
                v |= static_cast<uint64_t>(next32()) << 32;
                std::snprintf(buf, sizeof buf, (directive + "ll" + conv).c_str(), static_cast<long long>(v));
            } else {
                std::snprintf(buf, sizeof buf, (directive + conv).c_str(), next32());
            }
            out += buf;
            break;
        }
        case 'p':
            std::snprintf(buf, sizeof buf, "%08X", next32());
            out += buf;
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
            // A variadic float is promoted to double, so these conversions take two slots; the
            // bits are then copied unchanged into a host double.
            uint64_t bits = next32();
            bits |= static_cast<uint64_t>(next32()) << 32;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            std::snprintf(buf, sizeof buf, (directive + conv).c_str(), d);
            out += buf;
            break;
        }
        case 's': {
            uint32_t a = next32();
            // A null text prints as "(null)", while any other address must lead to a terminated
            // text. If it does not, str has raised the fault and what was formatted so far is
            // returned.
            const char* s = a ? str(c, a, "a text to print") : "(null)";
            if (s == nullptr) return out;
            std::snprintf(buf, sizeof buf, (directive + "s").c_str(), s);
            out += buf;
            break;
        }
        case '%': out.push_back('%'); break;
        // An unknown conversion is copied to the output and takes no argument.
        default: out += directive + conv; break;
        }
    }
    return out;
}

}  // namespace

// ---- KERNEL32 ----
namespace kernel32 {

uint32_t CloseHandle(CallSite& c, uint32_t h) {
    // The number of erased entries doubles as the validity test, so closing the same handle twice
    // fails the second time with error 6.
    if (c.mod.semaphores.erase(h)) return 1;
    setLastError(c, 6);  // ERROR_INVALID_HANDLE
    return 0;
}

uint32_t CreateSemaphoreW(CallSite& c, uint32_t, int32_t initial, int32_t maximum, uint32_t) {
    if (initial < 0 || maximum <= 0 || initial > maximum) {
        setLastError(c, 87);  // ERROR_INVALID_PARAMETER
        return 0;
    }
    uint32_t h = c.mod.nextHandle += 4;
    // The pair holds the current count and its maximum; ReleaseSemaphore raises the first up to
    // the second and WaitForSingleObject lowers it.
    c.mod.semaphores[h] = {initial, maximum};
    return h;
}

// RTL_CRITICAL_SECTION: debug info, lock count, recursion count, owning thread, semaphore, spin count.
constexpr uint32_t kCriticalSection = 24;
void InitializeCriticalSection(CallSite& c, uint32_t cs) {
    if (uint8_t* p = mem(c, cs, kCriticalSection, kWrite, "the critical section")) {
        // The lock count starts at -1, meaning free. The first Enter makes it 0 and the recursion
        // count 1, a nested one makes them 1 and 2.
        uint32_t v[6] = {0, 0xFFFFFFFF, 0, 0, 0, 0};
        std::memcpy(p, v, sizeof v);
    }
}
void DeleteCriticalSection(CallSite& c, uint32_t cs) {
    // Zeroing also clears the recursion count, so a Leave after the deletion is reported as
    // leaving a section that is not held.
    if (uint8_t* p = mem(c, cs, kCriticalSection, kWrite, "the critical section")) std::memset(p, 0, kCriticalSection);
}
void EnterCriticalSection(CallSite& c, uint32_t cs) {
    if (!mem(c, cs, kCriticalSection, kWrite, "the critical section")) return;
    c.m.write32(cs + 4, c.m.read32(cs + 4) + 1);
    c.m.write32(cs + 8, c.m.read32(cs + 8) + 1);
    // Offset 0x24 of the thread block holds the thread's id, the same value GetCurrentThreadId
    // returns.
    c.m.write32(cs + 12, c.m.read32(c.m.teb() + 0x24));
}
void LeaveCriticalSection(CallSite& c, uint32_t cs) {
    if (!mem(c, cs, kCriticalSection, kWrite, "the critical section")) return;
    uint32_t depth = c.m.read32(cs + 8);
    // Tested before anything is written, since lowering a count of 0 would wrap to 0xFFFFFFFF and
    // make the section look held.
    if (depth == 0) {
        c.violate("leaves a critical section it does not hold");
        return;
    }
    c.m.write32(cs + 4, c.m.read32(cs + 4) - 1);
    c.m.write32(cs + 8, depth - 1);
    // The owner stays until the outermost Leave: two Enters need two Leaves.
    if (depth == 1) c.m.write32(cs + 12, 0);
}

// Reports success and unloads nothing; the handles LoadLibraryA gives out are not counted.
uint32_t FreeLibrary(CallSite&, uint32_t) { return 1; }
uint32_t GetCurrentThreadId(CallSite& c) { return c.m.read32(c.m.teb() + 0x24); }
uint32_t GetLastError(CallSite& c) { return c.m.read32(c.m.teb() + 0x34); }
void SetLastError(CallSite& c, uint32_t e) { setLastError(c, e); }

// The module itself is found by its file name; no other module is loaded in its process as far as it can tell.
uint32_t moduleHandle(CallSite& c, const std::string& name) {
    // Directory and case are ignored and the extension may be missing: for a module "Foo.aip",
    // both "foo" and "C:\x\FOO.AIP" give its base.
    std::string want = lower(baseName(name)), self = lower(baseName(c.mod.path));
    if (want == self || want + ".aip" == self) return c.mod.base;
    setLastError(c, 126);  // ERROR_MOD_NOT_FOUND
    return 0;
}
uint32_t GetModuleHandleA(CallSite& c, uint32_t name) {
    if (name == 0) {
        c.violate("asks for the host application's own module (GetModuleHandle(NULL)), which this host does not map");
        return 0;
    }
    const char* s = str(c, name, "the module name");
    return s ? moduleHandle(c, s) : 0;
}
uint32_t GetModuleHandleW(CallSite& c, uint32_t name) {
    // Null goes through the A form, so that the violation is reported in one place.
    if (name == 0) return GetModuleHandleA(c, 0);
    return moduleHandle(c, wideText(c, name));
}

uint32_t GetProcAddress(CallSite& c, uint32_t module, uint32_t name) {
    // A name value up to 0xFFFF is an ordinal and not an address, so it must not be read as text.
    // Ordinals, like handles other than the module's own base, end in ERROR_PROC_NOT_FOUND.
    if (module == c.mod.base && name > 0xFFFF) {
        const char* s = str(c, name, "the function name");
        if (s == nullptr) return 0;
        auto it = c.mod.image.exports.find(s);
        // The export table holds offsets from the image base, so the base is added to get a
        // callable guest address.
        if (it != c.mod.image.exports.end()) return c.mod.base + it->second;
    }
    setLastError(c, 127);  // ERROR_PROC_NOT_FOUND
    return 0;
}

uint32_t LoadLibraryA(CallSite& c, uint32_t name) {
    const char* s = str(c, name, "the library name");
    // Here the file name has to match with its extension, unlike in moduleHandle.
    if (s && lower(baseName(s)) == lower(baseName(c.mod.path))) return c.mod.base;
    setLastError(c, 126);
    return 0;
}

// No byte is ever a lead byte, which fits the conversions below: outside UTF-8 they take one byte
// as one character.
uint32_t IsDBCSLeadByteEx(CallSite&, uint32_t, uint32_t) { return 0; }

// Code pages: UTF-8 (65001) is decoded; every other one is taken as Latin-1, which agrees with the platform's
// default code page for every character the module uses.
uint32_t MultiByteToWideChar(CallSite& c, uint32_t codePage, uint32_t, uint32_t src, int32_t srcLen, uint32_t dst,
                             int32_t dstLen) {
    std::string in;
    // A negative length means the text ends at its zero byte, and that byte is converted and
    // counted as well: "ab" gives 3. With an explicit length no terminator is added.
    if (srcLen < 0) {
        const char* s = str(c, src, "the text");
        if (s == nullptr) return 0;
        in.assign(s, std::strlen(s) + 1);
    } else if (const uint8_t* p = mem(c, src, static_cast<uint32_t>(srcLen), kRead, "the text")) {
        in.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(srcLen));
    } else {
        return 0;
    }
    std::u16string w;
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(in[i]);
        // A byte from 0xC0 up starts a sequence, and each following byte adds six bits. C3 A9
        // gives 3 << 6 | 0x29 = 0xE9; E2 82 AC gives 2, then 0x82, then 0x20AC. A sequence cut off
        // by the end of the text stops there instead of reading on.
        if (codePage == 65001 && ch >= 0xC0 && i + 1 < in.size()) {
            uint32_t cp = ch & 0x1F;
            size_t more = ch >= 0xE0 ? 2 : 1;
            if (ch >= 0xE0) cp = ch & 0x0F;
            for (size_t k = 0; k < more && i + 1 < in.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(in[++i]) & 0x3F);
            w.push_back(static_cast<char16_t>(cp));
        } else {
            w.push_back(static_cast<char16_t>(ch));
        }
    }
    // A zero buffer length asks for the size needed, counted in 16-bit units, and dst is not
    // looked at.
    if (dstLen == 0) return static_cast<uint32_t>(w.size());
    // The text is stored whole or not at all; a short buffer stays untouched.
    if (static_cast<size_t>(dstLen) < w.size()) {
        setLastError(c, 122);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    // Lengths are in units but memory is checked in bytes, hence the factor 2. Only the part that
    // will be written is checked, not all of dstLen.
    uint8_t* out = mem(c, dst, static_cast<uint32_t>(2 * w.size()), kWrite, "the wide text buffer");
    if (out == nullptr) return 0;
    std::memcpy(out, w.data(), 2 * w.size());
    return static_cast<uint32_t>(w.size());
}

uint32_t WideCharToMultiByte(CallSite& c, uint32_t, uint32_t, uint32_t src, int32_t srcLen, uint32_t dst,
                             int32_t dstLen, uint32_t, uint32_t usedDefault) {
    std::u16string w;
    for (uint32_t a = src;; a += 2) {
        // The count is tested before the read, so an explicit length never touches memory behind
        // the text, and a length of 0 reads nothing.
        if (srcLen >= 0 && w.size() == static_cast<size_t>(srcLen)) break;
        const uint8_t* p = mem(c, a, 2, kRead, "the wide text");
        if (p == nullptr) return 0;
        char16_t ch = static_cast<char16_t>(p[0] | p[1] << 8);
        w.push_back(ch);
        // The terminator has already been pushed, so with a negative length it is part of the
        // result and of the returned count.
        if (srcLen < 0 && ch == 0) break;
    }
    std::string out;
    bool replaced = false;
    for (char16_t ch : w) {
        // Units up to 0xFF become the byte of the same value: 0xE9 stays E9, while 0x20AC becomes
        // '?' and sets the flag.
        replaced |= ch > 0xFF;
        out.push_back(ch > 0xFF ? '?' : static_cast<char>(ch));
    }
    // Written ahead of the length tests, so a call that only asks for the size also learns whether
    // characters would be lost.
    if (usedDefault != 0) c.m.write32(usedDefault, replaced ? 1 : 0);
    if (dstLen == 0) return static_cast<uint32_t>(out.size());
    if (static_cast<size_t>(dstLen) < out.size()) {
        setLastError(c, 122);
        return 0;
    }
    uint8_t* d = mem(c, dst, static_cast<uint32_t>(out.size()), kWrite, "the text buffer");
    if (d == nullptr) return 0;
    std::memcpy(d, out.data(), out.size());
    return static_cast<uint32_t>(out.size());
}

uint32_t ReleaseSemaphore(CallSite& c, uint32_t h, int32_t n, uint32_t previous) {
    auto it = c.mod.semaphores.find(h);
    if (it == c.mod.semaphores.end() || n <= 0) {
        // The two failures are told apart: 6 for an unknown handle, 87 for a count that is not
        // positive.
        setLastError(c, it == c.mod.semaphores.end() ? 6 : 87);
        return 0;
    }
    // The previous count has to be stored before the addition below changes it. The pointer is
    // optional.
    if (previous != 0 && mem(c, previous, 4, kWrite, "the place for the previous count"))
        c.m.write32(previous, static_cast<uint32_t>(it->second.first));
    // A release is refused as a whole: at count 1 of at most 2, releasing 2 fails and the count
    // stays 1.
    if (it->second.first + n > it->second.second) {
        setLastError(c, 298);  // ERROR_TOO_MANY_POSTS
        return 0;
    }
    it->second.first += n;
    return 1;
}

uint32_t WaitForSingleObject(CallSite& c, uint32_t h, uint32_t ms) {
    auto it = c.mod.semaphores.find(h);
    if (it == c.mod.semaphores.end()) {
        setLastError(c, 6);
        return 0xFFFFFFFF;  // WAIT_FAILED
    }
    // A successful wait takes one from the count at once, so a semaphore with count 1 satisfies
    // one wait and the next finds 0.
    if (it->second.first > 0) {
        --it->second.first;
        return 0;  // WAIT_OBJECT_0
    }
    // A finite wait ends immediately, without letting any time pass.
    if (ms != 0xFFFFFFFF) return 0x102;  // WAIT_TIMEOUT: no other thread can release it meanwhile
    c.m.kill("KERNEL32.WaitForSingleObject: waits forever on a semaphore that only another thread could release "
             "(the module has one thread: a deadlock)");
    // kill returns to this function, so the guest's call still needs a result.
    return 0xFFFFFFFF;
}

// Returns at once, as there is no other thread that could use the time.
void Sleep(CallSite&, uint32_t) {}

// TLS slots live in the thread block, as on Windows, so that code reading them directly agrees.
constexpr uint32_t kTlsSlots = 64;
uint32_t TlsAlloc(CallSite& c) {
    // The lowest free index is taken, so an index given back by TlsFree is soon used again.
    for (uint32_t i = 0; i < kTlsSlots; ++i)
        if (!c.mod.tlsUsed[i]) {
            c.mod.tlsUsed[i] = true;
            // A new slot must read as 0, and a reused one still holds its last value because
            // TlsFree leaves it. Slot 3 lies at offset 0xE10 + 12 = 0xE1C.
            c.m.write32(c.m.teb() + 0xE10 + 4 * i, 0);
            return i;
        }
    setLastError(c, 8);
    return 0xFFFFFFFF;  // TLS_OUT_OF_INDEXES
}
uint32_t TlsFree(CallSite& c, uint32_t i) {
    // The range test has to come first, since it keeps tlsUsed from being indexed beyond its
    // slots.
    if (i >= kTlsSlots || !c.mod.tlsUsed[i]) {
        setLastError(c, 87);
        return 0;
    }
    c.mod.tlsUsed[i] = false;
    return 1;
}
uint32_t TlsGetValue(CallSite& c, uint32_t i) {
    if (i >= kTlsSlots || !c.mod.tlsUsed[i]) {
        setLastError(c, 87);
        return 0;
    }
    // A stored value may itself be 0, the same as the failure result. Clearing the last error is
    // how the caller tells the two apart.
    setLastError(c, 0);
    return c.m.read32(c.m.teb() + 0xE10 + 4 * i);
}
uint32_t TlsSetValue(CallSite& c, uint32_t i, uint32_t v) {
    if (i >= kTlsSlots || !c.mod.tlsUsed[i]) {
        setLastError(c, 87);
        return 0;
    }
    c.m.write32(c.m.teb() + 0xE10 + 4 * i, v);
    return 1;
}

// Turns the machine's permission bits into a Windows page protection, which is one constant per
// combination: read and execute give 0x20, read and write 0x04. Windows has no write-only page, so
// the write bit alone also gives a read-write constant. VirtualProtect maps the other way.
uint32_t protectionOf(uint32_t perms) {
    bool r = perms & kRead, w = perms & kWrite, x = perms & kExec;
    if (x) return w ? 0x40 : r ? 0x20 : 0x10;
    return w ? 0x04 : r ? 0x02 : 0x01;
}

// MEMORY_BASIC_INFORMATION: base, allocation base, allocation protection, region size, state, protection, type.
uint32_t VirtualQuery(CallSite& c, uint32_t addr, uint32_t info, uint32_t len) {
    // The record has seven four-byte fields, 28 bytes; a shorter buffer gets nothing and the
    // result is 0.
    if (len < 28 || !mem(c, info, 28, kWrite, "the information record")) return 0;
    const Region* r = c.m.regionAt(addr);
    uint32_t page = addr & ~0xFFFu;
    // The lower bound is tested first, so the subtraction cannot wrap. Regions inside the image
    // all report the module's base as their allocation base, other regions their own.
    bool image = addr >= c.mod.base && addr - c.mod.base < c.mod.image.sizeOfImage;
    // The size runs from the queried page to the region's end: in a region at 0x10000 of 0x3000
    // bytes, address 0x11234 gives page 0x11000 and size 0x2000. The state is committed (0x1000)
    // or free (0x10000), the type image (0x1000000) or private (0x20000). An unmapped address is
    // described as one free page without access.
    uint32_t v[7] = {page, r ? (image ? c.mod.base : r->base) : 0, r ? protectionOf(r->perms) : 0,
                     r ? r->base + r->size - page : 0x1000, r ? 0x1000u : 0x10000u, r ? protectionOf(r->perms) : 0x01,
                     r ? (image ? 0x1000000u : 0x20000u) : 0};
    std::memcpy(c.m.ptr(info, 28, kWrite), v, sizeof v);
    return 28;
}

uint32_t VirtualProtect(CallSite& c, uint32_t addr, uint32_t size, uint32_t protection, uint32_t old) {
    const Region* r = c.m.regionAt(addr);
    // The place for the old protection is mandatory, as on Windows: without it the call fails and
    // nothing changes.
    if (r == nullptr || old == 0 || !mem(c, old, 4, kWrite, "the place for the old protection")) {
        setLastError(c, 487);  // ERROR_INVALID_ADDRESS
        return 0;
    }
    // Must be read from the region before protect changes it.
    c.m.write32(old, protectionOf(r->perms));
    uint32_t perms = 0;
    // The mask drops modifier bits such as PAGE_GUARD (0x100). The copy-on-write forms 0x08 and
    // 0x80 are treated as plainly writable.
    switch (protection & 0xFF) {
    case 0x01: perms = 0; break;
    case 0x02: perms = kRead; break;
    case 0x04: case 0x08: perms = kRead | kWrite; break;
    case 0x10: perms = kExec; break;
    case 0x20: perms = kRead | kExec; break;
    case 0x40: case 0x80: perms = kRead | kWrite | kExec; break;
    default: setLastError(c, 87); return 0;
    }
    // Protection works on whole pages, so the range grows to every page it touches: 0x1FF0 with
    // size 0x20 covers 0x1000 up to 0x3000, two pages. A size of 0 counts as one byte.
    uint32_t first = addr & ~0xFFFu, last = (addr + (size ? size : 1) + 0xFFF) & ~0xFFFu;
    c.m.protect(first, last - first, perms);
    return 1;
}

}  // namespace kernel32

// ---- msvcrt ----
namespace msvcrt {

void amsg_exit(CallSite& c, int32_t code) {
    // The number is appended to the prefix, so code 30 reads R6030.
    c.m.kill("msvcrt._amsg_exit: the C runtime ends the program with runtime error R60" + std::to_string(code));
}
// Gives the address of the cell and not its value, because the C macro errno dereferences the
// result. malloc stores ENOMEM in the same cell.
uint32_t errno_(CallSite& c) { return c.mod.errnoAddress; }

// Runs the initializers in [begin, end): each non-null entry is a function without arguments.
void initterm(CallSite& c, uint32_t begin, uint32_t end) {
    // An initializer can end the machine, so its state is tested before every entry and the rest
    // of the table is then left alone.
    for (uint32_t p = begin; p < end && !c.m.dead(); p += 4) {
        if (!mem(c, p, 4, kRead, "the initializer table")) return;
        uint32_t f = c.m.read32(p);
        if (f != 0) c.mod.callProcedure(f, {}, "the initializer", nullptr);
    }
}

void lock(CallSite&, int32_t) {}
void unlock(CallSite&, int32_t) {}
void abort(CallSite& c) { c.m.kill("msvcrt.abort: the module aborted"); }

int32_t atoi(CallSite& c, uint32_t s) {
    const char* t = str(c, s, "the number");
    return t ? std::atoi(t) : 0;
}

uint32_t malloc(CallSite& c, uint32_t n) {
    uint32_t a = c.mod.heap->allocate(n);
    // The heap signals that it is full by address 0, which is also C's failure result; only errno
    // has to be added.
    if (a == 0) c.m.write32(c.mod.errnoAddress, ENOMEM);
    return a;
}
uint32_t calloc(CallSite& c, uint32_t n, uint32_t size) {
    // The product is formed in 64 bits: 0x10000 times 0x10000 would be 0 in 32 bits and yield a
    // tiny block for a huge request.
    uint64_t total = uint64_t{n} * size;
    if (total > 0xFFFFFFFFu) return 0;
    uint32_t a = malloc(c, static_cast<uint32_t>(total));
    // Needed even for a fresh block, since the heap fills it with 0xCD.
    if (a) std::memset(c.mod.heap->host(a), 0, static_cast<size_t>(total));
    return a;
}
void free(CallSite& c, uint32_t p) {
    if (p == 0) return;
    switch (c.mod.heap->release(p)) {
    case GuestHeap::Freed::Ok: return;
    case GuestHeap::Freed::Twice: c.fault("frees the heap block at " + hexAddress(p) + " a second time"); return;
    case GuestHeap::Freed::Unknown: c.fault("frees " + hexAddress(p) + ", which is no heap block"); return;
    }
}
uint32_t realloc(CallSite& c, uint32_t p, uint32_t n) {
    if (p == 0) return malloc(c, n);
    int64_t old = c.mod.heap->sizeOf(p);
    // The size is -1 for a foreign address as well as for a block already freed, so both end in
    // this fault.
    if (old < 0) {
        c.fault("resizes " + hexAddress(p) + ", which is no heap block");
        return 0;
    }
    if (n == 0) {
        free(c, p);
        return 0;
    }
    // The block always moves, even when it shrinks, so a pointer kept from before the call shows
    // up as stale. The old block is still live here and survives a failed allocation, as C
    // requires.
    uint32_t a = malloc(c, n);
    if (a == 0) return 0;
    // Copies the smaller of the two sizes: growing from 10 to 40 bytes copies 10 and leaves the
    // other 30 as 0xCD.
    std::memcpy(c.mod.heap->host(a), c.mod.heap->host(p), static_cast<size_t>(std::min<int64_t>(old, n)));
    // Must follow the copy, because release overwrites the old contents with 0xDD.
    c.mod.heap->release(p);
    return a;
}

int32_t fputc(CallSite& c, int32_t ch, uint32_t stream) {
    print(c, stream, std::string(1, static_cast<char>(ch)));
    return ch & 0xFF;
}
uint32_t fwrite(CallSite& c, uint32_t p, uint32_t size, uint32_t count, uint32_t stream) {
    uint64_t n = uint64_t{size} * count;
    // The 64-bit product keeps a huge size and count from wrapping, and more than 0xFFFFFF bytes
    // are refused with result 0 before memory is looked at.
    const uint8_t* d = n > 0xFFFFFF ? nullptr : mem(c, p, static_cast<uint32_t>(n), kRead, "the data to write");
    if (d == nullptr) return 0;
    print(c, stream, std::string(reinterpret_cast<const char*>(d), static_cast<size_t>(n)));
    return count;
}
int32_t vfprintf(CallSite& c, uint32_t stream, uint32_t fmt, uint32_t args) {
    const char* f = str(c, fmt, "the format");
    if (f == nullptr) return -1;
    std::string s = format(c, f, args);
    print(c, stream, s);
    return static_cast<int32_t>(s.size());
}

uint32_t localeconv(CallSite& c) { return c.mod.lconvAddress; }
uint32_t setlocale(CallSite& c, int32_t, uint32_t locale) {
    // Null only asks for the current locale's name. The runtime here knows the "C" locale, and a
    // name such as "German" gives 0, C's sign that nothing was changed.
    if (locale == 0) return c.mod.localeName;
    const char* l = str(c, locale, "the locale name");
    return l && (*l == '\0' || std::strcmp(l, "C") == 0) ? c.mod.localeName : 0;
}

uint32_t memcpy(CallSite& c, uint32_t d, uint32_t s, uint32_t n) {
    uint8_t* dp = mem(c, d, n, kWrite, "the destination");
    // The source is checked only once the destination has passed, so one bad call raises one
    // fault.
    const uint8_t* sp = dp ? mem(c, s, n, kRead, "the source") : nullptr;
    // Overlapping ranges are copied correctly, which lets memmove below share this function.
    if (sp) std::memmove(dp, sp, n);
    return d;
}
uint32_t memmove(CallSite& c, uint32_t d, uint32_t s, uint32_t n) { return memcpy(c, d, s, n); }
uint32_t memset(CallSite& c, uint32_t d, int32_t v, uint32_t n) {
    if (uint8_t* dp = mem(c, d, n, kWrite, "the destination")) std::memset(dp, v, n);
    return d;
}

uint32_t strchr(CallSite& c, uint32_t s, int32_t ch) {
    const char* t = str(c, s, "the text");
    if (t == nullptr) return 0;
    const char* hit = std::strchr(t, static_cast<char>(ch));
    // The hit is a host pointer, so its offset is added to the guest address. Searching for 0
    // finds the terminator: in "abc" that is s + 3.
    return hit ? s + static_cast<uint32_t>(hit - t) : 0;
}
int32_t strcmp(CallSite& c, uint32_t a, uint32_t b) {
    const char* x = str(c, a, "the first text");
    // The second text is not looked at when the first has faulted; the result is then 0.
    const char* y = x ? str(c, b, "the second text") : nullptr;
    return y ? std::strcmp(x, y) : 0;
}
// Reads at most n bytes of each text, as strncmp does: a text need not end within them.
int32_t strncmp(CallSite& c, uint32_t a, uint32_t b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* x = mem(c, a + i, 1, kRead, "the first text");
        const uint8_t* y = x ? mem(c, b + i, 1, kRead, "the second text") : nullptr;
        if (y == nullptr) return 0;
        // The bytes compare as unsigned values, so 0xE9 sorts after 'A'.
        if (*x != *y) return *x < *y ? -1 : 1;
        if (*x == 0) return 0;
    }
    return 0;
}
uint32_t strncpy(CallSite& c, uint32_t d, uint32_t s, uint32_t n) {
    // All n bytes are checked at once, because the padding writes every one of them however short
    // the source is.
    uint8_t* dp = mem(c, d, n, kWrite, "the destination");
    if (dp == nullptr) return d;
    uint32_t i = 0;
    for (; i < n; ++i) {
        const uint8_t* sp = mem(c, s + i, 1, kRead, "the source");
        if (sp == nullptr) return d;
        dp[i] = *sp;
        if (*sp == 0) break;
    }
    // The break leaves i on the terminator, so the rest is filled with zeros: "ab" with n = 5
    // gives a, b, 0, 0, 0. A source of n or more characters gets no terminator, as in C.
    for (; i < n; ++i) dp[i] = 0;
    return d;
}
uint32_t strlen(CallSite& c, uint32_t s) {
    int64_t n = c.m.textLength(s);
    if (n < 0) c.fault("the text at " + hexAddress(s) + " does not end in readable memory");
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}
uint32_t wcslen(CallSite& c, uint32_t s) {
    for (uint32_t n = 0;; ++n) {
        const uint8_t* p = mem(c, s + 2 * n, 2, kRead, "the wide text");
        // Both bytes must be 0 to end the text, as 41 00 is still a character. After a fault the
        // count so far is returned.
        if (p == nullptr || (p[0] | p[1]) == 0) return n;
    }
}
// The host's message has no address in the guest, so hostText has to supply one.
uint32_t strerror(CallSite& c, int32_t e) { return c.mod.hostText(std::strerror(e)); }

// These two serve imported variables: the guest is given the address of the data and no function
// is called.
uint32_t iob(Pe32Module& m) { return m.iobAddress; }
uint32_t mbCurMax(Pe32Module& m) { return m.mbCurMaxAddress; }

}  // namespace msvcrt

// ---- USER32: the host's cursor logic (host/suites/Win32Cursor.cpp) ----
namespace user32 {

using Instance = struct InstanceOpaque*;
using Cursor = struct CursorOpaque*;

Cursor LoadCursorA(CallSite& c, Instance instance, uint32_t name) {
    // A value up to 0xFFFF is a resource number carried in the pointer and is passed on as it is.
    // Anything larger is a guest address, which the host function could not read, so str replaces
    // it with a host pointer.
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(name));
    if (name > 0xFFFF && (text = str(c, name, "the cursor name")) == nullptr) return nullptr;
    // The leading :: is needed, since plain lookup would stop at the function of the same name in
    // this namespace.
    return static_cast<Cursor>(::LoadCursorA(instance, text));
}
Cursor SetCursor(CallSite&, Cursor cursor) { return static_cast<Cursor>(::SetCursor(cursor)); }

}  // namespace user32

namespace {

template <class F>
struct ImplTraits;
// Splits an implementation's type into result and guest parameters. The leading CallSite& is left
// out, because it comes from the host and takes no place on the guest's stack.
template <class R, class... P>
struct ImplTraits<R (*)(CallSite&, P...)> {
    using Ret = R;
    using Params = std::tuple<P...>;
};

template <auto Impl, class Conv, class Sig>
ImportLine importLine(const char* dll, const char* name) {
    using T = ImplTraits<decltype(Impl)>;
    ImportLine l;
    l.dll = dll;
    l.name = name;
    // Under stdcall the called function removes its arguments from the stack, under cdecl the
    // caller does. A wrong convention or argument count would therefore shift the guest's stack
    // pointer.
    l.popBytes = popBytes<Conv>(SigArity<Sig>::value);
    // Impl is a template argument, so the outer lambda captures nothing. Sig describes the
    // arguments as the guest passes them, Params the C++ types the implementation takes.
    l.run = [](CallSite& c) -> uint32_t {
        return Invoker<Sig, typename T::Ret, typename T::Params>::run(
            c, [&c](auto&&... x) { return Impl(c, std::forward<decltype(x)>(x)...); });
    };
    return l;
}

// Such a row sets data where importLine sets run and popBytes, so a user of the table must see
// which kind it has.
ImportLine dataLine(const char* dll, const char* name, uint32_t (*data)(Pe32Module&)) {
    ImportLine l;
    l.dll = dll;
    l.name = name;
    l.data = data;
    return l;
}

// The DLL token selects the namespace and, turned into a string, becomes the table's DLL name, so
// the namespaces must be spelled as knownDll returns them.
#define IMPORT(CONV, DLL, NAME, SIG) importLine<&DLL::NAME, CONV, SIG>(#DLL, #NAME)
// For imports whose C++ function has another name, such as _errno, since errno itself is a macro.
#define IMPORT_AS(CONV, DLL, NAME, IMPL, SIG) importLine<&DLL::IMPL, CONV, SIG>(#DLL, #NAME)

std::vector<ImportLine> makeLines() {
    // Each signature has to repeat the parameter list of its function without the CallSite&, so a
    // changed implementation needs a changed row.
    return {
        IMPORT(Stdcall, kernel32, CloseHandle,               Int(Int)),
        IMPORT(Stdcall, kernel32, CreateSemaphoreW,          Int(Int, Int, Int, Int)),
        IMPORT(Stdcall, kernel32, DeleteCriticalSection,     Void(Int)),
        IMPORT(Stdcall, kernel32, EnterCriticalSection,      Void(Int)),
        IMPORT(Stdcall, kernel32, FreeLibrary,               Int(Int)),
        IMPORT(Stdcall, kernel32, GetCurrentThreadId,        Int()),
        IMPORT(Stdcall, kernel32, GetLastError,              Int()),
        IMPORT(Stdcall, kernel32, GetModuleHandleA,          Int(Int)),
        IMPORT(Stdcall, kernel32, GetModuleHandleW,          Int(Int)),
        IMPORT(Stdcall, kernel32, GetProcAddress,            Int(Int, Int)),
        IMPORT(Stdcall, kernel32, InitializeCriticalSection, Void(Int)),
        IMPORT(Stdcall, kernel32, IsDBCSLeadByteEx,          Int(Int, Int)),
        IMPORT(Stdcall, kernel32, LeaveCriticalSection,      Void(Int)),
        IMPORT(Stdcall, kernel32, LoadLibraryA,              Int(Int)),
        IMPORT(Stdcall, kernel32, MultiByteToWideChar,       Int(Int, Int, Int, Int, Int, Int)),
        IMPORT(Stdcall, kernel32, ReleaseSemaphore,          Int(Int, Int, Int)),
        IMPORT(Stdcall, kernel32, SetLastError,              Void(Int)),
        IMPORT(Stdcall, kernel32, Sleep,                     Void(Int)),
        IMPORT(Stdcall, kernel32, TlsAlloc,                  Int()),
        IMPORT(Stdcall, kernel32, TlsFree,                   Int(Int)),
        IMPORT(Stdcall, kernel32, TlsGetValue,               Int(Int)),
        IMPORT(Stdcall, kernel32, TlsSetValue,               Int(Int, Int)),
        IMPORT(Stdcall, kernel32, VirtualProtect,            Int(Int, Int, Int, Int)),
        IMPORT(Stdcall, kernel32, VirtualQuery,              Int(Int, Int, Int)),
        IMPORT(Stdcall, kernel32, WaitForSingleObject,       Int(Int, Int)),
        IMPORT(Stdcall, kernel32, WideCharToMultiByte,       Int(Int, Int, Int, Int, Int, Int, Int, Int)),

        dataLine("msvcrt", "__mb_cur_max", &msvcrt::mbCurMax),
        IMPORT_AS(Cdecl, msvcrt, _amsg_exit, amsg_exit,      Void(Int)),
        IMPORT_AS(Cdecl, msvcrt, _errno, errno_,             Int()),
        IMPORT_AS(Cdecl, msvcrt, _initterm, initterm,        Void(Int, Int)),
        dataLine("msvcrt", "_iob", &msvcrt::iob),
        IMPORT_AS(Cdecl, msvcrt, _lock, lock,                Void(Int)),
        IMPORT_AS(Cdecl, msvcrt, _unlock, unlock,            Void(Int)),
        IMPORT(Cdecl, msvcrt, abort,                         Void()),
        IMPORT(Cdecl, msvcrt, atoi,                          Int(Int)),
        IMPORT(Cdecl, msvcrt, calloc,                        Int(Int, Int)),
        IMPORT(Cdecl, msvcrt, fputc,                         Int(Int, Int)),
        IMPORT(Cdecl, msvcrt, free,                          Void(Int)),
        IMPORT(Cdecl, msvcrt, fwrite,                        Int(Int, Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, localeconv,                    Int()),
        IMPORT(Cdecl, msvcrt, malloc,                        Int(Int)),
        IMPORT(Cdecl, msvcrt, memcpy,                        Int(Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, memmove,                       Int(Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, memset,                        Int(Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, realloc,                       Int(Int, Int)),
        IMPORT(Cdecl, msvcrt, setlocale,                     Int(Int, Int)),
        IMPORT(Cdecl, msvcrt, strchr,                        Int(Int, Int)),
        IMPORT(Cdecl, msvcrt, strcmp,                        Int(Int, Int)),
        IMPORT(Cdecl, msvcrt, strerror,                      Int(Int)),
        IMPORT(Cdecl, msvcrt, strlen,                        Int(Int)),
        IMPORT(Cdecl, msvcrt, strncmp,                       Int(Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, strncpy,                       Int(Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, vfprintf,                      Int(Int, Int, Int)),
        IMPORT(Cdecl, msvcrt, wcslen,                        Int(Int)),

        IMPORT(Stdcall, user32, LoadCursorA,                 Handle(Handle, Int)),
        IMPORT(Stdcall, user32, SetCursor,                   Handle(Handle)),
    };
}

}  // namespace

const std::vector<ImportLine>& importLines() {
    // Built on the first call and never changed afterwards, so the pointers findImport returns
    // into it stay valid.
    static const std::vector<ImportLine> lines = makeLines();
    return lines;
}

const char* knownDll(const std::string& dllName) {
    // Case and a ".dll" ending do not matter: "KERNEL32.dll" and "kernel32" both give "kernel32",
    // the spelling the table uses. Any other library gives null.
    std::string n = lower(dllName);
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dll") == 0) n.erase(n.size() - 4);
    if (n == "kernel32") return "kernel32";
    if (n == "user32") return "user32";
    if (n == "msvcrt") return "msvcrt";
    return nullptr;
}

const ImportLine* findImport(const char* dll, const std::string& name) {
    // Expects the DLL name as knownDll returns it, and not null, because strcmp reads it. Function
    // names must match in case, as Windows export names do.
    for (const ImportLine& l : importLines())
        if (std::strcmp(l.dll, dll) == 0 && name == l.name) return &l;
    return nullptr;
}

}  // namespace pe32
}  // namespace host

// How a call from 32-bit code reaches a host function: one declaration per function names the calling convention
// and the kind of its result and of each argument; generic code reads the arguments from the guest stack,
// converts them to what the host function takes, calls it, writes the out-values back into guest memory and
// returns the result for EAX.
//
//   OP(Cdecl, AIArtSuite, GetLayerOfArt, Code(Handle, OutHandle))
//
// says: the operation in the host's suite table, cdecl, returns a result code, takes a handle and a place for a
// handle. Each kind checks at compile time that it fits the host function's parameter (a handle is a pointer to
// an opaque type, an out-value a pointer to a plain value, ...), so a line that does not match the host's
// declaration does not build.
//
// Argument kinds (the 32-bit slot on the guest stack, and what the host gets):
//   Int, Short, Bool, Size   an integer of that width
//   Real                     a 32-bit float
//   Handle                   a host handle, zero-extended (null is 0)
//   Data                     a pointer the host keeps or hands back (blocks, user data): a guest address becomes
//                            the host pointer to that guest memory; any other value is passed on as it is
//   Text                     a NUL-terminated text in guest memory (or null)
//   In, Out                  a pointer to a plain value (integer, flag, real, point, rectangle) the host reads or
//                            writes in place; its layout is the same in 32 and 64 bits
//   Buffer<N>                a text buffer the host fills, its capacity in argument N
//   LenTextIn, LenTextOut    a length-prefixed text the host reads, or a 256-byte one it writes
//   OutHandle, OutData       a place for a handle, or for a pointer (a block)
//   OutSuite                 a place for a suite: the host's table becomes the guest's table of traps
//   OutText                  a place for a text the host owns: copied into guest memory the module can read
//   Proc                     a guest function the host will call: becomes a host trampoline that calls back
//   ToolRecord, MenuItemData records of the host's interface with pointers in them, laid out for 32 bits
//   StringRef                a host string value passed by address (a 4-byte handle in guest memory)
//   OutAccessInfo            the platform information record the host fills
// Result kinds: Code, Int, Bool, Handle, Data, Void.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "iface/Interface.h"
#include "pe32/Machine.h"

namespace host {
namespace pe32 {

class Pe32Module;

// The trap being served.
struct CallSite {
    Pe32Module& mod;
    Machine& m;
    const char* name;  // "ADM Dialog Suite.SetText", "KERNEL32.GetModuleHandleA"
    bool fatal = false;  // a system function: a bad pointer is an access violation in it (a fault)
    bool bad = false;    // an argument could not be converted; the host function is not called
    uint32_t arg(size_t i) const { return m.arg(static_cast<int>(i)); }
    // Records a violation about argument i (from 0), naming the caller in the module (a fault when fatal).
    void refuse(size_t i, const std::string& why);
    // A violation about the call, naming the caller.
    void violate(const std::string& why);
    // A fault in the call: the guest stops.
    void fault(const std::string& why);
};

// Services of the module the conversions need (Pe32Module.cpp).
void* hostPointer(Pe32Module& mod, uint32_t guest);                  // guest memory -> host pointer; else as is
bool guestPointer(Pe32Module& mod, const void* p, uint32_t* guest);  // host pointer into guest memory -> address
uint32_t narrowHandle(CallSite& c, const void* h);                   // a handle the host hands out, as 32 bits
uint32_t guestSuiteTable(CallSite& c, const void* nativeTable);      // the guest's table for a host suite table
uint32_t guestHostText(CallSite& c, const char* text);               // a copy of a host-owned text
template <class F>
F trampoline(Pe32Module& mod, CallSite& c, uint32_t guestProc);      // Trampolines.h

namespace kind {
struct Cdecl;
struct Stdcall;
struct Int;
struct Short;
struct Bool;
struct Size;
struct Real;
struct Handle;
struct Data;
struct Text;
struct In;
struct Out;
template <int N>
struct Buffer;
struct LenTextIn;
struct LenTextOut;
struct OutHandle;
struct OutData;
struct OutSuite;
struct OutText;
struct Proc;
struct ToolRecord;
struct MenuItemData;
struct StringRef;
struct OutAccessInfo;
struct Code;
struct Void;
}  // namespace kind

// ---- argument conversions: Conv<Kind, HostParameterType> ----

template <class T>
constexpr bool isOpaquePointer = std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>;
// Values whose layout does not depend on the width of pointers.
template <class T>
constexpr bool isPlain = std::is_arithmetic_v<T> || std::is_same_v<T, AIRealPoint> || std::is_same_v<T, ADMRect>;

template <class K, class T>
struct Conv {
    static_assert(sizeof(K) == 0, "no conversion of this kind to this host parameter type");
};

// Integers and reals: the value in the slot.
template <class T, class Expected>
struct Scalar {
    static_assert(std::is_same_v<T, Expected>, "the kind does not match the host parameter's type");
    T v{};
    void in(CallSite& c, size_t i) {
        uint32_t raw = c.arg(i);
        if constexpr (std::is_floating_point_v<T>)
            std::memcpy(&v, &raw, sizeof v);
        else
            v = static_cast<T>(raw);
    }
    T get() const { return v; }
    void out(CallSite&) {}
};
template <class T>
struct Conv<kind::Int, T> : Scalar<T, std::conditional_t<std::is_unsigned_v<T>, uint32_t, int32_t>> {};
template <class T>
struct Conv<kind::Short, T> : Scalar<T, int16_t> {};
template <class T>
struct Conv<kind::Bool, T> : Scalar<T, AIBoolean> {};
template <class T>
struct Conv<kind::Size, T> : Scalar<T, size_t> {};
template <class T>
struct Conv<kind::Real, T> : Scalar<T, float> {};

template <class T>
struct Conv<kind::Handle, T> {
    static_assert(isOpaquePointer<T>, "Handle: the host parameter must be a handle (pointer to an opaque type)");
    T v = nullptr;
    void in(CallSite& c, size_t i) { v = reinterpret_cast<T>(static_cast<uintptr_t>(c.arg(i))); }
    T get() const { return v; }
    void out(CallSite&) {}
};

template <class T>
struct Conv<kind::Data, T> {
    static_assert(std::is_same_v<T, void*>, "Data: the host parameter must be an untyped pointer");
    void* v = nullptr;
    void in(CallSite& c, size_t i) { v = hostPointer(c.mod, c.arg(i)); }
    void* get() const { return v; }
    void out(CallSite&) {}
};

std::string hexAddress(uint32_t a);

template <class T>
struct Conv<kind::Text, T> {
    static_assert(std::is_same_v<T, const char*> || std::is_same_v<T, char*>, "Text: the host parameter must be a text");
    T v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        if (c.m.textLength(a) < 0) return c.refuse(i, "is a text at " + hexAddress(a) + " that does not end in readable memory");
        v = reinterpret_cast<T>(c.m.ptr(a, 1));
    }
    T get() const { return v; }
    void out(CallSite&) {}
};

// A pointer to a plain value, used in place.
template <class T, bool Write>
struct InPlace {
    using U = std::remove_pointer_t<T>;
    static_assert(std::is_pointer_v<T> && isPlain<std::remove_const_t<U>>,
                  "In/Out: the host parameter must point to a plain value (integer, flag, real, point, rectangle)");
    static_assert(!Write || !std::is_const_v<U>, "Out takes a writable pointer");
    T v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        uint8_t* p = c.m.ptr(a, sizeof(U), Write ? kWrite : kRead);
        if (p == nullptr)
            return c.refuse(i, std::string("points at ") + hexAddress(a) + ", where " + std::to_string(sizeof(U)) +
                                   " bytes cannot be " + (Write ? "written" : "read"));
        v = reinterpret_cast<T>(p);
    }
    T get() const { return v; }
    void out(CallSite&) {}
};
template <class T>
struct Conv<kind::In, T> : InPlace<T, false> {};
template <class T>
struct Conv<kind::Out, T> : InPlace<T, true> {};

template <int N, class T>
struct Conv<kind::Buffer<N>, T> {
    static_assert(std::is_same_v<T, char*>, "Buffer: the host parameter must be a writable text");
    char* v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        int32_t capacity = static_cast<int32_t>(c.arg(N));
        if (a == 0) return;
        uint32_t need = capacity > 0 ? static_cast<uint32_t>(capacity) : 1;
        uint8_t* p = c.m.ptr(a, need, kWrite);
        if (p == nullptr)
            return c.refuse(i, "is a buffer of " + std::to_string(capacity) + " bytes at " + hexAddress(a) +
                                   " that is not writable memory");
        v = reinterpret_cast<char*>(p);
    }
    char* get() const { return v; }
    void out(CallSite&) {}
};

template <class T>
struct Conv<kind::LenTextIn, T> {
    static_assert(std::is_same_v<T, const unsigned char*>, "LenTextIn: the host parameter must be const unsigned char*");
    T v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        const uint8_t* p = c.m.ptr(a, 1);
        if (p == nullptr || c.m.ptr(a, 1u + *p) == nullptr)
            return c.refuse(i, "is a length-prefixed text at " + hexAddress(a) + " that is not readable memory");
        v = p;
    }
    T get() const { return v; }
    void out(CallSite&) {}
};

template <class T>
struct Conv<kind::LenTextOut, T> {
    static_assert(std::is_same_v<T, unsigned char*>, "LenTextOut: the host parameter must be unsigned char*");
    T v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        v = c.m.ptr(a, 256, kWrite);
        if (v == nullptr) c.refuse(i, "is a 256-byte text buffer at " + hexAddress(a) + " that is not writable memory");
    }
    T get() const { return v; }
    void out(CallSite&) {}
};

// A place for a pointer-sized value: a host-width temporary preset with what the guest slot holds (so a host
// function that writes nothing leaves the slot as it was), written back in 32 bits when the host changed it.
template <class V>
struct OutSlot {
    V tmp{};
    V preset{};
    uint32_t addr = 0;
    bool none = true;
    bool take(CallSite& c, size_t i, const char* what) {
        addr = c.arg(i);
        if (addr == 0) return false;
        if (c.m.ptr(addr, 4, kWrite) == nullptr) {
            c.refuse(i, std::string("is a place for ") + what + " at " + hexAddress(addr) + " that is not writable memory");
            return false;
        }
        none = false;
        tmp = preset = reinterpret_cast<V>(static_cast<uintptr_t>(c.m.read32(addr)));
        return true;
    }
    V* place() { return none ? nullptr : &tmp; }
    bool changed() const { return !none && tmp != preset; }
};

template <class T>
struct Conv<kind::OutHandle, T> {
    using H = std::remove_pointer_t<T>;
    static_assert(std::is_pointer_v<T> && isOpaquePointer<H>, "OutHandle: the host parameter must be a place for a handle");
    OutSlot<H> s;
    void in(CallSite& c, size_t i) { s.take(c, i, "a handle"); }
    T get() { return s.place(); }
    void out(CallSite& c) {
        if (s.changed()) c.m.write32(s.addr, narrowHandle(c, s.tmp));
    }
};

template <class T>
struct Conv<kind::OutData, T> {
    static_assert(std::is_same_v<T, void**>, "OutData: the host parameter must be a place for a pointer");
    OutSlot<void*> s;
    void in(CallSite& c, size_t i) { s.take(c, i, "a pointer"); }
    T get() { return s.place(); }
    void out(CallSite& c) {
        if (!s.changed()) return;
        uint32_t g = 0;
        if (s.tmp != nullptr && !guestPointer(c.mod, s.tmp, &g)) {
            c.violate("the host handed out memory the module cannot reach");
            return;
        }
        c.m.write32(s.addr, g);
    }
};

template <class T>
struct Conv<kind::OutSuite, T> {
    static_assert(std::is_same_v<T, const void**>, "OutSuite: the host parameter must be a place for a suite");
    OutSlot<const void*> s;
    void in(CallSite& c, size_t i) { s.take(c, i, "a suite"); }
    T get() { return s.place(); }
    void out(CallSite& c) {
        if (s.changed()) c.m.write32(s.addr, s.tmp ? guestSuiteTable(c, s.tmp) : 0);
    }
};

template <class T>
struct Conv<kind::OutText, T> {
    static_assert(std::is_same_v<T, const char**>, "OutText: the host parameter must be a place for a text");
    OutSlot<const char*> s;
    void in(CallSite& c, size_t i) { s.take(c, i, "a text"); }
    T get() { return s.place(); }
    void out(CallSite& c) {
        if (s.changed()) c.m.write32(s.addr, s.tmp ? guestHostText(c, s.tmp) : 0);
    }
};

template <class T>
struct Conv<kind::Proc, T> {
    static_assert(std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>,
                  "Proc: the host parameter must be a procedure");
    T v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        if (c.m.ptr(a, 1, kExec) == nullptr) return c.refuse(i, "is a procedure at " + hexAddress(a) + ", which is not code");
        v = trampoline<T>(c.mod, c, a);
    }
    T get() const { return v; }
    void out(CallSite&) {}
};

// The tool record, as 32-bit code lays it out: title, tooltip, help id, icon (4 bytes each), group, toolset
// (2 bytes each); 20 bytes.
template <class T>
struct Conv<kind::ToolRecord, T> {
    static_assert(std::is_same_v<T, AddToolRecord*>, "ToolRecord: the host parameter must be the tool record");
    AddToolRecord rec{};
    AddToolRecord* v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        const uint8_t* p = c.m.ptr(a, 20);
        if (p == nullptr) return c.refuse(i, "is a tool record at " + hexAddress(a) + " that is not readable memory");
        uint32_t w[4];
        int16_t h[2];
        std::memcpy(w, p, 16);
        std::memcpy(h, p + 16, 4);
        for (int k = 0; k < 2; ++k)
            if (w[k] != 0 && c.m.textLength(w[k]) < 0)
                return c.refuse(i, std::string("holds a ") + (k ? "tooltip" : "title") + " at " + hexAddress(w[k]) +
                                       " that does not end in readable memory");
        rec.title = w[0] ? reinterpret_cast<char*>(c.m.ptr(w[0], 1)) : nullptr;
        rec.tooltip = w[1] ? reinterpret_cast<char*>(c.m.ptr(w[1], 1)) : nullptr;
        rec.helpID = static_cast<ASInt32>(w[2]);
        rec.icon = reinterpret_cast<ADMIconRef>(static_cast<uintptr_t>(w[3]));
        rec.group = h[0];
        rec.toolset = h[1];
        v = &rec;
    }
    AddToolRecord* get() const { return v; }
    void out(CallSite&) {}
};

// A host string value: the string's handle, 4 bytes in guest memory; the host reads it through a pointer.
template <class T>
struct Conv<kind::StringRef, T> {
    static_assert(std::is_same_v<T, const UnicodeStringValue*>, "StringRef: the host parameter must be a host string");
    UnicodeStringValue value{nullptr};
    const UnicodeStringValue* v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        const uint8_t* p = c.m.ptr(a, 4);
        if (p == nullptr) return c.refuse(i, "is a host string at " + hexAddress(a) + " that is not readable memory");
        uint32_t h = 0;
        std::memcpy(&h, p, 4);
        value.ref = reinterpret_cast<AIUnicodeStringRef>(static_cast<uintptr_t>(h));
        v = &value;
    }
    const UnicodeStringValue* get() const { return v; }
    void out(CallSite&) {}
};

// The menu item record, as 32-bit code lays it out: the group's name, then the item's host string (4 bytes each).
template <class T>
struct Conv<kind::MenuItemData, T> {
    static_assert(std::is_same_v<T, AddMenuItemRecord*>, "MenuItemData: the host parameter must be the menu item record");
    AddMenuItemRecord rec{};
    AddMenuItemRecord* v = nullptr;
    void in(CallSite& c, size_t i) {
        uint32_t a = c.arg(i);
        if (a == 0) return;
        const uint8_t* p = c.m.ptr(a, 8);
        if (p == nullptr) return c.refuse(i, "is a menu item record at " + hexAddress(a) + " that is not readable memory");
        uint32_t w[2];
        std::memcpy(w, p, 8);
        if (w[0] != 0 && c.m.textLength(w[0]) < 0)
            return c.refuse(i, "holds a group name at " + hexAddress(w[0]) + " that does not end in readable memory");
        rec.groupName = w[0] ? reinterpret_cast<const char*>(c.m.ptr(w[0], 1)) : nullptr;
        rec.itemText.ref = reinterpret_cast<AIUnicodeStringRef>(static_cast<uintptr_t>(w[1]));
        v = &rec;
    }
    AddMenuItemRecord* get() const { return v; }
    void out(CallSite&) {}
};

// The platform information: two 4-byte fields, the instance handle first.
template <class T>
struct Conv<kind::OutAccessInfo, T> {
    static_assert(std::is_same_v<T, SPPlatformAccessInfo*>, "OutAccessInfo: the host parameter must be the platform information");
    SPPlatformAccessInfo tmp{}, preset{};
    uint32_t addr = 0;
    SPPlatformAccessInfo* v = nullptr;
    void in(CallSite& c, size_t i) {
        addr = c.arg(i);
        if (addr == 0) return;
        if (c.m.ptr(addr, 8, kWrite) == nullptr)
            return c.refuse(i, "is a place for the platform information at " + hexAddress(addr) + " that is not writable memory");
        tmp.instance = reinterpret_cast<void*>(static_cast<uintptr_t>(c.m.read32(addr)));
        tmp.resourceAccess = reinterpret_cast<void*>(static_cast<uintptr_t>(c.m.read32(addr + 4)));
        preset = tmp;
        v = &tmp;
    }
    SPPlatformAccessInfo* get() const { return v; }
    void out(CallSite& c) {
        if (v == nullptr) return;
        if (tmp.instance != preset.instance) c.m.write32(addr, narrowHandle(c, tmp.instance));
        if (tmp.resourceAccess != preset.resourceAccess) c.m.write32(addr + 4, narrowHandle(c, tmp.resourceAccess));
    }
};

// ---- results: what goes to EAX ----

template <class K, class R>
struct Result {
    static_assert(sizeof(K) == 0, "the result kind does not match the host function's result");
};
template <class R>
struct Result<kind::Code, R> {
    static_assert(std::is_same_v<R, ASErr>, "Code: the host function must return a result code");
    static uint32_t eax(CallSite&, R r) { return static_cast<uint32_t>(r); }
};
template <class R>
struct Result<kind::Int, R> {
    static_assert(std::is_same_v<R, int32_t> || std::is_same_v<R, uint32_t>, "Int: the host function must return a 32-bit integer");
    static uint32_t eax(CallSite&, R r) { return static_cast<uint32_t>(r); }
};
template <class R>
struct Result<kind::Bool, R> {
    static_assert(std::is_same_v<R, AIBoolean>, "Bool: the host function must return a flag");
    static uint32_t eax(CallSite&, R r) { return r; }
};
template <class R>
struct Result<kind::Handle, R> {
    static_assert(isOpaquePointer<R>, "Handle: the host function must return a handle");
    static uint32_t eax(CallSite& c, R r) { return narrowHandle(c, r); }
};
template <class R>
struct Result<kind::Data, R> {
    static_assert(std::is_same_v<R, void*>, "Data: the host function must return an untyped pointer");
    static uint32_t eax(CallSite& c, R r) {
        uint32_t g = 0;
        if (r != nullptr && !guestPointer(c.mod, r, &g)) return narrowHandle(c, r);
        return g;
    }
};
template <class R>
struct Result<kind::Void, R> {
    static_assert(std::is_void_v<R>, "Void: the host function must return nothing");
};

// What EAX holds when an argument could not be converted and the host function was not called.
template <class K>
uint32_t refusedResult() {
    if constexpr (std::is_same_v<K, kind::Code>) return static_cast<uint32_t>(kBadParameterErr);
    return 0;
}

// ---- the call ----

template <class F>
struct FnTraits;
template <class R, class... P>
struct FnTraits<R (*)(P...)> {
    using Ret = R;
    using Params = std::tuple<P...>;
};

template <class Sig, class R, class Params>
struct Invoker;
template <class RK, class... K, class R, class... P>
struct Invoker<RK(K...), R, std::tuple<P...>> {
    static_assert(sizeof...(K) == sizeof...(P), "one argument kind for each parameter of the host function");
    using Args = std::tuple<Conv<K, P>...>;

    template <class F>
    static uint32_t run(CallSite& c, F&& f) {
        Args a;
        return go(c, a, f, std::index_sequence_for<K...>{});
    }

private:
    template <class F, size_t... I>
    static uint32_t go(CallSite& c, Args& a, F& f, std::index_sequence<I...>) {
        (std::get<I>(a).in(c, I), ...);
        if (c.bad) return refusedResult<RK>();
        if constexpr (std::is_void_v<R>) {
            (void)Result<RK, R>{};
            f(std::get<I>(a).get()...);
            (std::get<I>(a).out(c), ...);
            return 0;
        } else {
            R r = f(std::get<I>(a).get()...);
            (std::get<I>(a).out(c), ...);
            return Result<RK, R>::eax(c, r);
        }
    }
};

template <class Conv>
constexpr uint16_t popBytes(size_t nargs) {
    return std::is_same_v<Conv, kind::Stdcall> ? static_cast<uint16_t>(4 * nargs) : 0;
}
template <class Sig>
struct SigArity;
template <class RK, class... K>
struct SigArity<RK(K...)> {
    static constexpr size_t value = sizeof...(K);
};

// ---- suite operations ----

struct OpLine {
    const char* name;
    size_t slot;  // its place in the suite's function table
    uint16_t popBytes;
    uint32_t (*run)(CallSite&, const void* nativeTable);
};

template <class S, class M>
size_t slotOf(M S::*member) {
    alignas(S) static unsigned char storage[sizeof(S)];
    S* s = reinterpret_cast<S*>(storage);
    return static_cast<size_t>(reinterpret_cast<unsigned char*>(&(s->*member)) - storage) / sizeof(void*);
}

template <class S, auto Member, class Conv, class Sig>
OpLine opLine(const char* name) {
    using Traits = FnTraits<std::remove_reference_t<decltype(std::declval<S&>().*Member)>>;
    OpLine l;
    l.name = name;
    l.slot = slotOf(Member);
    l.popBytes = popBytes<Conv>(SigArity<Sig>::value);
    l.run = [](CallSite& c, const void* table) -> uint32_t {
        const S* t = static_cast<const S*>(table);
        return Invoker<Sig, typename Traits::Ret, typename Traits::Params>::run(
            c, [t](auto&&... x) { return (t->*Member)(std::forward<decltype(x)>(x)...); });
    };
    return l;
}

struct SuiteLines {
    const char* name;
    int32_t version;
    size_t slots;  // the table's size in functions
    std::vector<OpLine> ops;
};

}  // namespace pe32
}  // namespace host

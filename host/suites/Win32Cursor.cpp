// LoadCursorA and SetCursor as the module calls them, through the gate like every other host call.
//
// On Linux the host is USER32: the module resolves both from this library when the host opens it. The instance
// handle is the one the SP Access suite handed out for the current load; a cursor handle stands for the cursor
// id, so loading an id again yields the same handle.
//
// On Windows the module binds them to USER32, and the loader routes its import table slots to the wrappers here
// (core/Loader.cpp): each call is logged, checked and may be made to fail, then USER32 does the work. The host
// remembers which cursor id each handle USER32 gave stands for, to name it in the transcript and to know which
// of the module's cursors is current.
#include "suites/SuiteKit.h"

#include "core/Loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
// USER32's handles as the module passes them: opaque pointers. C linkage, so only the names must match.
using HINSTANCE = void*;
using HCURSOR = void*;
#endif

namespace host {
namespace {
using namespace kit;

Op opLoadCursor(kUser32Name, 0, "LoadCursorA", FailMode::Null);
Op opSetCursor(kUser32Name, 0, "SetCursor", FailMode::Null);

Arg cursorName(const char* name) {
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
    return v <= 0xFFFF ? num(static_cast<int64_t>(v)) : text(name);
}

// The module's own instance for this load, or a violation.
bool knownInstance(Call& c, HINSTANCE instance) {
#if defined(_WIN32)
    if (instance != nullptr && instance == c.host.instance) return true;
    c.host.violate("unknown module instance handle");
    return false;
#else
    uint32_t generation = 0;
    if (!handleIndex(instance, HandleKind::Instance, &generation)) {
        c.host.violate("unknown module instance handle");
        return false;
    }
    if (generation != c.host.instanceGeneration) {
        c.host.violate("stale module instance handle: it belongs to a load of the module that is gone");
        return false;
    }
    return true;
#endif
}

// The module's cursor a handle stands for: false for null and for a handle the host never handed out.
bool cursorId(const Host& h, HCURSOR cursor, uint32_t* id) {
#if defined(_WIN32)
    auto it = h.cursorHandles.find(cursor);
    if (it == h.cursorHandles.end()) return false;
    *id = static_cast<uint32_t>(it->second);
    return true;
#else
    (void)h;
    return handleIndex(cursor, HandleKind::Cursor, id);
#endif
}

HCURSOR HostLoadCursorA(HINSTANCE instance, const char* name) {
    Call c(opLoadCursor, {Arg::handle(HandleKind::Instance, instance), cursorName(name)});
    if (c.failed()) return nullptr;
    if (!knownInstance(c, instance)) return c.value<HCURSOR>(nullptr, words("null"));
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
#if defined(_WIN32)
    HCURSOR h = ::LoadCursorA(instance, name);
    if (h != nullptr && v <= 0xFFFF) c.host.cursorHandles[h] = static_cast<int>(v);
#else
    HCURSOR h = nullptr;
    if (v <= 0xFFFF && c.host.resources && c.host.resources->groupCursor(static_cast<uint32_t>(v)))
        h = reinterpret_cast<HCURSOR>(makeHandle(HandleKind::Cursor, static_cast<uint32_t>(v)));
#endif
    if (h == nullptr) return c.value<HCURSOR>(nullptr, words("null (no such cursor)"));
    return c.value(h, Arg::handle(HandleKind::Cursor, h));
}

HCURSOR HostSetCursor(HCURSOR cursor) {
    Call c(opSetCursor, {Arg::handle(HandleKind::Cursor, cursor)});
    if (c.failed()) return nullptr;
    uint32_t id = 0;
    if (cursor == nullptr) {
        c.host.violate("SetCursor(null): a cursor is made current only when LoadCursorA gave one");
        return c.value<HCURSOR>(nullptr, words("null"));
    }
    if (!cursorId(c.host, cursor, &id)) {
        c.host.violate("unknown cursor handle");
        return c.value<HCURSOR>(nullptr, words("null"));
    }
#if defined(_WIN32)
    HCURSOR previous = ::SetCursor(cursor);
#else
    HCURSOR previous =
        c.host.cursorId ? reinterpret_cast<HCURSOR>(makeHandle(HandleKind::Cursor, static_cast<uint32_t>(c.host.cursorId)))
                        : nullptr;
#endif
    c.host.cursorId = static_cast<int>(id);
    return c.value(previous, Arg::handle(HandleKind::Cursor, previous));
}

}  // namespace

const void* user32Wrapper(const std::string& name) {
    if (name == "LoadCursorA") return reinterpret_cast<const void*>(guarded<HostLoadCursorA>);
    if (name == "SetCursor") return reinterpret_cast<const void*>(guarded<HostSetCursor>);
    return nullptr;
}

}  // namespace host

#if !defined(_WIN32)

extern "C" __attribute__((visibility("default"))) HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    return host::Guarded<host::HostLoadCursorA>::call(instance, name);
}

extern "C" __attribute__((visibility("default"))) HCURSOR SetCursor(HCURSOR cursor) {
    return host::Guarded<host::HostSetCursor>::call(cursor);
}

#endif

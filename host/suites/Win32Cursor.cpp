// LoadCursorA and SetCursor for a module loaded on Linux. The module resolves them from this library when the
// host opens it. The instance handle is the one the SP Access suite handed out for the current load; a cursor
// handle stands for the cursor id, so loading an id again yields the same handle.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opLoadCursor(kUser32Name, 0, "LoadCursorA", FailMode::Null);
Op opSetCursor(kUser32Name, 0, "SetCursor", FailMode::Null);

}  // namespace
}  // namespace host

#if !defined(_WIN32)

using namespace host;

// USER32's handles as the module passes them: opaque pointers. C linkage, so only the names must match.
using HINSTANCE = void*;
using HCURSOR = void*;

namespace {

HCURSOR HostLoadCursorA(HINSTANCE instance, const char* name) {
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
    Call c(opLoadCursor, {Arg::handle(HandleKind::Instance, instance), v <= 0xFFFF ? kit::num(static_cast<int64_t>(v))
                                                                                  : kit::text(name)});
    if (c.failed()) return nullptr;
    uint32_t generation = 0;
    if (!handleIndex(instance, HandleKind::Instance, &generation)) {
        c.host.violate("unknown module instance handle");
        return c.value<HCURSOR>(nullptr, kit::words("null"));
    }
    if (generation != c.host.instanceGeneration) {
        c.host.violate("stale module instance handle: it belongs to a load of the module that is gone");
        return c.value<HCURSOR>(nullptr, kit::words("null"));
    }
    if (v > 0xFFFF || !c.host.resources || !c.host.resources->groupCursor(static_cast<uint32_t>(v)))
        return c.value<HCURSOR>(nullptr, kit::words("null (no such cursor)"));
    HCURSOR h = reinterpret_cast<HCURSOR>(makeHandle(HandleKind::Cursor, static_cast<uint32_t>(v)));
    return c.value(h, Arg::handle(HandleKind::Cursor, h));
}

HCURSOR HostSetCursor(HCURSOR cursor) {
    Call c(opSetCursor, {Arg::handle(HandleKind::Cursor, cursor)});
    if (c.failed()) return nullptr;
    HCURSOR previous =
        c.host.cursorId ? reinterpret_cast<HCURSOR>(makeHandle(HandleKind::Cursor, static_cast<uint32_t>(c.host.cursorId)))
                        : nullptr;
    uint32_t id = 0;
    if (cursor != nullptr && !handleIndex(cursor, HandleKind::Cursor, &id)) {
        c.host.violate("unknown cursor handle");
        return c.value<HCURSOR>(nullptr, kit::words("null"));
    }
    c.host.cursorId = static_cast<int>(id);
    return c.value(previous, Arg::handle(HandleKind::Cursor, previous));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    return Guarded<HostLoadCursorA>::call(instance, name);
}

extern "C" __attribute__((visibility("default"))) HCURSOR SetCursor(HCURSOR cursor) {
    return Guarded<HostSetCursor>::call(cursor);
}

#endif

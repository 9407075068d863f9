// Host handles: every handle the host gives the module is a tagged index, so that a handle of the wrong kind,
// a made-up value or one whose object is gone is recognised on every use.
#pragma once

#include <cstdint>

namespace host {

enum class HandleKind : uint8_t {
    None = 0,
    Plugin,
    Access,
    Instance,
    Art,
    Layer,
    Hit,
    Tool,
    Notifier,
    MenuItem,
    MenuGroup,
    String,
    Icon,
    Context,
    Cursor,
    Dialog,       // kinds from here on are for the dialog manager's suites
    DialogItem,
    AdmNotifier,
    Tracker,
    Extra1,
    Extra2,
    Count
};

const char* handleKindName(HandleKind kind);

// Layout: kind in bits 24..30, index + 1 in bits 0..23. Never null, fits in 32 bits.
inline void* makeHandle(HandleKind kind, uint32_t index) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>((static_cast<uint32_t>(kind) << 24) | ((index + 1) & 0xFFFFFF)));
}

// The index a handle stands for, when it is of that kind; false for null and for other values.
inline bool handleIndex(const void* handle, HandleKind kind, uint32_t* index) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v == 0 || (v >> 24) != static_cast<uintptr_t>(kind) || (v & 0xFFFFFF) == 0) return false;
    *index = static_cast<uint32_t>(v & 0xFFFFFF) - 1;
    return true;
}

}  // namespace host

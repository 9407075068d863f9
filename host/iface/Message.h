// The host's own declaration of the entry point, the record it passes with every call, and the callers and
// selectors it sends. See iface/Types.h for why this is the host's own.
#pragma once

#include "iface/Suites.h"
#include "iface/Types.h"

namespace host {
namespace iface {

// The record passed with every call. Pointer-sized fields; on 32-bit x86 they lie at the byte offsets 0, 4, 8,
// 12, 16 and the point at 20.
struct PluginMessage {
    ASInt32 hostReserved;      // the host's own; the module does not read it
    SPPluginRef selfRef;       // the module's own plug-in reference
    void* globals;             // the globals block the host holds for the module
    SPBasicSuite* basicSuite;  // the basic suite
    void* handle;              // the menu item ("AI Menu"), tool ("AI Tool") or notifier ("AI Notifier")
    AIRealPoint cursorPoint;   // "AI Tool" messages: where the event happened
};

// The entry point the module exports under the name its plug-in property list gives.
using PluginMainProc = ASErr (*)(const char* caller, const char* selector, void* message);

// Callers and selectors.
constexpr const char* kCallerSPAccess = "SP Access";
constexpr const char* kSelectorUnload = "Unload";
constexpr const char* kSelectorReload = "Reload";
constexpr const char* kCallerSPInterface = "SP Interface";
constexpr const char* kSelectorStartup = "Startup";
constexpr const char* kSelectorAbout = "About";
constexpr const char* kSelectorShutdown = "Shutdown";
constexpr const char* kCallerMenu = "AI Menu";
constexpr const char* kSelectorGo = "AI Go";
constexpr const char* kSelectorUpdate = "AI Update";
constexpr const char* kCallerTool = "AI Tool";
constexpr const char* kSelectorEditOptions = "AI Edit Options";
constexpr const char* kSelectorTrackCursor = "AI Track Cursor";
constexpr const char* kSelectorMouseDown = "AI Mouse Down";
constexpr const char* kSelectorMouseDrag = "AI Mouse Drag";
constexpr const char* kSelectorMouseUp = "AI Mouse Up";
constexpr const char* kSelectorSelect = "AI Select";
constexpr const char* kSelectorDeselect = "AI Deselect";
constexpr const char* kCallerNotifier = "AI Notifier";
constexpr const char* kSelectorNotify = "AI Notify";

}  // namespace iface
}  // namespace host

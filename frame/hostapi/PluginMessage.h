// The record the host passes with every call of the module's entry point.
#pragma once

#include "HostPlatform.h"

struct SPBasicSuite;

struct PluginMessage {
    ASInt32 hostReserved;         // the host's own; the module does not read it
    SPPluginRef selfRef;          // the module's own plug-in reference
    void* globals;                // the module's globals block, as the host holds it
    SPBasicSuite* basicSuite;     // the host's basic suite
    union {                       // read by caller:
        AIMenuItemHandle menuItem;   //   "AI Menu"
        AIToolHandle tool;           //   "AI Tool"
        AINotifierHandle notifier;   //   "AI Notifier"
    };
    AIRealPoint cursorPoint;      // "AI Tool" messages only: where the event happened
};

// Callers and selectors.
#define kSPAccessCaller "SP Access"
#define kSPAccessUnloadSelector "Unload"
#define kSPAccessReloadSelector "Reload"
#define kSPInterfaceCaller "SP Interface"
#define kSPInterfaceStartupSelector "Startup"
#define kSPInterfaceAboutSelector "About"
#define kSPInterfaceShutdownSelector "Shutdown"
#define kCallerAIMenu "AI Menu"
#define kSelectorAIGoMenuItem "AI Go"
#define kSelectorAIUpdateMenuItem "AI Update"
#define kCallerAITool "AI Tool"
#define kSelectorAIEditToolOptions "AI Edit Options"
#define kSelectorAITrackToolCursor "AI Track Cursor"
#define kSelectorAIToolMouseDown "AI Mouse Down"
#define kSelectorAIToolMouseDrag "AI Mouse Drag"
#define kSelectorAIToolMouseUp "AI Mouse Up"
#define kSelectorAISelectTool "AI Select"
#define kSelectorAIDeselectTool "AI Deselect"
#define kCallerAINotify "AI Notifier"
#define kSelectorAINotify "AI Notify"

// The entry point every module exports.
typedef ASErr(HOSTAPI* PluginMainProc)(const char* caller, const char* selector, void* message);

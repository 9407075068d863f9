// The module's state: the globals block the host keeps for it, and the pointer the module reaches it by.
#pragma once

#include <cstddef>

#include "HostApi.h"

// Kept by the host while the module's code is unloaded; every field belongs to the code that sets it.
struct PluginGlobals {
    AIMenuItemHandle aboutMenuItem;        // the "Pellistra..." item of the About menu
    AIToolHandle arrangeToolHandle;        // the Arrange Tool
    AIToolHandle lockToolHandle;           // the Lock Tool
    ASInt32 arrangeArmed;                  // 1 while the Arrange Tool holds a first pick
    AIArtHandle firstPickedArt;            // the Arrange Tool's first pick
    AINotifierHandle docChangedNotifier;   // our "AI Document Changed Notifier" subscription
};

// The globals block: null before startup, after shutdown and after a reload that handed back none.
extern PluginGlobals* gPluginGlobals;

#if defined(_WIN32) && defined(__i386__)
// The host's layout on 32-bit Windows.
static_assert(offsetof(PluginMessage, selfRef) == 4, "selfRef at byte 4");
static_assert(offsetof(PluginMessage, globals) == 8, "globals at byte 8");
static_assert(offsetof(PluginMessage, basicSuite) == 12, "basicSuite at byte 12");
static_assert(offsetof(PluginMessage, tool) == 16 && offsetof(PluginMessage, menuItem) == 16 &&
                  offsetof(PluginMessage, notifier) == 16,
              "the handle field at byte 16");
static_assert(offsetof(PluginMessage, cursorPoint) == 20 && sizeof(AIRealPoint) == 8, "cursorPoint at byte 20");
static_assert(sizeof(PluginGlobals) == 24, "six 4-byte fields");
static_assert(offsetof(PluginGlobals, aboutMenuItem) == 0 && offsetof(PluginGlobals, arrangeToolHandle) == 4 &&
                  offsetof(PluginGlobals, lockToolHandle) == 8 && offsetof(PluginGlobals, arrangeArmed) == 12 &&
                  offsetof(PluginGlobals, firstPickedArt) == 16 && offsetof(PluginGlobals, docChangedNotifier) == 20,
              "globals fields in order");
#endif

// "ADM Basic Suite" 2: string lists of the module, alerts and the screen.
#pragma once

#include "HostPlatform.h"

#define kADMBasicSuite "ADM Basic Suite"
#define kADMBasicSuiteVersion 2

struct ADMBasicSuite {
    // Entry `index` (from 1) of the module's string list `listID`, NUL-terminated; empty past the list's end.
    ASErr(HOSTAPI* GetIndexString)(SPPluginRef plugin, ASInt32 listID, ASInt32 index, char* buffer, ASInt32 capacity);
    // Shows a text to the user in an alert.
    ASErr(HOSTAPI* ErrorAlert)(const char* text);
    // The main screen's rectangle.
    ASErr(HOSTAPI* GetScreenDimensions)(ADMRect* rect);
};

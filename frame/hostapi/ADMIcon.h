// "ADM Icon Suite" 1: icons from the module's resources.
#pragma once

#include "HostPlatform.h"

#define kADMIconSuite "ADM Icon Suite"
#define kADMIconSuiteVersion 1

enum : ASInt32 { kUnknownIconType = 7 };  // the icon type the module treats as a failure

struct ADMIconSuite {
    // The icon resource numbered iconID + iconIndex of the module.
    ADMIconRef(HOSTAPI* GetFromResource)(SPPluginRef plugin, ASInt32 iconID, ASInt32 iconIndex);
    // The icon's type: a small number; kUnknownIconType when it could not be made.
    ASInt32(HOSTAPI* GetType)(ADMIconRef icon);
};

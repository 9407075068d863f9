// "AI Plugin Suite" 3: the module's options as the host keeps them.
#pragma once

#include "HostPlatform.h"

#define kAIPluginSuite "AI Plugin Suite"
#define kAIPluginSuiteVersion 3

enum : ASInt32 { kPluginWantsResultsAutoSelectedOption = 2 };  // the plug-in option bit the module sets

struct AIPluginSuite {
    // Reads the plug-in's option bits.
    ASErr(HOSTAPI* GetPluginOptions)(SPPluginRef plugin, ASInt32* options);
    // Writes the plug-in's option bits.
    ASErr(HOSTAPI* SetPluginOptions)(SPPluginRef plugin, ASInt32 options);
};

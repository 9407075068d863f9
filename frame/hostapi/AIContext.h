// "AI Context Suite" 4: the host's application context.
#pragma once

#include "HostPlatform.h"

#define kAIContextSuite "AI Context Suite"
#define kAIContextSuiteVersion 4

struct AIContextSuite {
    // Enters the application context on behalf of a plug-in.
    ASErr(HOSTAPI* PushAppContext)(SPPluginRef plugin, AIAppContextHandle* context);
    // Leaves a context entered before.
    ASErr(HOSTAPI* PopAppContext)(AIAppContextHandle context);
};

// "AI URL Suite" 1: the user's web browser.
#pragma once

#include "HostPlatform.h"

#define kAIURLSuite "AI URL Suite"
#define kAIURLSuiteVersion 1

struct AIURLSuite {
    // Non-zero when web pages can be opened.
    AIBoolean(HOSTAPI* IsBrowserAvailable)();
    // Opens a web address in the browser.
    ASErr(HOSTAPI* OpenURL)(const char* url);
};

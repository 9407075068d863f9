// "ADM Notifier Suite" 2: what a dialog item's notification is about.
#pragma once

#include "HostPlatform.h"

#define kADMNotifierSuite "ADM Notifier Suite"
#define kADMNotifierSuiteVersion 2
#define kADMUserChangedNotifier "ADM User Changed Notifier"

struct ADMNotifierSuite {
    // Non-zero when the notifier is of the named type.
    AIBoolean(HOSTAPI* IsNotifierType)(ADMNotifierRef notifier, const char* notifierType);
};

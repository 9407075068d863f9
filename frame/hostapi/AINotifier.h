// "AI Notifier Suite" 2: subscriptions to the host's notifications.
#pragma once

#include "HostPlatform.h"

#define kAINotifierSuite "AI Notifier Suite"
#define kAINotifierSuiteVersion 2
#define kAIDocumentChangedNotifier "AI Document Changed Notifier"

struct AINotifierSuite {
    // Subscribes the plug-in to a notification type under an owner name; the host writes the handle.
    ASErr(HOSTAPI* AddNotifier)(SPPluginRef plugin, const char* name, const char* type, AINotifierHandle* notifier);
};

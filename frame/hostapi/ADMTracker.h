// "ADM Tracker Suite" 2: the keyboard modifier state.
#pragma once

#include "HostPlatform.h"

#define kADMTrackerSuite "ADM Tracker Suite"
#define kADMTrackerSuiteVersion 2

enum : uint32_t { kADMPlacementModifierFlag = 0x20 };  // the placement modifier is held

struct ADMTrackerSuite {
    // The modifier flags; the module passes a null tracker for the current state.
    uint32_t(HOSTAPI* GetModifiers)(ADMTrackerRef tracker);
};

// "AI Hit Test Suite" 3: what lies under a point of the document.
#pragma once

#include "HostPlatform.h"

#define kAIHitTestSuite "AI Hit Test Suite"
#define kAIHitTestSuiteVersion 3

enum : ASInt32 { kAllHitRequest = 7 };  // hit request kind the tools use

struct AIHitTestSuite {
    // Hit-tests the point against the given art (null: all art); the host writes a hit record.
    ASErr(HOSTAPI* HitTest)(AIArtHandle art, AIRealPoint* point, ASInt32 option, AIHitRef* hit);
    // Non-zero when the record holds a hit.
    AIBoolean(HOSTAPI* IsHit)(AIHitRef hit);
    // The hit's group object: its outermost group below the layer, or the object itself.
    AIArtHandle(HOSTAPI* GetGroup)(AIHitRef hit);
};

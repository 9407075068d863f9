// "AI Art Suite" 13: art objects, their attributes, their place in the art tree and the paint order.
#pragma once

#include "HostPlatform.h"

#define kAIArtSuite "AI Art Suite"
#define kAIArtSuiteVersion 13

enum : ASInt32 { kArtSelected = 1, kArtLocked = 2 };   // user attribute masks
enum : ASInt16 { kPlaceAbove = 1, kPlaceBelow = 2 };  // placement codes for ReorderArt

struct AIArtSuite {
    // The layer that holds the object.
    ASErr(HOSTAPI* GetLayerOfArt)(AIArtHandle art, AILayerHandle* layer);
    // The object's user attribute bits under the mask.
    ASErr(HOSTAPI* GetArtUserAttr)(AIArtHandle art, ASInt32 whichAttr, ASInt32* attr);
    // Writes the object's user attribute bits under the mask.
    ASErr(HOSTAPI* SetArtUserAttr)(AIArtHandle art, ASInt32 whichAttr, ASInt32 attr);
    // Moves art in the paint order directly above (kPlaceAbove) or below (kPlaceBelow) the reference art.
    ASErr(HOSTAPI* ReorderArt)(AIArtHandle art, ASInt16 paintOrder, AIArtHandle reference);
    // The object's parent, or null.
    ASErr(HOSTAPI* GetArtParent)(AIArtHandle art, AIArtHandle* parent);
    // The object's first child, or null.
    ASErr(HOSTAPI* GetArtFirstChild)(AIArtHandle art, AIArtHandle* child);
    // The object's next sibling, or null.
    ASErr(HOSTAPI* GetArtSibling)(AIArtHandle art, AIArtHandle* sibling);
};

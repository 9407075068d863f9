// "AI Layer Suite" 11: the document's layers.
#pragma once

#include "HostPlatform.h"

#define kAILayerSuite "AI Layer Suite"
#define kAILayerSuiteVersion 11

struct AILayerSuite {
    // The layer after the given one: the first layer for null, null after the last.
    ASErr(HOSTAPI* GetNextLayer)(AILayerHandle layer, AILayerHandle* next);
    // Whether the layer can be edited (is not locked).
    ASErr(HOSTAPI* GetLayerEditable)(AILayerHandle layer, AIBoolean* editable);
    // Makes the layer editable (1) or locked (0).
    ASErr(HOSTAPI* SetLayerEditable)(AILayerHandle layer, AIBoolean editable);
    // Clears the selection of every object on the layer.
    ASErr(HOSTAPI* DeselectArtOnLayer)(AILayerHandle layer);
};

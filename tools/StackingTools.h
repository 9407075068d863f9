// The Arrange Tool and the Lock Tool: setup, shared helpers, cursors and clicks.
#pragma once

#include "HostApi.h"

// What lies under a tool message's point.
struct ArtPick {
    bool hit;            // the host reports a hit
    AIArtHandle art;     // the object to act on: the hit's outermost group below the layer
    AILayerHandle layer; // the layer that holds it
    bool layerEditable;  // the layer is not locked
};

// Setup and state.
ASErr AddStackingTools(PluginMessage* message);
ASErr AddDocChangedNotifier(PluginMessage* message);
void ResetToolState();
void CopyText256(char* destination, const char* source);

// Tool and notifier messages.
ASErr HandleEditOptions(PluginMessage* message);
ASErr TrackToolCursor(PluginMessage* message);
ASErr HandleMouseDown(PluginMessage* message);
ASErr HandleMouseDrag(PluginMessage* message);
ASErr HandleMouseUp(PluginMessage* message);
ASErr HandleToolSelect(PluginMessage* message);
ASErr HandleToolDeselect(PluginMessage* message);
ASErr HandleDocChanged(PluginMessage* message);

// Helpers shared by both tools.
ArtPick PickArtAt(PluginMessage* message);
void SelectArtTree(AIArtHandle root);
void DeselectAllArt();
bool ConfirmWithUser(const char* question);
bool OfferLayerUnlock(AILayerHandle layer);

// Cursors and the modifier that picks them.
bool PlacementModifierHeld();
void SetToolCursor(SPPluginRef plugin, uint16_t cursorID);

// Clicks.
void HandleArrangeClick(PluginMessage* message);
void HandleLockClick(PluginMessage* message);

// The Arrange Tool: the first click picks an object, the second re-stacks it directly above the clicked
// object, or directly below it while the placement modifier is held.
#include "Globals.h"
#include "PellistraResources.h"
#include "StackingTools.h"
#include "SuiteTable.h"

namespace {

const char kCrossLayerQuestion[] = "These art objects are from different layers. Do you wish to proceed?";

ASInt16 PlacementFor(bool below)
{
    return below ? kPlaceBelow : kPlaceAbove;
}

AILayerHandle LayerOf(AIArtHandle art)
{
    AILayerHandle layer = nullptr;
    sAIArt->GetLayerOfArt(art, &layer);
    return layer;
}

void Restack(AIArtHandle reference, bool below)
{
    sAIArt->ReorderArt(gPluginGlobals->firstPickedArt, PlacementFor(below), reference);
    gPluginGlobals->arrangeArmed = 0;
}

}  // namespace

ASErr HandleMouseDown(PluginMessage* message)
{
    if (message->tool == gPluginGlobals->arrangeToolHandle) {
        HandleArrangeClick(message);
    } else {
        HandleLockClick(message);
    }
    return kNoErr;
}

void HandleArrangeClick(PluginMessage* message)
{
    SPPluginRef plugin = message->selfRef;
    ArtPick pick = PickArtAt(message);
    if (!pick.hit) {
        ResetToolState();
        SetToolCursor(plugin, CURSOR_ARRANGE_IDLE);
        DeselectAllArt();
        return;
    }

    // On a locked layer the modifier is taken at the click, before the question can keep the user a while.
    bool modifierTaken = false;
    bool belowAtClick = false;
    if (!pick.layerEditable) {
        belowAtClick = PlacementModifierHeld();
        modifierTaken = true;
        if (!OfferLayerUnlock(pick.layer)) return;
    }

    if (gPluginGlobals->arrangeArmed == 0) {
        SelectArtTree(pick.art);
        gPluginGlobals->firstPickedArt = pick.art;
        gPluginGlobals->arrangeArmed = 1;
        SetToolCursor(plugin, CURSOR_ARRANGE_ABOVE_OBJECT);
        return;
    }
    if (pick.art == gPluginGlobals->firstPickedArt) return;

    AILayerHandle clickedLayer = LayerOf(pick.art);
    AILayerHandle pickedLayer = LayerOf(gPluginGlobals->firstPickedArt);
    if (clickedLayer == pickedLayer) {
        Restack(pick.art, PlacementModifierHeld());
        SetToolCursor(plugin, CURSOR_ARRANGE_PICK);
        return;
    }

    bool below = modifierTaken ? belowAtClick : PlacementModifierHeld();
    AIArtHandle confirmedPick = gPluginGlobals->firstPickedArt;
    if (ConfirmWithUser(kCrossLayerQuestion)) {
        // The host may call us while the question is open; a tool selection or a document change there puts the
        // tool back to Idle. Then the pick the user confirmed is gone, and so is the move.
        if (gPluginGlobals->arrangeArmed == 0 || gPluginGlobals->firstPickedArt != confirmedPick) return;
        Restack(pick.art, below);
        SetToolCursor(plugin, CURSOR_ARRANGE_IDLE);
    } else {
        ResetToolState();
        SetToolCursor(plugin, CURSOR_ARRANGE_IDLE);
        DeselectAllArt();
    }
}

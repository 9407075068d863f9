// Picking the object under a point, selecting an object's tree, clearing the selection, asking the user.
#include "Globals.h"
#include "StackingTools.h"
#include "SuiteTable.h"

namespace {

const char kUnlockLayerQuestion[] = "Layer is locked. Do you want to unlock it?";

}  // namespace

ArtPick PickArtAt(PluginMessage* message)
{
    ArtPick pick = {false, nullptr, nullptr, false};
    AIHitRef hit = nullptr;
    sAIHitTest->HitTest(nullptr, &message->cursorPoint, kAllHitRequest, &hit);
    // A hit test that produced no record hit nothing.
    if (hit == nullptr || !sAIHitTest->IsHit(hit)) return pick;

    AIArtHandle art = sAIHitTest->GetGroup(hit);
    // A hit without an object to act on is treated as nothing under the point.
    if (art == nullptr) return pick;
    pick.hit = true;
    pick.art = art;

    AILayerHandle layer = nullptr;
    sAIArt->GetLayerOfArt(art, &layer);
    pick.layer = layer;
    if (layer != nullptr) {
        AIBoolean editable = 0;
        sAILayer->GetLayerEditable(layer, &editable);
        pick.layerEditable = editable != 0;
    }
    return pick;
}

// Pre-order walk below root without recursion or allocation: one current object, the one before it,
// and whether the walk is climbing back up.
void SelectArtTree(AIArtHandle root)
{
    sAIArt->SetArtUserAttr(root, kArtSelected, kArtSelected);
    AIArtHandle current = nullptr;
    sAIArt->GetArtFirstChild(root, &current);
    if (current == nullptr) return;

    AIArtHandle previous = nullptr;
    bool ascending = false;
    while (current != nullptr && current != root) {
        if (ascending) {
            previous = current;
            current = nullptr;
            sAIArt->GetArtSibling(previous, &current);
            if (current != nullptr) {
                ascending = false;
            } else {
                sAIArt->GetArtParent(previous, &current);
            }
        } else {
            sAIArt->SetArtUserAttr(current, kArtSelected, kArtSelected);
            previous = current;
            current = nullptr;
            sAIArt->GetArtFirstChild(previous, &current);
            if (current != nullptr) continue;
            sAIArt->GetArtSibling(previous, &current);
            if (current != nullptr) continue;
            sAIArt->GetArtParent(previous, &current);
            ascending = true;
        }
    }
}

void DeselectAllArt()
{
    AILayerHandle layer = nullptr;
    sAILayer->GetNextLayer(nullptr, &layer);
    while (layer != nullptr) {
        sAILayer->DeselectArtOnLayer(layer);
        AILayerHandle next = nullptr;
        sAILayer->GetNextLayer(layer, &next);
        layer = next;
    }
}

bool ConfirmWithUser(const char* question)
{
    try {
        ai::UnicodeString text(question);
        return sAIUser8->YesNoAlert(text, 1, nullptr) != 0;
    } catch (const ai::Error&) {
        // A question that cannot be put is not agreed to.
        return false;
    }
}

bool OfferLayerUnlock(AILayerHandle layer)
{
    // No layer to unlock (the host could not tell which): nothing to offer.
    if (layer == nullptr) return false;
    if (!ConfirmWithUser(kUnlockLayerQuestion)) return false;
    sAILayer->SetLayerEditable(layer, 1);
    return true;
}

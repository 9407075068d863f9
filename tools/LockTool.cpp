// The Lock Tool: a click toggles the clicked object's lock.
#include "Globals.h"
#include "PellistraResources.h"
#include "StackingTools.h"
#include "SuiteTable.h"

namespace {

bool IsLocked(AIArtHandle art)
{
    ASInt32 locked = 0;
    sAIArt->GetArtUserAttr(art, kArtLocked, &locked);
    return locked == kArtLocked;
}

void UnlockAndSelect(SPPluginRef plugin, AIArtHandle art)
{
    sAIArt->SetArtUserAttr(art, kArtLocked, 0);
    SetToolCursor(plugin, CURSOR_LOCK_LOCK);
    SelectArtTree(art);
}

}  // namespace

void HandleLockClick(PluginMessage* message)
{
    SPPluginRef plugin = message->selfRef;
    ArtPick pick = PickArtAt(message);
    if (!pick.hit) {
        SetToolCursor(plugin, CURSOR_LOCK_NONE);
        DeselectAllArt();
        return;
    }
    if (pick.layerEditable) {
        if (IsLocked(pick.art)) {
            UnlockAndSelect(plugin, pick.art);
        } else {
            sAIArt->SetArtUserAttr(pick.art, kArtLocked, kArtLocked);
            SetToolCursor(plugin, CURSOR_LOCK_UNLOCK);
            DeselectAllArt();
        }
        return;
    }
    // On a locked layer: after a yes only a locked object changes; an unlocked one is left as it is.
    if (!OfferLayerUnlock(pick.layer)) return;
    if (IsLocked(pick.art)) UnlockAndSelect(plugin, pick.art);
}

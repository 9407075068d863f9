// The cursor that tells what a click would do, chosen on every mouse move.
#include "Globals.h"
#include "PellistraResources.h"
#include "StackingTools.h"
#include "SuiteTable.h"

namespace {

// Only the first two questions of a pick: whether anything lies under the point.
bool AnythingAt(PluginMessage* message)
{
    AIHitRef hit = nullptr;
    sAIHitTest->HitTest(nullptr, &message->cursorPoint, kAllHitRequest, &hit);
    return hit != nullptr && sAIHitTest->IsHit(hit) != 0;
}

uint16_t ArrangeCursor(PluginMessage* message)
{
    bool over = AnythingAt(message);
    if (gPluginGlobals->arrangeArmed == 0) return over ? CURSOR_ARRANGE_PICK : CURSOR_ARRANGE_IDLE;
    bool below = PlacementModifierHeld();
    if (over) return below ? CURSOR_ARRANGE_BELOW_OBJECT : CURSOR_ARRANGE_ABOVE_OBJECT;
    return below ? CURSOR_ARRANGE_ARMED_BELOW : CURSOR_ARRANGE_ARMED_ABOVE;
}

uint16_t LockCursor(PluginMessage* message)
{
    ArtPick pick = PickArtAt(message);
    if (!pick.hit) return CURSOR_LOCK_NONE;
    if (!pick.layerEditable) return CURSOR_LOCK_UNLOCK;
    ASInt32 locked = 0;
    sAIArt->GetArtUserAttr(pick.art, kArtLocked, &locked);
    return locked == kArtLocked ? CURSOR_LOCK_UNLOCK : CURSOR_LOCK_LOCK;
}

}  // namespace

bool PlacementModifierHeld()
{
    return (sADMTracker->GetModifiers(nullptr) & kADMPlacementModifierFlag) != 0;
}

ASErr TrackToolCursor(PluginMessage* message)
{
    uint16_t cursor = message->tool == gPluginGlobals->arrangeToolHandle ? ArrangeCursor(message) : LockCursor(message);
    SetToolCursor(message->selfRef, cursor);
    return kNoErr;
}

void SetToolCursor(SPPluginRef plugin, uint16_t cursorID)
{
    SPAccessRef access = nullptr;
    if (sSPAccess->GetPluginAccess(plugin, &access) != kNoErr) return;
    SPPlatformAccessInfo info = {nullptr, nullptr};
    if (sSPAccess->GetAccessInfo(access, &info) != kNoErr) return;
    // Cursors loaded from a module are shared and owned by the system: never destroyed, never cached.
    HCURSOR cursor = LoadCursorA(static_cast<HINSTANCE>(info.instance), MAKEINTRESOURCEA(cursorID));
    if (cursor != nullptr) SetCursor(cursor);
}

// The About box (from the About menu) and the plug-in About dialog (the host's About request).
#include "About.h"
#include "PellistraResources.h"
#include "SuiteTable.h"

const char kMakerWebAddress[] = "https://www.calvenard.com/";

namespace {

const char kAboutBoxName[] = "CalvenardAbout";
const char kAboutBoxTitle[] = "About Pellistra";
const char kPluginAboutDialogName[] = "About Dialog";
// The first two IDs are looked up in the ABOUT_BOX_DIALOG_ID dialog and the third in
// PLUGIN_ABOUT_DIALOG_ID, so they have to agree with those resources.
const ASInt32 kOkItem = 7, kWebsiteItem = 9, kPluginAboutOkItem = 1;
const ASInt32 kButtonWidth = 60, kButtonHeight = 20;
// Left, top, right, bottom. 123 - 63 is 60 and 135 - 115 is 20, the same as kButtonWidth and
// kButtonHeight; SetUpButton applies both, so change them together.
const ADMRect kOkBounds = {63, 115, 123, 135};
const ADMRect kWebsiteBounds = {127, 115, 187, 135};
// The box is 259 x 179 with its centre 6 pixels above the screen's.
const ASInt32 kHalfWidth = 259 / 2, kHalfHeight = 179 / 2, kRaise = 6;

// Gates the two About box buttons: for any other notifier type their procs stop after the default
// handling.
bool IsUserChange(ADMNotifierRef notifier)
{
    return sADMNotifier->IsNotifierType(notifier, kADMUserChangedNotifier) != 0;
}

void SetUpButton(ADMDialogRef dialog, ASInt32 itemID, bool isDefault, ADMItemNotifyProc notify, const ADMRect& bounds)
{
    ADMItemRef item = sADMDialog->GetItem(dialog, itemID);
    // Set from the ID alone, so it comes before the null test and does not depend on the item.
    if (isDefault) sADMDialog->SetDefaultItemID(dialog, itemID);
    if (item == nullptr) return;  // the host could not give us the item: nothing to set up on it
    sADMItem->SetNotifyProc(item, notify);
    sADMItem->SetSize(item, kButtonWidth, kButtonHeight);
    sADMItem->SetBoundsRect(item, &bounds);
}

}  // namespace

ASInt32 ShowAboutBox(SPPluginRef plugin)
{
    return sADMDialog->Modal(plugin, kAboutBoxName, ABOUT_BOX_DIALOG_ID, 0, InitAboutBox, nullptr, 0);
}

ASErr HOSTAPI InitAboutBox(ADMDialogRef dialog)
{
    AIAppContextHandle context = nullptr;
    SPPluginRef plugin = sADMDialog->GetPluginRef(dialog);
    // A failed push does not stop the set-up; it just leaves entered false. Keep early returns out
    // of the code from here to the pop, or an entered context would stay pushed.
    bool entered = plugin != nullptr && sAIContext->PushAppContext(plugin, &context) == kNoErr;

    sADMDialog->SetDestroyProc(dialog, AboutBoxDestroyProc);
    sADMDialog->SetText(dialog, kAboutBoxTitle);
    SetUpButton(dialog, kOkItem, true, AboutOkNotify, kOkBounds);
    SetUpButton(dialog, kWebsiteItem, false, AboutWebsiteNotify, kWebsiteBounds);

    ADMRect screen = {0, 0, 0, 0};
    sADMBasic->GetScreenDimensions(&screen);
    ASInt32 cx = screen.right / 2;
    ASInt32 cy = screen.bottom / 2 - kRaise;
    // The halves are whole numbers, 129 and 89. A 1920 x 1080 screen gives cx 960 and cy 540 - 6 =
    // 534, so the bounds are {831, 445, 1089, 623}.
    ADMRect bounds = {cx - kHalfWidth, cy - kHalfHeight, cx + kHalfWidth, cy + kHalfHeight};
    sADMDialog->SetBoundsRect(dialog, &bounds);

    // Leave only a context we actually entered.
    if (entered) sAIContext->PopAppContext(context);
    return kNoErr;
}

// Has nothing to free, since InitAboutBox allocates nothing for the dialog.
void HOSTAPI AboutBoxDestroyProc(ADMDialogRef) {}

void HOSTAPI AboutOkNotify(ADMItemRef item, ADMNotifierRef notifier)
{
    // Comes before the type test so that every notifier gets the default handling, and before
    // EndModal so that the item is not used once the dialog has been told to close.
    sADMItem->DefaultNotify(item, notifier);
    if (!IsUserChange(notifier)) return;
    ADMDialogRef dialog = sADMItem->GetDialog(item);
    if (dialog != nullptr) sADMDialog->EndModal(dialog, 0, 1);
}

void HOSTAPI AboutWebsiteNotify(ADMItemRef item, ADMNotifierRef notifier)
{
    sADMItem->DefaultNotify(item, notifier);
    // Without a browser the click does nothing and shows no message. The box is not ended here,
    // unlike in AboutOkNotify.
    if (IsUserChange(notifier) && sAIURL->IsBrowserAvailable()) sAIURL->OpenURL(kMakerWebAddress);
}

ASInt32 ShowPluginAboutDialog(PluginMessage* message)
{
    return sADMDialog->Modal(message->selfRef, kPluginAboutDialogName, PLUGIN_ABOUT_DIALOG_ID, 0,
                             InitPluginAboutDialog, nullptr, 0);
}

ASErr HOSTAPI InitPluginAboutDialog(ADMDialogRef dialog)
{
    ADMItemRef ok = sADMDialog->GetItem(dialog, kPluginAboutOkItem);
    if (ok != nullptr) sADMItem->SetNotifyProc(ok, PluginAboutOkNotify);
    return kNoErr;
}

// Adds nothing to the default handling and makes no EndModal call of its own.
void HOSTAPI PluginAboutOkNotify(ADMItemRef item, ADMNotifierRef notifier)
{
    sADMItem->DefaultNotify(item, notifier);
}

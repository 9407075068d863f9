// Adding the two tools and the document-changed notifier, and the Arrange Tool's two-click state.
#include <cstddef>

#include "Globals.h"
#include "PellistraResources.h"
#include "StackingTools.h"
#include "SuiteTable.h"

namespace {

const ASErr kIconNotRecognisedErr = HOST_FOURCC('!', 'i', 'c', 'o');
const char kNotifierOwnerName[] = "PellistraToolPLGName";

// The buffer must hold at least 256 bytes, since that size is passed to the lookup and the last
// byte is written regardless of text length.
void FetchToolString(SPPluginRef plugin, ASInt32 index, char* buffer)
{
    // The lookup's result is not checked, so the buffer starts out as an empty string in case
    // nothing gets written.
    buffer[0] = '\0';
    sADMBasic->GetIndexString(plugin, TOOL_STRINGS_LIST_ID, index, buffer, 256);
    buffer[255] = '\0';
}

// Puts the tool icon into the record; false when the host cannot make it out.
bool FetchToolIcon(SPPluginRef plugin, ASInt32 index, AddToolRecord& record)
{
    record.icon = sADMIcon->GetFromResource(plugin, TOOL_ICONS_BASE_ID, index);
    return sADMIcon->GetType(record.icon) != kUnknownIconType;
}

}  // namespace

// At most 255 characters and the terminating zero, whatever the length of the source.
void CopyText256(char* destination, const char* source)
{
    size_t n = 0;
    while (n < 255 && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
}

ASErr AddStackingTools(PluginMessage* message)
{
    SPPluginRef plugin = message->selfRef;
    char title[256];
    char tooltip[256];
    char arrangeTitle[256];
    AddToolRecord record;
    // The record points at these local buffers, so refilling them for the Lock Tool changes the
    // record without setting the pointers again.
    record.title = title;
    record.tooltip = tooltip;
    record.helpID = kNoHelpID;

    FetchToolString(plugin, ARRANGE_TOOL_TITLE_INDEX, title);
    FetchToolString(plugin, ARRANGE_TOOL_TOOLTIP_INDEX, tooltip);
    if (!FetchToolIcon(plugin, ARRANGE_TOOL_ICON_INDEX, record)) return kIconNotRecognisedErr;
    record.group = kNoTool;
    record.toolset = kNoTool;
    ASErr error = sAITool->AddTool(plugin, title, &record, kToolWantsToTrackCursorOption,
                                   &gPluginGlobals->arrangeToolHandle);
    if (error) return error;
    // The title buffer is about to be overwritten, but the Arrange Tool's name is still needed to
    // look up its group number.
    CopyText256(arrangeTitle, title);

    FetchToolString(plugin, LOCK_TOOL_TITLE_INDEX, title);
    FetchToolString(plugin, LOCK_TOOL_TOOLTIP_INDEX, tooltip);
    if (!FetchToolIcon(plugin, LOCK_TOOL_ICON_INDEX, record)) return kIconNotRecognisedErr;
    // The Lock Tool joins the Arrange Tool's group in a toolset of its own.
    sAITool->GetToolNumberFromName(arrangeTitle, &record.group);
    record.toolset = kNoTool;
    return sAITool->AddTool(plugin, title, &record, kToolWantsToTrackCursorOption, &gPluginGlobals->lockToolHandle);
}

ASErr AddDocChangedNotifier(PluginMessage* message)
{
    // The stored handle is what HandleDocChanged compares against to recognise this notifier.
    return sAINotifier->AddNotifier(message->selfRef, kNotifierOwnerName, kAIDocumentChangedNotifier,
                                    &gPluginGlobals->docChangedNotifier);
}

void ResetToolState()
{
    // Handle and flag are cleared together, so a later click cannot pair with art picked before a
    // tool switch or document change.
    gPluginGlobals->firstPickedArt = nullptr;
    gPluginGlobals->arrangeArmed = 0;
}

ASErr HandleEditOptions(PluginMessage*)
{
    return kNoErr;
}

ASErr HandleMouseDrag(PluginMessage*)
{
    return kNoErr;
}

ASErr HandleMouseUp(PluginMessage*)
{
    return kNoErr;
}

ASErr HandleToolSelect(PluginMessage*)
{
    ResetToolState();
    return kNoErr;
}

ASErr HandleToolDeselect(PluginMessage*)
{
    ResetToolState();
    return kNoErr;
}

ASErr HandleDocChanged(PluginMessage* message)
{
    // Messages from other notifiers leave a half-finished arrange untouched.
    if (message->notifier == gPluginGlobals->docChangedNotifier) ResetToolState();
    return kNoErr;
}

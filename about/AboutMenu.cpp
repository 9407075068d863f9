// "Pellistra..." in the maker's "About Calvenard Plug-ins" submenu of the host's About menu.
#include <cstring>

#include "About.h"
#include "Globals.h"

namespace {

// The lookup key, compared exactly by FindMenuGroup; the title below is just what the user sees.
// Plug-ins that use the same key share one submenu, so changing it would give this one a submenu
// of its own.
const char kMakerGroupName[] = "CalvenardAboutPluginsGroupName";
const char kMakerGroupTitle[] = "About Calvenard Plug-ins";
const char kAboutItemText[] = "Pellistra...";
const ASInt32 kSubMenuGroupOptions = 1;

}  // namespace

SDKAboutPluginsHelper::SDKAboutPluginsHelper() : menuSuite(nullptr) {}

// Nothing to release here: AddAboutGroupItem clears menuSuite on each way out.
SDKAboutPluginsHelper::~SDKAboutPluginsHelper() {}

// Works in three steps: acquire the suite, make the submenu if FindMenuGroup does not find it,
// then add the item to it. The first error skips the remaining steps and is returned after the
// suite has been released.
ASErr SDKAboutPluginsHelper::AddAboutGroupItem(PluginMessage* message, const char* groupName,
                                               const ai::UnicodeString& groupTitle, const char* itemText,
                                               AIMenuItemHandle* outItem)
{
    ASErr result = kNoErr;
    if (menuSuite == nullptr) {
        const void* suite = nullptr;
        result = message->basicSuite->AcquireSuite(kAIMenuSuite, kAIMenuSuiteVersion, &suite);
        // Stays null after a failed acquisition, which skips both blocks below and leaves nothing
        // to release at the end.
        menuSuite = result == kNoErr ? static_cast<AIMenuSuite*>(const_cast<void*>(suite)) : nullptr;
    }
    try {
        if (result == kNoErr && menuSuite != nullptr) {
            AIBoolean found = 0;
            result = FindMenuGroup(groupName, found);
            if (result == kNoErr && !found) {
                // A new submenu takes two calls: an ordinary item with the title goes into the
                // About group, then a group named groupName is attached to that item.
                AIPlatformAddMenuItemDataUS groupItem = {kAboutMenuGroup, groupTitle};
                AIMenuItemHandle groupMenuItem = nullptr;
                result = menuSuite->AddMenuItem(message->selfRef, nullptr, &groupItem, 0, &groupMenuItem);
                if (result == kNoErr) {
                    AIMenuGroup group = nullptr;
                    result = menuSuite->AddMenuGroupAsSubMenu(groupName, kSubMenuGroupOptions, groupMenuItem, &group);
                }
            }
        }
        if (result == kNoErr && menuSuite != nullptr) {
            // Names its group by text, so the same code serves a submenu found by the search and
            // one created just above.
            AIPlatformAddMenuItemDataUS item = {groupName, ai::UnicodeString(itemText)};
            AIMenuItemHandle newItem = nullptr;
            result = menuSuite->AddMenuItem(message->selfRef, nullptr, &item, 0, &newItem);
            // Written on success alone, so after an error the caller's handle keeps its earlier
            // value.
            if (result == kNoErr) *outItem = newItem;
        }
    } catch (...) {
        // The menu suite reference is ours: give it back on the way out, whatever happened.
        message->basicSuite->ReleaseSuite(kAIMenuSuite, kAIMenuSuiteVersion);
        menuSuite = nullptr;
        // AddAboutMenuItem does not catch this either, so its callers see the exception and not an
        // error code.
        throw;
    }
    if (menuSuite != nullptr) {
        message->basicSuite->ReleaseSuite(kAIMenuSuite, kAIMenuSuiteVersion);
        menuSuite = nullptr;
    }
    return result;
}

// Needs menuSuite to be set, which holds just while AddAboutGroupItem is running. Read found only
// when the result is kNoErr: an error ends the scan early, and taking it for "not found" could add
// a second submenu.
ASErr SDKAboutPluginsHelper::FindMenuGroup(const char* groupName, AIBoolean& found)
{
    found = 0;
    ASInt32 count = 0;
    ASErr result = menuSuite->CountMenuGroups(&count);
    if (result != kNoErr) return result;
    for (ASInt32 index = 0; index < count; ++index) {
        AIMenuGroup group = nullptr;
        result = menuSuite->GetNthMenuGroup(index, &group);
        if (result != kNoErr) return result;
        const char* name = nullptr;
        result = menuSuite->GetMenuGroupName(group, &name);
        if (result != kNoErr) return result;
        // A group without a name is passed over, as strcmp must not be given null.
        if (name != nullptr && std::strcmp(name, groupName) == 0) {
            found = 1;
            break;
        }
    }
    return result;
}

ASErr AddAboutMenuItem(PluginMessage* message)
{
    SDKAboutPluginsHelper helper;
    ai::UnicodeString groupTitle(kMakerGroupTitle);
    return helper.AddAboutGroupItem(message, kMakerGroupName, groupTitle, kAboutItemText,
                                    &gPluginGlobals->aboutMenuItem);
}

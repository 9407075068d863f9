// "AI Menu Suite" 8: items and groups of the host's menus.
#pragma once

#include "AIUnicodeString.h"
#include "HostPlatform.h"

#define kAIMenuSuite "AI Menu Suite"
#define kAIMenuSuiteVersion 8
#define kAboutMenuGroup "About"

// Describes a new menu item; lives for the one call that receives it.
struct AIPlatformAddMenuItemDataUS {
    const char* groupName;       // the group that receives the item
    ai::UnicodeString itemText;  // the text shown for the item
};

struct AIMenuSuite {
    // Adds an item to a group; the host writes the item's handle.
    ASErr(HOSTAPI* AddMenuItem)(SPPluginRef plugin, const char* name, AIPlatformAddMenuItemDataUS* data,
                                ASInt32 options, AIMenuItemHandle* item);
    // Hangs a new group of that name under an item, as its submenu.
    ASErr(HOSTAPI* AddMenuGroupAsSubMenu)(const char* name, ASInt32 options, AIMenuItemHandle item, AIMenuGroup* group);
    // The number of menu groups the host knows, all menus together.
    ASErr(HOSTAPI* CountMenuGroups)(ASInt32* count);
    // The menu group at an index from 0.
    ASErr(HOSTAPI* GetNthMenuGroup)(ASInt32 index, AIMenuGroup* group);
    // A group's name: NUL-terminated text owned by the host.
    ASErr(HOSTAPI* GetMenuGroupName)(AIMenuGroup group, const char** name);
};

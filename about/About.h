// The About menu item in the maker's submenu, the About box and the plug-in About dialog.
#pragma once

#include "HostApi.h"

// Finds or creates a maker's group under the host's About menu and adds an item to it. Takes its own
// reference to the menu suite and gives it back before it returns.
class SDKAboutPluginsHelper {
public:
    SDKAboutPluginsHelper();
    virtual ~SDKAboutPluginsHelper();

    ASErr AddAboutGroupItem(PluginMessage* message, const char* groupName, const ai::UnicodeString& groupTitle,
                            const char* itemText, AIMenuItemHandle* outItem);
    ASErr FindMenuGroup(const char* groupName, AIBoolean& found);

private:
    AIMenuSuite* menuSuite;
};

ASErr AddAboutMenuItem(PluginMessage* message);

// The maker's web site, opened by the About box's Website button.
extern const char kMakerWebAddress[];

ASInt32 ShowAboutBox(SPPluginRef plugin);
ASErr HOSTAPI InitAboutBox(ADMDialogRef dialog);
void HOSTAPI AboutBoxDestroyProc(ADMDialogRef dialog);
void HOSTAPI AboutOkNotify(ADMItemRef item, ADMNotifierRef notifier);
void HOSTAPI AboutWebsiteNotify(ADMItemRef item, ADMNotifierRef notifier);

ASInt32 ShowPluginAboutDialog(PluginMessage* message);
ASErr HOSTAPI InitPluginAboutDialog(ADMDialogRef dialog);
void HOSTAPI PluginAboutOkNotify(ADMItemRef item, ADMNotifierRef notifier);

// The host's own declaration of the suites it serves: names, versions, operations in table order, and the
// values the interface gives them. See iface/Types.h for why this is the host's own.
#pragma once

#include "iface/Types.h"

namespace host {
namespace iface {

// A suite as the module asks for it.
struct SuiteId {
    const char* name;
    ASInt32 version;
};

// ---- The basic suite, passed in every message ----

struct SPBasicSuite {
    ASErr (*AcquireSuite)(const char* name, ASInt32 version, const void** suite);
    ASErr (*ReleaseSuite)(const char* name, ASInt32 version);
    AIBoolean (*IsEqual)(const char* token1, const char* token2);  // non-zero when the two texts are equal
    ASErr (*AllocateBlock)(size_t size, void** block);
    ASErr (*FreeBlock)(void* block);
};

// ---- Suites of the application ----

constexpr SuiteId kSuiteSPAccess{"SP Access Suite", 3};
struct SPPlatformAccessInfo {
    void* instance;  // first field: the module's instance handle
    void* resourceAccess;
};
struct SPAccessSuite {
    ASErr (*GetPluginAccess)(SPPluginRef plugin, SPAccessRef* access);
    ASErr (*GetAccessInfo)(SPAccessRef access, SPPlatformAccessInfo* info);
};

constexpr SuiteId kSuitePlugin{"AI Plugin Suite", 3};
constexpr ASInt32 kPluginOptionAutoSelect = 2;  // the plug-in option bit the module adds at startup
struct AIPluginSuite {
    ASErr (*GetPluginOptions)(SPPluginRef plugin, ASInt32* options);
    ASErr (*SetPluginOptions)(SPPluginRef plugin, ASInt32 options);
};

constexpr SuiteId kSuiteTool{"AI Tool Suite", 10};
constexpr ASInt16 kToolNumberNone = -2;          // as group or toolset: open a new one
constexpr ASInt32 kToolOptionTrackCursor = 1;    // the tool receives "AI Track Cursor" messages
struct AddToolRecord {
    char* title;
    char* tooltip;
    ASInt32 helpID;
    ADMIconRef icon;
    ASInt16 group;    // tool number of a tool whose group the new tool joins, or kToolNumberNone
    ASInt16 toolset;  // tool number of a tool whose toolset the new tool joins, or kToolNumberNone
};
struct AIToolSuite {
    ASErr (*AddTool)(SPPluginRef plugin, const char* name, AddToolRecord* data, ASInt32 options, AIToolHandle* tool);
    ASErr (*GetToolNumberFromName)(const char* name, ASInt16* number);
};

constexpr SuiteId kSuiteNotifier{"AI Notifier Suite", 2};
constexpr const char* kDocumentChangedNotification = "AI Document Changed Notifier";
struct AINotifierSuite {
    ASErr (*AddNotifier)(SPPluginRef plugin, const char* owner, const char* type, AINotifierHandle* notifier);
};

// The host string value: the SDK's string object, which holds the host's string reference as its one field.
// The module hands it over by reference (questions) or inside a record (menu items).
struct UnicodeStringValue {
    AIUnicodeStringRef ref;
};

constexpr SuiteId kSuiteMenu{"AI Menu Suite", 8};
constexpr const char* kAboutMenuGroupName = "About";  // the host's About menu
struct AddMenuItemRecord {
    const char* groupName;
    UnicodeStringValue itemText;
};
struct AIMenuSuite {
    ASErr (*AddMenuItem)(SPPluginRef plugin, const char* name, AddMenuItemRecord* data, ASInt32 options,
                         AIMenuItemHandle* item);
    ASErr (*AddMenuGroupAsSubMenu)(const char* name, ASInt32 options, AIMenuItemHandle item, AIMenuGroup* group);
    ASErr (*CountMenuGroups)(ASInt32* count);
    ASErr (*GetNthMenuGroup)(ASInt32 index, AIMenuGroup* group);
    ASErr (*GetMenuGroupName)(AIMenuGroup group, const char** name);
};

constexpr SuiteId kSuiteHitTest{"AI Hit Test Suite", 3};
constexpr ASInt32 kHitRequestAll = 7;  // the one hit request kind of the interface
struct AIHitTestSuite {
    ASErr (*HitTest)(AIArtHandle art, AIRealPoint* point, ASInt32 request, AIHitRef* hit);
    AIBoolean (*IsHit)(AIHitRef hit);
    AIArtHandle (*GetGroup)(AIHitRef hit);
};

constexpr SuiteId kSuiteArt{"AI Art Suite", 13};
constexpr ASInt32 kUserAttrSelected = 1;  // user attribute masks
constexpr ASInt32 kUserAttrLocked = 2;
constexpr ASInt16 kPlacementAbove = 1;    // re-stack placement codes
constexpr ASInt16 kPlacementBelow = 2;
struct AIArtSuite {
    ASErr (*GetLayerOfArt)(AIArtHandle art, AILayerHandle* layer);
    ASErr (*GetArtUserAttr)(AIArtHandle art, ASInt32 mask, ASInt32* attr);
    ASErr (*SetArtUserAttr)(AIArtHandle art, ASInt32 mask, ASInt32 attr);
    ASErr (*ReorderArt)(AIArtHandle art, ASInt16 placement, AIArtHandle reference);
    ASErr (*GetArtParent)(AIArtHandle art, AIArtHandle* parent);
    ASErr (*GetArtFirstChild)(AIArtHandle art, AIArtHandle* child);
    ASErr (*GetArtSibling)(AIArtHandle art, AIArtHandle* sibling);
};

constexpr SuiteId kSuiteLayer{"AI Layer Suite", 11};
struct AILayerSuite {
    ASErr (*GetNextLayer)(AILayerHandle layer, AILayerHandle* next);
    ASErr (*GetLayerEditable)(AILayerHandle layer, AIBoolean* editable);
    ASErr (*SetLayerEditable)(AILayerHandle layer, AIBoolean editable);
    ASErr (*DeselectArtOnLayer)(AILayerHandle layer);
};

constexpr SuiteId kSuiteUser6{"AI User Suite", 6};
struct AIUserSuite6 {
    // Length-prefixed texts: one length byte, then that many characters.
    ASErr (*RealToLengthPrefixed)(AIReal value, ASInt16 precision, unsigned char* text);
    ASErr (*LengthPrefixedToReal)(const unsigned char* text, AIReal* value);
};

constexpr SuiteId kSuiteUser8{"AI User Suite", 8};
struct AIUserSuite8 {
    AIBoolean (*YesNoAlert)(const UnicodeStringValue* question, AIBoolean yesIsDefault, const char* helpTopic);
};

constexpr SuiteId kSuiteContext{"AI Context Suite", 4};
struct AIContextSuite {
    ASErr (*PushAppContext)(SPPluginRef plugin, AIAppContextHandle* context);
    ASErr (*PopAppContext)(AIAppContextHandle context);
};

constexpr SuiteId kSuiteURL{"AI URL Suite", 1};
struct AIURLSuite {
    AIBoolean (*IsBrowserAvailable)();
    ASErr (*OpenURL)(const char* url);
};

constexpr SuiteId kSuiteUnicodeString{"AI Unicode String Suite", 6};
constexpr ASInt32 kEncodingPlatform = 0;  // the one encoding of 8-bit texts the interface uses
struct AIUnicodeStringSuite {
    ASErr (*Initialize)(AIUnicodeStringRef* string, const char* text, ASInt32 length, ASInt32 encoding);
    ASErr (*Copy)(AIUnicodeStringRef source, AIUnicodeStringRef* copy);
    ASErr (*Dispose)(AIUnicodeStringRef string);
};

// ---- The dialog manager ----

using ADMDialogInitProc = ASErr (*)(ADMDialogRef dialog);
using ADMDialogDestroyProc = void (*)(ADMDialogRef dialog);
using ADMItemNotifyProc = void (*)(ADMItemRef item, ADMNotifierRef notifier);

constexpr SuiteId kSuiteADMBasic{"ADM Basic Suite", 2};
struct ADMBasicSuite {
    ASErr (*GetIndexString)(SPPluginRef plugin, ASInt32 listID, ASInt32 index, char* buffer, ASInt32 capacity);
    ASErr (*ErrorAlert)(const char* text);
    ASErr (*GetScreenDimensions)(ADMRect* rect);
};

constexpr SuiteId kSuiteADMDialog{"ADM Dialog Suite", 10};
struct ADMDialogSuite {
    ASInt32 (*Modal)(SPPluginRef plugin, const char* name, ASInt32 dialogID, ASInt32 style, ADMDialogInitProc init,
                     ADMUserData data, ASInt32 options);
    ADMItemRef (*GetItem)(ADMDialogRef dialog, ASInt32 itemID);
    ADMUserData (*GetUserData)(ADMDialogRef dialog);
    SPPluginRef (*GetPluginRef)(ADMDialogRef dialog);
    ASErr (*SetDestroyProc)(ADMDialogRef dialog, ADMDialogDestroyProc proc);
    ASErr (*SetText)(ADMDialogRef dialog, const char* text);
    ASErr (*SetDefaultItemID)(ADMDialogRef dialog, ASInt32 itemID);
    ASErr (*SetBoundsRect)(ADMDialogRef dialog, const ADMRect* rect);
    ASErr (*EndModal)(ADMDialogRef dialog, ASInt32 modalResult, AIBoolean cancelling);
};

constexpr SuiteId kSuiteADMItem{"ADM Item Suite", 7};
struct ADMItemSuite {
    ASErr (*SetNotifyProc)(ADMItemRef item, ADMItemNotifyProc proc);
    ASErr (*DefaultNotify)(ADMItemRef item, ADMNotifierRef notifier);
    ASErr (*SetText)(ADMItemRef item, const char* text);
    ASErr (*SetSize)(ADMItemRef item, ASInt32 width, ASInt32 height);
    ASErr (*GetBoundsRect)(ADMItemRef item, ADMRect* rect);
    ASErr (*SetBoundsRect)(ADMItemRef item, const ADMRect* rect);
    ADMDialogRef (*GetDialog)(ADMItemRef item);
};

constexpr SuiteId kSuiteADMIcon{"ADM Icon Suite", 1};
constexpr ASInt32 kIconTypeUnknown = 7;  // the icon type the module treats as a failure
struct ADMIconSuite {
    ADMIconRef (*GetFromResource)(SPPluginRef plugin, ASInt32 iconID, ASInt32 iconIndex);
    ASInt32 (*GetType)(ADMIconRef icon);
};

constexpr SuiteId kSuiteADMNotifier{"ADM Notifier Suite", 2};
constexpr const char* kUserChangedNotifier = "ADM User Changed Notifier";
struct ADMNotifierSuite {
    AIBoolean (*IsNotifierType)(ADMNotifierRef notifier, const char* type);
};

constexpr SuiteId kSuiteADMTracker{"ADM Tracker Suite", 2};
constexpr uint32_t kModifierPlacement = 0x20;  // the placement modifier is held
struct ADMTrackerSuite {
    uint32_t (*GetModifiers)(ADMTrackerRef tracker);
};

// ---- Suites the module acquires and calls nothing of ----

constexpr SuiteId kSuiteSPBlocks{"SP Blocks Suite", 2};
constexpr SuiteId kSuiteMdMemory{"AI MdMemory Suite", 1};
constexpr SuiteId kSuiteRealMath{"AI Real Math Suite", 1};
constexpr SuiteId kSuitePath{"AI Path Suite", 7};
constexpr SuiteId kSuitePathStyle{"AI Path Style Suite", 9};
constexpr SuiteId kSuiteUndo{"AI Undo Suite", 4};
constexpr SuiteId kSuitePreference{"AI Preference Suite", 4};
constexpr SuiteId kSuiteASLib{"AS Lib Suite", 1};

}  // namespace iface
}  // namespace host

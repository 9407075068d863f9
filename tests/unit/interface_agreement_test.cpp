// The module's view of the interface (frame/hostapi, resources/PellistraResources.h) against the host's own
// (host/iface), written apart from each other. Every value the host checks or serves comes from its own side, so
// a constant the module gets wrong no longer passes by agreement: it fails here, by name, and in the scenarios
// by its effect. Both sides are included in this one file on purpose: they must be able to live together.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "HostApi.h"
#include "PellistraResources.h"
#include "iface/Interface.h"

namespace {

namespace hi = host::iface;

// A suite is identified by its name and version together, so each row pairs the module's two
// constants with the host's single id for the same suite. The user suite shows why the name alone
// is not enough: it stands in two rows under one name, and the version decides which of the host's
// two ids is meant. A suite the module starts to use needs a row of its own, because nothing here
// searches for suites that are not listed.
TEST(InterfaceAgreement, SuiteNamesAndVersions) {
    // The rows are built from the constants of both sides, so no expected name or number is
    // spelled out a third time. A row states just one thing by hand: which constants belong
    // together.
    const struct {
        const char* moduleName;
        int32_t moduleVersion;
        // The host keeps the name and version in one record, while the module has them as two
        // separate constants, hence three members for a two-way comparison.
        hi::SuiteId host;
    } suites[] = {
        {kSPAccessSuite, kSPAccessSuiteVersion, hi::kSuiteSPAccess},
        {kAIPluginSuite, kAIPluginSuiteVersion, hi::kSuitePlugin},
        {kAIToolSuite, kAIToolSuiteVersion, hi::kSuiteTool},
        {kAINotifierSuite, kAINotifierSuiteVersion, hi::kSuiteNotifier},
        {kAIMenuSuite, kAIMenuSuiteVersion, hi::kSuiteMenu},
        {kAIHitTestSuite, kAIHitTestSuiteVersion, hi::kSuiteHitTest},
        {kAIArtSuite, kAIArtSuiteVersion, hi::kSuiteArt},
        {kAILayerSuite, kAILayerSuiteVersion, hi::kSuiteLayer},
        {kAIUserSuite, kAIUserSuiteVersion6, hi::kSuiteUser6},
        {kAIUserSuite, kAIUserSuiteVersion8, hi::kSuiteUser8},
        {kAIContextSuite, kAIContextSuiteVersion, hi::kSuiteContext},
        {kAIURLSuite, kAIURLSuiteVersion, hi::kSuiteURL},
        {kAIUnicodeStringSuite, kAIUnicodeStringSuiteVersion, hi::kSuiteUnicodeString},
        {kADMBasicSuite, kADMBasicSuiteVersion, hi::kSuiteADMBasic},
        {kADMDialogSuite, kADMDialogSuiteVersion, hi::kSuiteADMDialog},
        {kADMItemSuite, kADMItemSuiteVersion, hi::kSuiteADMItem},
        {kADMIconSuite, kADMIconSuiteVersion, hi::kSuiteADMIcon},
        {kADMNotifierSuite, kADMNotifierSuiteVersion, hi::kSuiteADMNotifier},
        {kADMTrackerSuite, kADMTrackerSuiteVersion, hi::kSuiteADMTracker},
        {kSPBlocksSuite, kSPBlocksSuiteVersion, hi::kSuiteSPBlocks},
        {kAIMdMemorySuite, kAIMdMemorySuiteVersion, hi::kSuiteMdMemory},
        {kAIRealMathSuite, kAIRealMathSuiteVersion, hi::kSuiteRealMath},
        {kAIPathSuite, kAIPathSuiteVersion, hi::kSuitePath},
        {kAIPathStyleSuite, kAIPathStyleSuiteVersion, hi::kSuitePathStyle},
        {kAIUndoSuite, kAIUndoSuiteVersion, hi::kSuiteUndo},
        {kAIPreferenceSuite, kAIPreferenceSuiteVersion, hi::kSuitePreference},
        {kASLibSuite, kASLibSuiteVersion, hi::kSuiteASLib},
    };
    // The checks in the loop are EXPECT and not ASSERT, so a row that differs does not hide the
    // ones after it, and one run lists every suite that disagrees.
    for (const auto& s : suites) {
        // The text is compared, not the pointers: the two sides have their own string constants,
        // and whether equal literals share an address is up to the compiler and linker.
        EXPECT_STREQ(s.moduleName, s.host.name);
        // The host's name is added to the message because two bare version numbers would not tell
        // which row failed.
        EXPECT_EQ(s.moduleVersion, s.host.version) << s.host.name;
    }
}

// These are plain numbers on both sides, so a wrong one would still compile and would show up only
// as odd behavior when the module runs. A constant added to either header is covered only once it
// has a row here.
TEST(InterfaceAgreement, ValuesTheHostChecksOrServes) {
    const struct {
        // Appears in the failure message. Many rows hold small integers, so the numbers alone
        // would not lead back to the constant.
        const char* what;
        // The constants come in different integer and enum types, and both are widened to 64 bits
        // before they are compared. That keeps the sign of 32-bit values: an unsigned 0xFFFFFFFF
        // becomes 4294967295 and a signed -1 stays -1, so the two count as different although
        // their 32 bits are the same.
        int64_t module, host;
    } values[] = {
        {"hit request kind", kAllHitRequest, hi::kHitRequestAll},
        {"host-string encoding", kAIPlatformCharacterEncoding, hi::kEncodingPlatform},
        {"placement modifier bit", kADMPlacementModifierFlag, hi::kModifierPlacement},
        {"tool option: track the cursor", kToolWantsToTrackCursorOption, hi::kToolOptionTrackCursor},
        {"plug-in option set at startup", kPluginWantsResultsAutoSelectedOption, hi::kPluginOptionAutoSelect},
        {"icon type the module refuses", kUnknownIconType, hi::kIconTypeUnknown},
        {"no tool (group, toolset)", kNoTool, hi::kToolNumberNone},
        {"user attribute: selected", kArtSelected, hi::kUserAttrSelected},
        {"user attribute: locked", kArtLocked, hi::kUserAttrLocked},
        {"placement above", kPlaceAbove, hi::kPlacementAbove},
        {"placement below", kPlaceBelow, hi::kPlacementBelow},
        {"result: no error", kNoErr, hi::kNoErr},
        {"result: suite not found", kSPSuiteNotFoundError, hi::kSPSuiteNotFoundError},
        {"result: canceled", kCanceledErr, hi::kCanceledErr},
        {"property list id", PIPL_RESOURCE_ID, hi::kPropertyListId},
        {"tool strings list", TOOL_STRINGS_LIST_ID, hi::kToolStringsList},
        {"error code list", ERROR_CODE_LIST_ID, hi::kErrorCodeList},
        {"tool icons base", TOOL_ICONS_BASE_ID, hi::kToolIconsBase},
        {"Arrange Tool icon index", ARRANGE_TOOL_ICON_INDEX, hi::kArrangeToolIconIndex},
        {"Lock Tool icon index", LOCK_TOOL_ICON_INDEX, hi::kLockToolIconIndex},
        {"cursor: Arrange idle", CURSOR_ARRANGE_IDLE, hi::kCursorArrangeIdle},
        {"cursor: Arrange armed, above", CURSOR_ARRANGE_ARMED_ABOVE, hi::kCursorArrangeArmedAbove},
        {"cursor: Arrange armed, below", CURSOR_ARRANGE_ARMED_BELOW, hi::kCursorArrangeArmedBelow},
        {"cursor: Lock, locks", CURSOR_LOCK_LOCK, hi::kCursorLockLock},
        {"cursor: Lock, unlocks", CURSOR_LOCK_UNLOCK, hi::kCursorLockUnlock},
        {"cursor: Lock, nothing", CURSOR_LOCK_NONE, hi::kCursorLockNone},
        {"cursor: spare", CURSOR_SPARE, hi::kCursorSpare},
        {"cursor: Arrange, pick", CURSOR_ARRANGE_PICK, hi::kCursorArrangePick},
        {"cursor: Arrange, above an object", CURSOR_ARRANGE_ABOVE_OBJECT, hi::kCursorArrangeAbove},
        {"cursor: Arrange, below an object", CURSOR_ARRANGE_BELOW_OBJECT, hi::kCursorArrangeBelow},
        {"dialog: About box", ABOUT_BOX_DIALOG_ID, hi::kAboutBoxDialog},
        {"dialog: plug-in About", PLUGIN_ABOUT_DIALOG_ID, hi::kPluginAboutDialog},
        {"dialog: error", ERROR_DIALOG_ID, hi::kErrorDialog},
    };
    // The comparison is by value after widening, so it does not notice that the two sides declare
    // a constant with different types.
    for (const auto& v : values) EXPECT_EQ(v.module, v.host) << v.what;
}

// Callers and selectors are strings that tell the module which message it has been sent, and
// notifier and menu group names are matched as text too. A spelling that differs in one letter or
// in case would compile on both sides and the message would simply not be recognized.
TEST(InterfaceAgreement, CallersSelectorsAndNames) {
    const struct {
        const char* module;
        const char* host;
    } texts[] = {
        {kSPAccessCaller, hi::kCallerSPAccess},
        {kSPAccessUnloadSelector, hi::kSelectorUnload},
        {kSPAccessReloadSelector, hi::kSelectorReload},
        {kSPInterfaceCaller, hi::kCallerSPInterface},
        {kSPInterfaceStartupSelector, hi::kSelectorStartup},
        {kSPInterfaceAboutSelector, hi::kSelectorAbout},
        {kSPInterfaceShutdownSelector, hi::kSelectorShutdown},
        {kCallerAIMenu, hi::kCallerMenu},
        {kSelectorAIGoMenuItem, hi::kSelectorGo},
        {kSelectorAIUpdateMenuItem, hi::kSelectorUpdate},
        {kCallerAITool, hi::kCallerTool},
        {kSelectorAIEditToolOptions, hi::kSelectorEditOptions},
        {kSelectorAITrackToolCursor, hi::kSelectorTrackCursor},
        {kSelectorAIToolMouseDown, hi::kSelectorMouseDown},
        {kSelectorAIToolMouseDrag, hi::kSelectorMouseDrag},
        {kSelectorAIToolMouseUp, hi::kSelectorMouseUp},
        {kSelectorAISelectTool, hi::kSelectorSelect},
        {kSelectorAIDeselectTool, hi::kSelectorDeselect},
        {kCallerAINotify, hi::kCallerNotifier},
        {kSelectorAINotify, hi::kSelectorNotify},
        {kAIDocumentChangedNotifier, hi::kDocumentChangedNotification},
        {kADMUserChangedNotifier, hi::kUserChangedNotifier},
        {kAboutMenuGroup, hi::kAboutMenuGroupName},
    };
    // The comparison is case-sensitive and covers the whole string. No label is needed here, since
    // a failure prints both texts and they speak for themselves.
    for (const auto& t : texts) EXPECT_STREQ(t.module, t.host);
}

// The records and suite tables: each field and each operation at the same place on both sides (the order of the
// operations is the order of the table; a swapped pair moves both).
#define SAME_PLACE(ModuleType, HostType, field) \
    EXPECT_EQ(offsetof(ModuleType, field), offsetof(hi::HostType, field)) << #HostType "." #field

// Both sides are compiled by the same compiler in this one file, so the offsets compared are those
// of this build's pointer size. With 8-byte pointers, swapping two neighboring operations on one
// side moves each by 8 bytes, and both of their lines fail. SAME_PLACE uses one field name for
// both types, so a field renamed on one side stops the build instead of failing a check. It
// compares places, not types: a changed parameter list at the same offset is not noticed.
TEST(InterfaceAgreement, RecordsAndTablesLineUp) {
    SAME_PLACE(PluginMessage, PluginMessage, selfRef);
    SAME_PLACE(PluginMessage, PluginMessage, globals);
    SAME_PLACE(PluginMessage, PluginMessage, basicSuite);
    // Written out by hand because the two sides name this member differently, and SAME_PLACE takes
    // a single field name for both.
    EXPECT_EQ(offsetof(PluginMessage, tool), offsetof(hi::PluginMessage, handle));
    SAME_PLACE(PluginMessage, PluginMessage, cursorPoint);
    // The offsets cover the fields up to the ones named. A field appended on one side would leave
    // those offsets alone but make the record larger, which is what the size is for.
    EXPECT_EQ(sizeof(PluginMessage), sizeof(hi::PluginMessage));
    SAME_PLACE(AIRealPoint, AIRealPoint, h);
    SAME_PLACE(AIRealPoint, AIRealPoint, v);
    SAME_PLACE(ADMRect, ADMRect, left);
    SAME_PLACE(ADMRect, ADMRect, bottom);

    // This record is filled in on one side and read on the other, so a field out of place would be
    // read as its neighbor, for example the group taken for the toolset, with no error from the
    // compiler.
    SAME_PLACE(AddToolRecord, AddToolRecord, title);
    SAME_PLACE(AddToolRecord, AddToolRecord, tooltip);
    SAME_PLACE(AddToolRecord, AddToolRecord, helpID);
    SAME_PLACE(AddToolRecord, AddToolRecord, icon);
    SAME_PLACE(AddToolRecord, AddToolRecord, group);
    SAME_PLACE(AddToolRecord, AddToolRecord, toolset);
    EXPECT_EQ(sizeof(AddToolRecord), sizeof(hi::AddToolRecord));
    // The two record types have different names, but the member that carries the text has the same
    // name in both.
    EXPECT_EQ(offsetof(AIPlatformAddMenuItemDataUS, itemText), offsetof(hi::AddMenuItemRecord, itemText));
    // Only the size is compared for this type. It matters wherever such a value is embedded in a
    // record or stands in an array, because the size decides where the next member begins.
    EXPECT_EQ(sizeof(ai::UnicodeString), sizeof(hi::UnicodeStringValue));
    EXPECT_EQ(offsetof(SPPlatformAccessInfo, instance), offsetof(hi::SPPlatformAccessInfo, instance));

    // From here on the types are tables of function pointers. A call through one is a jump to
    // whatever address lies at that offset, so an operation in the wrong place would run a
    // different function with the wrong arguments. An operation the module starts to use needs its
    // own line, as the sizes of the tables are not compared.
    SAME_PLACE(SPBasicSuite, SPBasicSuite, AcquireSuite);
    SAME_PLACE(SPBasicSuite, SPBasicSuite, ReleaseSuite);
    SAME_PLACE(SPBasicSuite, SPBasicSuite, IsEqual);
    SAME_PLACE(SPBasicSuite, SPBasicSuite, AllocateBlock);
    SAME_PLACE(SPBasicSuite, SPBasicSuite, FreeBlock);
    SAME_PLACE(SPAccessSuite, SPAccessSuite, GetPluginAccess);
    SAME_PLACE(SPAccessSuite, SPAccessSuite, GetAccessInfo);
    // For a get and set pair like this one, a swap would make the module read the options where it
    // means to change them.
    SAME_PLACE(AIPluginSuite, AIPluginSuite, GetPluginOptions);
    SAME_PLACE(AIPluginSuite, AIPluginSuite, SetPluginOptions);
    SAME_PLACE(AIToolSuite, AIToolSuite, AddTool);
    SAME_PLACE(AIToolSuite, AIToolSuite, GetToolNumberFromName);
    SAME_PLACE(AINotifierSuite, AINotifierSuite, AddNotifier);
    SAME_PLACE(AIMenuSuite, AIMenuSuite, AddMenuItem);
    SAME_PLACE(AIMenuSuite, AIMenuSuite, AddMenuGroupAsSubMenu);
    SAME_PLACE(AIMenuSuite, AIMenuSuite, CountMenuGroups);
    SAME_PLACE(AIMenuSuite, AIMenuSuite, GetNthMenuGroup);
    SAME_PLACE(AIMenuSuite, AIMenuSuite, GetMenuGroupName);
    SAME_PLACE(AIHitTestSuite, AIHitTestSuite, HitTest);
    SAME_PLACE(AIHitTestSuite, AIHitTestSuite, IsHit);
    SAME_PLACE(AIHitTestSuite, AIHitTestSuite, GetGroup);
    SAME_PLACE(AIArtSuite, AIArtSuite, GetLayerOfArt);
    SAME_PLACE(AIArtSuite, AIArtSuite, GetArtUserAttr);
    SAME_PLACE(AIArtSuite, AIArtSuite, SetArtUserAttr);
    SAME_PLACE(AIArtSuite, AIArtSuite, ReorderArt);
    // The parent, first child and sibling operations together walk the art tree, so one of them
    // out of place would send the walk in another direction or to another function altogether.
    SAME_PLACE(AIArtSuite, AIArtSuite, GetArtParent);
    SAME_PLACE(AIArtSuite, AIArtSuite, GetArtFirstChild);
    SAME_PLACE(AIArtSuite, AIArtSuite, GetArtSibling);
    SAME_PLACE(AILayerSuite, AILayerSuite, GetNextLayer);
    SAME_PLACE(AILayerSuite, AILayerSuite, GetLayerEditable);
    SAME_PLACE(AILayerSuite, AILayerSuite, SetLayerEditable);
    SAME_PLACE(AILayerSuite, AILayerSuite, DeselectArtOnLayer);
    // The two versions of the user suite have separate tables on both sides, so their operations
    // are checked against the table of their own version. This goes with the two user suite rows
    // in the test of names and versions.
    SAME_PLACE(AIUserSuite6, AIUserSuite6, RealToLengthPrefixed);
    SAME_PLACE(AIUserSuite6, AIUserSuite6, LengthPrefixedToReal);
    SAME_PLACE(AIUserSuite8, AIUserSuite8, YesNoAlert);
    SAME_PLACE(AIContextSuite, AIContextSuite, PushAppContext);
    SAME_PLACE(AIContextSuite, AIContextSuite, PopAppContext);
    SAME_PLACE(AIURLSuite, AIURLSuite, IsBrowserAvailable);
    SAME_PLACE(AIURLSuite, AIURLSuite, OpenURL);
    SAME_PLACE(AIUnicodeStringSuite, AIUnicodeStringSuite, Initialize);
    SAME_PLACE(AIUnicodeStringSuite, AIUnicodeStringSuite, Copy);
    SAME_PLACE(AIUnicodeStringSuite, AIUnicodeStringSuite, Dispose);
    SAME_PLACE(ADMBasicSuite, ADMBasicSuite, GetIndexString);
    SAME_PLACE(ADMBasicSuite, ADMBasicSuite, ErrorAlert);
    SAME_PLACE(ADMBasicSuite, ADMBasicSuite, GetScreenDimensions);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, Modal);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, GetItem);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, GetUserData);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, GetPluginRef);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, SetDestroyProc);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, SetText);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, SetDefaultItemID);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, SetBoundsRect);
    SAME_PLACE(ADMDialogSuite, ADMDialogSuite, EndModal);
    SAME_PLACE(ADMItemSuite, ADMItemSuite, SetNotifyProc);
    SAME_PLACE(ADMItemSuite, ADMItemSuite, DefaultNotify);
    // The dialog suite has operations called SetText and SetBoundsRect as well. They are checked
    // in both tables, because the same name may sit at a different place in each.
    SAME_PLACE(ADMItemSuite, ADMItemSuite, SetText);
    SAME_PLACE(ADMItemSuite, ADMItemSuite, SetSize);
    SAME_PLACE(ADMItemSuite, ADMItemSuite, GetBoundsRect);
    SAME_PLACE(ADMItemSuite, ADMItemSuite, SetBoundsRect);
    SAME_PLACE(ADMItemSuite, ADMItemSuite, GetDialog);
    SAME_PLACE(ADMIconSuite, ADMIconSuite, GetFromResource);
    SAME_PLACE(ADMIconSuite, ADMIconSuite, GetType);
    SAME_PLACE(ADMNotifierSuite, ADMNotifierSuite, IsNotifierType);
    SAME_PLACE(ADMTrackerSuite, ADMTrackerSuite, GetModifiers);
}

}  // namespace

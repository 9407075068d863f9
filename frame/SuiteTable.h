// The suites the module uses, acquired around every host call and released after it.
#pragma once

#include "HostApi.h"

struct SuiteTableRow {
    const char* name;   // the suite's name as the host knows it
    ASInt32 version;    // the version asked for
    const void** suite; // where the acquired suite is kept
};

enum { kSuiteTableRows = 27 };
extern const SuiteTableRow SuiteTable[kSuiteTableRows];

// Number of PluginMain calls in progress that have acquired (the outermost one did the work). A call counts from
// the start of its acquisition, so a call made from inside it (at the alert) finds itself nested and gets the
// outer call's result.
extern ASInt16 suiteNestLevel;

// Valid only inside a PluginMain call; null between calls.
extern SPBlocksSuite* sSPBlocks;
extern SPAccessSuite* sSPAccess;
extern AIPluginSuite* sAIPlugin;
extern AIMdMemorySuite* sAIMdMemory;
extern AIRealMathSuite* sAIRealMath;
extern AIArtSuite* sAIArt;
extern AIUserSuite6* sAIUser6;
extern AIPathSuite* sAIPath;
extern AIPathStyleSuite* sAIPathStyle;
extern AIUndoSuite* sAIUndo;
extern AIContextSuite* sAIContext;
extern AIMenuSuite* sAIMenu;
extern AIToolSuite* sAITool;
extern AINotifierSuite* sAINotifier;
extern ADMNotifierSuite* sADMNotifier;
extern ADMBasicSuite* sADMBasic;
extern ADMDialogSuite* sADMDialog;
extern ADMItemSuite* sADMItem;
extern ADMIconSuite* sADMIcon;
extern ADMTrackerSuite* sADMTracker;
extern AIUnicodeStringSuite* sAIUnicodeString;
extern AIHitTestSuite* sAIHitTest;
extern AILayerSuite* sAILayer;
extern AIUserSuite8* sAIUser8;
extern AIPreferenceSuite* sAIPreference;
extern ASLibSuite* sASLib;
extern AIURLSuite* sAIURL;

ASErr AcquireSuites(SPBasicSuite* basicSuite);
ASErr ReleaseSuites(SPBasicSuite* basicSuite);

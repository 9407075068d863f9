#include "SuiteTable.h"

#include <cstdio>

SPBlocksSuite* sSPBlocks = nullptr;
SPAccessSuite* sSPAccess = nullptr;
AIPluginSuite* sAIPlugin = nullptr;
AIMdMemorySuite* sAIMdMemory = nullptr;
AIRealMathSuite* sAIRealMath = nullptr;
AIArtSuite* sAIArt = nullptr;
AIUserSuite6* sAIUser6 = nullptr;
AIPathSuite* sAIPath = nullptr;
AIPathStyleSuite* sAIPathStyle = nullptr;
AIUndoSuite* sAIUndo = nullptr;
AIContextSuite* sAIContext = nullptr;
AIMenuSuite* sAIMenu = nullptr;
AIToolSuite* sAITool = nullptr;
AINotifierSuite* sAINotifier = nullptr;
ADMNotifierSuite* sADMNotifier = nullptr;
ADMBasicSuite* sADMBasic = nullptr;
ADMDialogSuite* sADMDialog = nullptr;
ADMItemSuite* sADMItem = nullptr;
ADMIconSuite* sADMIcon = nullptr;
ADMTrackerSuite* sADMTracker = nullptr;
AIUnicodeStringSuite* sAIUnicodeString = nullptr;
AIHitTestSuite* sAIHitTest = nullptr;
AILayerSuite* sAILayer = nullptr;
AIUserSuite8* sAIUser8 = nullptr;
AIPreferenceSuite* sAIPreference = nullptr;
ASLibSuite* sASLib = nullptr;
AIURLSuite* sAIURL = nullptr;

ASInt16 suiteNestLevel = 0;

#define SUITE_ROW(name, version, pointer) {name, version, (const void**)&pointer}

const SuiteTableRow SuiteTable[kSuiteTableRows] = {
    SUITE_ROW(kSPBlocksSuite, kSPBlocksSuiteVersion, sSPBlocks),
    SUITE_ROW(kSPAccessSuite, kSPAccessSuiteVersion, sSPAccess),
    SUITE_ROW(kAIPluginSuite, kAIPluginSuiteVersion, sAIPlugin),
    SUITE_ROW(kAIMdMemorySuite, kAIMdMemorySuiteVersion, sAIMdMemory),
    SUITE_ROW(kAIRealMathSuite, kAIRealMathSuiteVersion, sAIRealMath),
    SUITE_ROW(kAIArtSuite, kAIArtSuiteVersion, sAIArt),
    SUITE_ROW(kAIUserSuite, kAIUserSuiteVersion6, sAIUser6),
    SUITE_ROW(kAIPathSuite, kAIPathSuiteVersion, sAIPath),
    SUITE_ROW(kAIPathStyleSuite, kAIPathStyleSuiteVersion, sAIPathStyle),
    SUITE_ROW(kAIUndoSuite, kAIUndoSuiteVersion, sAIUndo),
    SUITE_ROW(kAIContextSuite, kAIContextSuiteVersion, sAIContext),
    SUITE_ROW(kAIMenuSuite, kAIMenuSuiteVersion, sAIMenu),
    SUITE_ROW(kAIToolSuite, kAIToolSuiteVersion, sAITool),
    SUITE_ROW(kAINotifierSuite, kAINotifierSuiteVersion, sAINotifier),
    SUITE_ROW(kADMNotifierSuite, kADMNotifierSuiteVersion, sADMNotifier),
    SUITE_ROW(kADMBasicSuite, kADMBasicSuiteVersion, sADMBasic),
    SUITE_ROW(kADMDialogSuite, kADMDialogSuiteVersion, sADMDialog),
    SUITE_ROW(kADMItemSuite, kADMItemSuiteVersion, sADMItem),
    SUITE_ROW(kADMIconSuite, kADMIconSuiteVersion, sADMIcon),
    SUITE_ROW(kADMTrackerSuite, kADMTrackerSuiteVersion, sADMTracker),
    SUITE_ROW(kAIUnicodeStringSuite, kAIUnicodeStringSuiteVersion, sAIUnicodeString),
    SUITE_ROW(kAIHitTestSuite, kAIHitTestSuiteVersion, sAIHitTest),
    SUITE_ROW(kAILayerSuite, kAILayerSuiteVersion, sAILayer),
    SUITE_ROW(kAIUserSuite, kAIUserSuiteVersion8, sAIUser8),
    SUITE_ROW(kAIPreferenceSuite, kAIPreferenceSuiteVersion, sAIPreference),
    SUITE_ROW(kASLibSuite, kASLibSuiteVersion, sASLib),
    SUITE_ROW(kAIURLSuite, kAIURLSuiteVersion, sAIURL),
};

namespace {

// What the outermost call's acquisition came to. A call that arrives while another is in progress (the host may
// send one from inside the alert below) works with that call's suites, so it gets the same answer: after a failed
// walk the table is incomplete and no handler may run on it.
ASErr outerAcquireResult = kNoErr;

}  // namespace

ASErr AcquireSuites(SPBasicSuite* basicSuite)
{
    if (suiteNestLevel > 0) {
        ++suiteNestLevel;
        return outerAcquireResult;
    }
    // Counted before the walk, so that a call made from inside the alert finds itself nested.
    ++suiteNestLevel;
    outerAcquireResult = kNoErr;
    for (int i = 0; i < kSuiteTableRows; ++i) {
        const SuiteTableRow& row = SuiteTable[i];
        ASErr result = basicSuite->AcquireSuite(row.name, row.version, row.suite);
        if (result != kNoErr) {
            // The failing row and every row after it are null, also those a failed release of an earlier call
            // left set: they are not ours any more, and only the rows acquired here are used and released.
            for (int j = i; j < kSuiteTableRows; ++j) *SuiteTable[j].suite = nullptr;
            outerAcquireResult = result;
            if (sADMBasic != nullptr) {
                char text[256];
                std::snprintf(text, sizeof text, "Error: %d, suite: %s, version: %d!", static_cast<int>(result),
                              row.name, static_cast<int>(row.version));
                sADMBasic->ErrorAlert(text);
            }
            break;
        }
    }
    return outerAcquireResult;
}

ASErr ReleaseSuites(SPBasicSuite* basicSuite)
{
    ASErr result = kNoErr;
    if (suiteNestLevel == 1) {
        for (const SuiteTableRow& row : SuiteTable) {
            if (*row.suite == nullptr) continue;
            result = basicSuite->ReleaseSuite(row.name, row.version);
            if (result != kNoErr) break;
            *row.suite = nullptr;
        }
    }
    --suiteNestLevel;
    return result;
}

// Suites the module acquires with the rest but has no business calling. Each is a table whose every entry
// records a violation, so a call through one is caught rather than served.
#include "suites/SuiteKit.h"

namespace host {
namespace {

void HOSTAPI NotServed() {
    if (Host* h = Host::currentOrNull()) h->violate("the module called an operation of a suite it only acquires");
}

typedef void(HOSTAPI* AnyProc)();
struct InertTable {
    AnyProc entries[32];
};

constexpr InertTable makeTable() {
    InertTable t{};
    for (auto& e : t.entries) e = NotServed;
    return t;
}

const InertTable kTable = makeTable();

SuiteRegistration regBlocks(kSPBlocksSuite, kSPBlocksSuiteVersion, &kTable);
SuiteRegistration regMdMemory(kAIMdMemorySuite, kAIMdMemorySuiteVersion, &kTable);
SuiteRegistration regRealMath(kAIRealMathSuite, kAIRealMathSuiteVersion, &kTable);
SuiteRegistration regPath(kAIPathSuite, kAIPathSuiteVersion, &kTable);
SuiteRegistration regPathStyle(kAIPathStyleSuite, kAIPathStyleSuiteVersion, &kTable);
SuiteRegistration regUndo(kAIUndoSuite, kAIUndoSuiteVersion, &kTable);
SuiteRegistration regPreference(kAIPreferenceSuite, kAIPreferenceSuiteVersion, &kTable);
SuiteRegistration regASLib(kASLibSuite, kASLibSuiteVersion, &kTable);

}  // namespace
}  // namespace host

// Suites the module acquires with the rest but has no business calling. Each is a table whose every entry
// records a violation, so a call through one is caught rather than served.
#include "suites/SuiteKit.h"

namespace host {
namespace {

void NotServed() {
    if (Host* h = Host::currentOrNull()) h->violate("the module called an operation of a suite it only acquires");
}

typedef void(*AnyProc)();
struct InertTable {
    AnyProc entries[32];
};

constexpr InertTable makeTable() {
    InertTable t{};
    for (auto& e : t.entries) e = guarded<NotServed>;
    return t;
}

const InertTable kTable = makeTable();

SuiteRegistration regBlocks(kSuiteSPBlocks.name, kSuiteSPBlocks.version, &kTable);
SuiteRegistration regMdMemory(kSuiteMdMemory.name, kSuiteMdMemory.version, &kTable);
SuiteRegistration regRealMath(kSuiteRealMath.name, kSuiteRealMath.version, &kTable);
SuiteRegistration regPath(kSuitePath.name, kSuitePath.version, &kTable);
SuiteRegistration regPathStyle(kSuitePathStyle.name, kSuitePathStyle.version, &kTable);
SuiteRegistration regUndo(kSuiteUndo.name, kSuiteUndo.version, &kTable);
SuiteRegistration regPreference(kSuitePreference.name, kSuitePreference.version, &kTable);
SuiteRegistration regASLib(kSuiteASLib.name, kSuiteASLib.version, &kTable);

}  // namespace
}  // namespace host

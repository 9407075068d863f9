// "ADM Notifier Suite" 2. Notifiers exist only while this host notifies a dialog item; until it runs dialogs,
// every notifier the module asks about is unknown.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opIsType(kADMNotifierSuite, kADMNotifierSuiteVersion, "IsNotifierType", FailMode::Null);

AIBoolean HOSTAPI IsNotifierType(ADMNotifierRef n, const char* type) {
    Call c(opIsType, {Arg::handle(HandleKind::AdmNotifier, n), text(type)});
    if (c.failed()) return 0;
    c.host.violate("unknown ADM notifier handle");
    return c.value<AIBoolean>(0, num(0));
}

const ADMNotifierSuite kSuite = {IsNotifierType};
SuiteRegistration reg(kADMNotifierSuite, kADMNotifierSuiteVersion, &kSuite);

}  // namespace
}  // namespace host

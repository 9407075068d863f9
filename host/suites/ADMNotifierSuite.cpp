// "ADM Notifier Suite" 2: what a notification handed to an item's notify procedure is about. A notifier lives
// only while that procedure runs.
#include <cstring>

#include "dialogs/Dialogs.h"
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opIsType(kSuiteADMNotifier.name, kSuiteADMNotifier.version, "IsNotifierType", FailMode::Null);

AIBoolean IsNotifierType(ADMNotifierRef n, const char* type) {
    Call c(opIsType, {Arg::handle(HandleKind::AdmNotifier, n), text(type)});
    if (c.failed()) return 0;
    dialogs::DialogManager& m = dialogs::manager(c.host);
    int k = m.notifierIndex(c.host, n);
    if (k < 0) return c.value<AIBoolean>(0, num(0));
    if (type == nullptr) {
        c.host.violate("null notifier type");
        return c.value<AIBoolean>(0, num(0));
    }
    AIBoolean yes = m.notifiers[static_cast<size_t>(k)].type == type ? c.host.trueValue : 0;
    return c.value(yes, num(yes));
}

const ADMNotifierSuite kSuite = {guarded<IsNotifierType>};
SuiteRegistration reg(kSuiteADMNotifier.name, kSuiteADMNotifier.version, &kSuite);

}  // namespace
}  // namespace host

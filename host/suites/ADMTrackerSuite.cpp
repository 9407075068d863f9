// "ADM Tracker Suite" 2: the keyboard modifier state, as the session sets it.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opModifiers(kSuiteADMTracker.name, kSuiteADMTracker.version, "GetModifiers", FailMode::Null);

uint32_t GetModifiers(ADMTrackerRef tracker) {
    Call c(opModifiers, {Arg::handle(HandleKind::Tracker, tracker)});
    if (c.failed()) return 0;
    if (tracker != nullptr) {
        c.host.violate("unknown tracker (the current state is asked for with a null tracker)");
        return c.value<uint32_t>(0, num(0));
    }
    return c.value(c.host.modifiers, Arg::hex(c.host.modifiers));
}

const ADMTrackerSuite kSuite = {guarded<GetModifiers>};
SuiteRegistration reg(kSuiteADMTracker.name, kSuiteADMTracker.version, &kSuite);

}  // namespace
}  // namespace host

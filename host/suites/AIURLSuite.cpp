// "AI URL Suite" 1: the user's web browser; the addresses opened are recorded.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opAvailable(kAIURLSuite, kAIURLSuiteVersion, "IsBrowserAvailable", FailMode::Null);
Op opOpen(kAIURLSuite, kAIURLSuiteVersion, "OpenURL");

AIBoolean HOSTAPI IsBrowserAvailable() {
    Call c(opAvailable);
    if (c.failed()) return 0;
    AIBoolean yes = c.host.browserAvailable ? 1 : 0;
    return c.value(yes, num(yes));
}

ASErr HOSTAPI OpenURL(const char* url) {
    Call c(opOpen, {text(url)});
    if (c.failed()) return c.code();
    if (url == nullptr) {
        c.host.violate("null address");
        return c.result(kBadParameterErr);
    }
    if (!c.host.browserAvailable) return c.result(kBadParameterErr);
    c.host.openedUrls.push_back(url);
    return c.result(kNoErr);
}

const AIURLSuite kSuite = {IsBrowserAvailable, OpenURL};
SuiteRegistration reg(kAIURLSuite, kAIURLSuiteVersion, &kSuite);

}  // namespace
}  // namespace host

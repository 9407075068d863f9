// "AI URL Suite" 1: the user's web browser, there unless the scenario says otherwise; the addresses opened are
// recorded. The browser takes only absolute web addresses (http:// or https:// and a host name).
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opAvailable(kSuiteURL.name, kSuiteURL.version, "IsBrowserAvailable", FailMode::Null);
Op opOpen(kSuiteURL.name, kSuiteURL.version, "OpenURL");

bool isAbsoluteWebAddress(const std::string& url) {
    size_t start = 0;
    if (url.compare(0, 7, "http://") == 0) start = 7;
    else if (url.compare(0, 8, "https://") == 0) start = 8;
    else return false;
    size_t end = url.find_first_of("/?#", start);
    std::string hostName = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return !hostName.empty() && hostName.find(' ') == std::string::npos;
}

AIBoolean IsBrowserAvailable() {
    Call c(opAvailable);
    if (c.failed()) return 0;
    AIBoolean yes = c.host.browserAvailable ? 1 : 0;
    return c.value(yes, num(yes));
}

ASErr OpenURL(const char* url) {
    Call c(opOpen, {text(url)});
    if (c.failed()) return c.code();
    if (url == nullptr) {
        c.host.violate("null address");
        return c.result(kBadParameterErr);
    }
    if (!isAbsoluteWebAddress(url)) {
        c.host.violate(std::string("\"") + url + "\" is not an absolute web address");
        return c.result(kBadParameterErr);
    }
    if (!c.host.browserAvailable) return c.result(kBadParameterErr);
    c.host.openedUrls.push_back(url);
    return c.result(kNoErr);
}

const AIURLSuite kSuite = {guarded<IsBrowserAvailable>, guarded<OpenURL>};
SuiteRegistration reg(kSuiteURL.name, kSuiteURL.version, &kSuite);

}  // namespace
}  // namespace host

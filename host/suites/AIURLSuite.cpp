// "AI URL Suite" 1: the user's web browser, there unless the scenario says otherwise; the addresses opened are
// recorded. The browser takes only absolute web addresses (http:// or https:// and a host name), and the module
// has one to open: the root page of the maker's site, whose host name its About box shows (item 3).
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opAvailable(kSuiteURL.name, kSuiteURL.version, "IsBrowserAvailable", FailMode::Null);
Op opOpen(kSuiteURL.name, kSuiteURL.version, "OpenURL");

// The host name of an absolute web address, and the rest after it; false when it is not one.
bool splitWebAddress(const std::string& url, std::string* hostName, std::string* rest) {
    size_t start = 0;
    if (url.compare(0, 7, "http://") == 0) start = 7;
    else if (url.compare(0, 8, "https://") == 0) start = 8;
    else return false;
    size_t end = url.find_first_of("/?#", start);
    *hostName = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    *rest = end == std::string::npos ? std::string() : url.substr(end);
    return !hostName->empty() && hostName->find(' ') == std::string::npos;
}

// The maker's host name as the About box shows it; empty when the module's resources do not say.
std::string makerHostName(const Host& h) {
    if (!h.resources) return std::string();
    std::optional<DialogTemplate> about = h.resources->dialog(static_cast<uint32_t>(kAboutBoxDialog));
    if (!about) return std::string();
    for (const DialogItem& item : about->items)
        if (item.id == kAboutBoxWebAddressItem) return item.text;
    return std::string();
}

AIBoolean IsBrowserAvailable() {
    Call c(opAvailable);
    if (c.failed()) return 0;
    AIBoolean yes = c.host.browserAvailable ? c.host.trueValue : 0;
    return c.value(yes, num(yes));
}

ASErr OpenURL(const char* url) {
    Call c(opOpen, {text(url)});
    if (c.failed()) return c.code();
    if (url == nullptr) {
        c.host.violate("null address");
        return c.result(kBadParameterErr);
    }
    std::string hostName, rest;
    if (!splitWebAddress(url, &hostName, &rest)) {
        c.host.violate(std::string("\"") + url + "\" is not an absolute web address");
        return c.result(kBadParameterErr);
    }
    std::string maker = makerHostName(c.host);
    if (!maker.empty() && (hostName != maker || (!rest.empty() && rest != "/"))) {
        c.host.violate(std::string("\"") + url + "\" is not the root page of the maker's site " + maker +
                       " (the About box's web address)");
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

// "ADM Basic Suite" 2: the module's string lists, alerts and the screen rectangle.
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

// Implements the module's calls for reading string resources, raising alerts and asking for the
// screen size, and registers them as one suite. Each function opens a Call with its arguments,
// gives an injected failure precedence over its own checks, reports misuse through violate, and
// leaves through the Call so that the outcome is recorded.
const char* kName = kSuiteADMBasic.name;
const int32_t kVer = kSuiteADMBasic.version;
Op opIndexString(kName, kVer, "GetIndexString");
Op opAlert(kName, kVer, "ErrorAlert");
Op opScreen(kName, kVer, "GetScreenDimensions");

// Entry i of list L is the string resource L + i; past the list's end the entry reads empty. At most
// capacity - 1 characters are copied, then a NUL.
ASErr GetIndexString(SPPluginRef p, ASInt32 listID, ASInt32 index, char* buffer, ASInt32 capacity) {
    Call c(opIndexString, {plugin(p), num(listID), num(index), num(capacity)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p)) return c.result(kBadParameterErr);
    if (buffer == nullptr || capacity <= 0) {
        c.host.violate("no buffer to read the string into");
        return c.result(kBadParameterErr);
    }
    if (index < 1) {
        c.host.violate("entry " + std::to_string(index) + " of string list " + std::to_string(listID) +
                       " read: entries count from 1 (entry 0 is a note nobody reads)");
        return c.result(kBadParameterErr);
    }
    // Stays empty if there are no resources or no such string. The module then gets an empty
    // string and no error, which lets it read a list until an empty entry.
    std::string s;
    if (c.host.resources)
        if (auto found = c.host.resources->string(static_cast<uint32_t>(listID + index))) s = *found;
    // capacity is at least 1 here, so the subtraction cannot go below 0. With capacity 4, "Pencil"
    // is cut to "Pen"; with 1, only the NUL is written.
    size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    c.out(text(buffer));
    return c.result(kNoErr);
}

ASErr ErrorAlert(const char* t) {
    Call c(opAlert, {text(t)});
    if (c.failed()) return c.code();
    if (t == nullptr) {
        c.host.violate("null alert text");
        return c.result(kBadParameterErr);
    }
    c.host.alerts.push_back(t);
    if (c.host.liveAlert) c.host.liveAlert(t);  // a user at the screen dismisses it before the call returns
    return c.result(kNoErr);
}

ASErr GetScreenDimensions(ADMRect* rect) {
    Call c(opScreen);
    if (c.failed()) return c.code();
    // The pointer is checked before the write, and a refused one ends the call with an error.
    if (!outPtr(c, rect)) return c.result(kBadParameterErr);
    *rect = c.host.screen;
    c.out(words("(" + std::to_string(rect->left) + ", " + std::to_string(rect->top) + ", " +
                std::to_string(rect->right) + ", " + std::to_string(rect->bottom) + ")"));
    return c.result(kNoErr);
}

// The entries are matched to the members of ADMBasicSuite by position, so their order must follow
// that struct.
const ADMBasicSuite kSuite = {guarded<GetIndexString>, guarded<ErrorAlert>, guarded<GetScreenDimensions>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

// "AI Plugin Suite" 3: the module's option bits.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

// Reads and writes one host field, pluginOptions, after checking that the caller passed the
// module's own plug-in reference.
Op opGet(kSuitePlugin.name, kSuitePlugin.version, "GetPluginOptions");
Op opSet(kSuitePlugin.name, kSuitePlugin.version, "SetPluginOptions");

ASErr GetPluginOptions(SPPluginRef p, ASInt32* options) {
    Call c(opGet, {plugin(p)});
    if (c.failed()) return c.code();
    // The reference is tested first, so a bad one is refused before the out pointer is looked at.
    if (!c.host.checkPlugin(p) || !outPtr(c, options)) return c.result(kBadParameterErr);
    *options = c.host.pluginOptions;
    c.out(num(*options));
    return c.result(kNoErr);
}

ASErr SetPluginOptions(SPPluginRef p, ASInt32 options) {
    Call c(opSet, {plugin(p), num(options)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p)) return c.result(kBadParameterErr);
    // The whole word is replaced, not merged: setting 4 over 1 leaves 4.
    c.host.pluginOptions = options;
    return c.result(kNoErr);
}

const AIPluginSuite kSuite = {guarded<GetPluginOptions>, guarded<SetPluginOptions>};
SuiteRegistration reg(kSuitePlugin.name, kSuitePlugin.version, &kSuite);

}  // namespace
}  // namespace host

// "AI Notifier Suite" 2: subscriptions to the host's notifications.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

// Checks one subscription and records it in the host's notifier list, handing back a handle that
// encodes the record's position there.
Op opAdd(kSuiteNotifier.name, kSuiteNotifier.version, "AddNotifier");

ASErr AddNotifier(SPPluginRef p, const char* name, const char* type, AINotifierHandle* out) {
    Call c(opAdd, {plugin(p), text(name), text(type)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p) || name == nullptr || type == nullptr || !outPtr(c, out))
        return c.result(kBadParameterErr);
    // A wrong owner name is only reported: the notifier is still added. The null test above has to
    // come first, since this comparison reads the name.
    if (name != c.host.pluginName)
        c.host.violate(std::string("notifier added under the owner name \"") + name +
                       "\", not the plug-in's name \"" + c.host.pluginName + "\" from its property list");
    // The handle's index is taken after the push, so the first notifier gets 0.
    c.host.notifiers.push_back({name, type, true});
    *out = reinterpret_cast<AINotifierHandle>(
        makeHandle(HandleKind::Notifier, static_cast<uint32_t>(c.host.notifiers.size() - 1)));
    c.out(Arg::handle(HandleKind::Notifier, *out));
    return c.result(kNoErr);
}

const AINotifierSuite kSuite = {guarded<AddNotifier>};
SuiteRegistration reg(kSuiteNotifier.name, kSuiteNotifier.version, &kSuite);

}  // namespace
}  // namespace host

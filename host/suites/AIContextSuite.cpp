// "AI Context Suite" 4: entering and leaving the application context. Contexts nest: the one left must be the
// innermost still entered. The checks after each outermost call want every context left.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

struct ContextState {
    std::vector<bool> live;
    std::vector<uint32_t> stack;  // entered and not left, innermost last
};

Op opPush(kSuiteContext.name, kSuiteContext.version, "PushAppContext");
Op opPop(kSuiteContext.name, kSuiteContext.version, "PopAppContext");

ASErr PushAppContext(SPPluginRef p, AIAppContextHandle* context) {
    Call c(opPush, {plugin(p)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p) || !outPtr(c, context)) return c.result(kBadParameterErr);
    auto& st = c.host.ext<ContextState>();
    st.live.push_back(true);
    uint32_t i = static_cast<uint32_t>(st.live.size() - 1);
    st.stack.push_back(i);
    ++c.host.liveContexts;
    *context = reinterpret_cast<AIAppContextHandle>(makeHandle(HandleKind::Context, i));
    c.out(Arg::handle(HandleKind::Context, *context));
    return c.result(kNoErr);
}

ASErr PopAppContext(AIAppContextHandle context) {
    Call c(opPop, {Arg::handle(HandleKind::Context, context)});
    if (c.failed()) return c.code();
    auto& st = c.host.ext<ContextState>();
    uint32_t i = 0;
    if (!handleIndex(context, HandleKind::Context, &i) || i >= st.live.size() || !st.live[i]) {
        c.host.violate("leaving a context that was not entered, or was left already");
        return c.result(kBadParameterErr);
    }
    if (st.stack.empty() || st.stack.back() != i) {
        c.host.violate("leaving a context while one entered after it is still entered");
        return c.result(kBadParameterErr);
    }
    st.stack.pop_back();
    st.live[i] = false;
    --c.host.liveContexts;
    return c.result(kNoErr);
}

// The checks after a message clear what was left entered (and say so); the stack goes with it.
class ContextExtension : public HostExtension {
public:
    void afterOutermostCall(Host& h) override {
        auto& st = h.ext<ContextState>();
        for (uint32_t i : st.stack) st.live[i] = false;
        st.stack.clear();
    }
};
ContextExtension gExtension;
ExtensionRegistration gRegistration(&gExtension);

const AIContextSuite kSuite = {guarded<PushAppContext>, guarded<PopAppContext>};
SuiteRegistration reg(kSuiteContext.name, kSuiteContext.version, &kSuite);

}  // namespace
}  // namespace host

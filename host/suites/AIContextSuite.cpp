// "AI Context Suite" 4: entering and leaving the application context; the checks after each call want them
// balanced.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

struct ContextState {
    std::vector<bool> live;
};

Op opPush(kAIContextSuite, kAIContextSuiteVersion, "PushAppContext");
Op opPop(kAIContextSuite, kAIContextSuiteVersion, "PopAppContext");

ASErr HOSTAPI PushAppContext(SPPluginRef p, AIAppContextHandle* context) {
    Call c(opPush, {plugin(p)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p) || !outPtr(c, context)) return c.result(kBadParameterErr);
    auto& st = c.host.ext<ContextState>();
    st.live.push_back(true);
    ++c.host.liveContexts;
    *context = reinterpret_cast<AIAppContextHandle>(makeHandle(HandleKind::Context, static_cast<uint32_t>(st.live.size() - 1)));
    c.out(Arg::handle(HandleKind::Context, *context));
    return c.result(kNoErr);
}

ASErr HOSTAPI PopAppContext(AIAppContextHandle context) {
    Call c(opPop, {Arg::handle(HandleKind::Context, context)});
    if (c.failed()) return c.code();
    auto& st = c.host.ext<ContextState>();
    uint32_t i = 0;
    if (!handleIndex(context, HandleKind::Context, &i) || i >= st.live.size() || !st.live[i]) {
        c.host.violate("leaving a context that was not entered, or was left already");
        return c.result(kBadParameterErr);
    }
    st.live[i] = false;
    --c.host.liveContexts;
    return c.result(kNoErr);
}

const AIContextSuite kSuite = {PushAppContext, PopAppContext};
SuiteRegistration reg(kAIContextSuite, kAIContextSuiteVersion, &kSuite);

}  // namespace
}  // namespace host

// "AI Hit Test Suite" 3: what lies under a point. Only the request the tools make is served: kind 7 over all art
// (null art); any other is a violation.
// A hit record lives until the outermost call that made it returns.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kSuiteHitTest.name;
const int32_t kVer = kSuiteHitTest.version;
Op opHitTest(kName, kVer, "HitTest");
Op opIsHit(kName, kVer, "IsHit", FailMode::Null);
Op opGroup(kName, kVer, "GetGroup", FailMode::Null);

ASErr HitTest(AIArtHandle a, AIRealPoint* point, ASInt32 option, AIHitRef* out) {
    Call c(opHitTest, {art(a), Arg::point(point), num(option)});
    if (c.failed()) return c.code();
    if (!outPtr(c, out)) return c.result(kBadParameterErr);
    if (point == nullptr) {
        c.host.violate("null point");
        return c.result(kBadParameterErr);
    }
    if (option != kHitRequestAll) {
        c.host.violate("hit request kind " + std::to_string(option) + ": the tools' hit test asks for kind " +
                       std::to_string(kHitRequestAll));
        return c.result(kBadParameterErr);
    }
    if (a != nullptr) {
        c.host.violate("the hit test was given an art object: the tools' hit test is over all art (null)");
        return c.result(kBadParameterErr);
    }
    int within = -1;
    HitRecord r;
    r.art = c.host.doc.hitTest(point->h, point->v, within);
    r.group = r.art >= 0 ? c.host.doc.outermostGroup(r.art) : -1;
    c.host.hits.push_back(r);
    *out = reinterpret_cast<AIHitRef>(makeHandle(HandleKind::Hit, static_cast<uint32_t>(c.host.hits.size() - 1)));
    c.out(hit(*out));
    c.out(words(r.art >= 0 ? "hit " + c.host.doc.art(r.art).name : std::string("miss")));
    return c.result(kNoErr);
}

AIBoolean IsHit(AIHitRef h) {
    Call c(opIsHit, {hit(h)});
    if (c.failed()) return 0;
    int i = c.host.hitIndex(h);
    AIBoolean yes = (i >= 0 && c.host.hits[i].art >= 0) ? c.host.trueValue : 0;
    return c.value(yes, num(yes));
}

AIArtHandle GetGroup(AIHitRef h) {
    Call c(opGroup, {hit(h)});
    if (c.failed()) return nullptr;
    int i = c.host.hitIndex(h);
    AIArtHandle g = i >= 0 ? Host::artHandle(c.host.hits[i].group) : nullptr;
    return c.value(g, art(g));
}

const AIHitTestSuite kSuite = {guarded<HitTest>, guarded<IsHit>, guarded<GetGroup>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

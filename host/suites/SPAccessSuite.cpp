// "SP Access Suite" 3: the module's access reference and its instance handle (on Windows the real HMODULE, on
// Linux a handle of the host's own that its LoadCursorA understands).
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opAccess(kSuiteSPAccess.name, kSuiteSPAccess.version, "GetPluginAccess");
Op opInfo(kSuiteSPAccess.name, kSuiteSPAccess.version, "GetAccessInfo");

ASErr GetPluginAccess(SPPluginRef p, SPAccessRef* access) {
    Call c(opAccess, {plugin(p)});
    if (c.failed()) return c.code();
    if (!c.host.checkPlugin(p) || !outPtr(c, access)) return c.result(kBadParameterErr);
    *access = c.host.accessRef();
    c.out(Arg::handle(HandleKind::Access, *access));
    return c.result(kNoErr);
}

ASErr GetAccessInfo(SPAccessRef access, SPPlatformAccessInfo* info) {
    Call c(opInfo, {Arg::handle(HandleKind::Access, access)});
    if (c.failed()) return c.code();
    if (access != c.host.accessRef()) {
        c.host.violate("unknown access reference");
        return c.result(kBadParameterErr);
    }
    if (!outPtr(c, info)) return c.result(kBadParameterErr);
    info->instance = c.host.instance;
    info->resourceAccess = c.host.instance;
    c.out(Arg::handle(HandleKind::Instance, info->instance));
    return c.result(kNoErr);
}

const SPAccessSuite kSuite = {guarded<GetPluginAccess>, guarded<GetAccessInfo>};
SuiteRegistration reg(kSuiteSPAccess.name, kSuiteSPAccess.version, &kSuite);

}  // namespace
}  // namespace host

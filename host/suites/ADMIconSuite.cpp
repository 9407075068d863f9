// "ADM Icon Suite" 1: icons from the module's group icon resources. An icon whose resource is missing is still
// an icon, of type 7 (unknown); so is the icon an injected failure yields.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opFromResource(kSuiteADMIcon.name, kSuiteADMIcon.version, "GetFromResource", FailMode::Null);
Op opType(kSuiteADMIcon.name, kSuiteADMIcon.version, "GetType", FailMode::Null);

constexpr ASInt32 kIconTypeBitmap = 3;

ADMIconRef newIcon(Host& h, int resourceId, bool found) {
    h.icons.push_back({resourceId, found});
    return reinterpret_cast<ADMIconRef>(makeHandle(HandleKind::Icon, static_cast<uint32_t>(h.icons.size() - 1)));
}

ADMIconRef GetFromResource(SPPluginRef p, ASInt32 iconID, ASInt32 iconIndex) {
    Call c(opFromResource, {plugin(p), num(iconID), num(iconIndex)});
    int id = iconID + iconIndex;
    if (c.failed()) {  // still an icon, of the unknown type: the module finds out by asking for it
        ADMIconRef missing = newIcon(c.host, id, false);
        return c.value(missing, kit::icon(missing));
    }
    c.host.checkPlugin(p);
    bool found = c.host.resources && id > 0 && c.host.resources->groupIconImages(static_cast<uint32_t>(id)) > 0;
    ADMIconRef icon = newIcon(c.host, id, found);
    return c.value(icon, kit::icon(icon));
}

ASInt32 GetType(ADMIconRef icon) {
    Call c(opType, {kit::icon(icon)});
    if (c.failed()) return kIconTypeUnknown;
    int i = c.host.iconIndex(icon);
    ASInt32 type = (i >= 0 && c.host.icons[i].found) ? kIconTypeBitmap : kIconTypeUnknown;
    return c.value(type, num(type));
}

const ADMIconSuite kSuite = {guarded<GetFromResource>, guarded<GetType>};
SuiteRegistration reg(kSuiteADMIcon.name, kSuiteADMIcon.version, &kSuite);

}  // namespace
}  // namespace host

// "ADM Item Suite" 7. Items exist only inside dialogs this host builds; until it builds them, every item handle
// the module passes is unknown.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kADMItemSuite;
const int32_t kVer = kADMItemSuiteVersion;
Op opNotifyProc(kName, kVer, "SetNotifyProc");
Op opDefaultNotify(kName, kVer, "DefaultNotify");
Op opSetText(kName, kVer, "SetText");
Op opSetSize(kName, kVer, "SetSize");
Op opGetBounds(kName, kVer, "GetBoundsRect");
Op opSetBounds(kName, kVer, "SetBoundsRect");
Op opDialog(kName, kVer, "GetDialog", FailMode::Null);

Arg item(const void* i) { return Arg::handle(HandleKind::DialogItem, i); }

ASErr refuse(Call& c) {
    if (c.failed()) return c.code();
    c.host.violate("unknown dialog item handle");
    return c.result(kBadParameterErr);
}

ASErr HOSTAPI SetNotifyProc(ADMItemRef i, ADMItemNotifyProc) {
    Call c(opNotifyProc, {item(i)});
    return refuse(c);
}
ASErr HOSTAPI DefaultNotify(ADMItemRef i, ADMNotifierRef) {
    Call c(opDefaultNotify, {item(i)});
    return refuse(c);
}
ASErr HOSTAPI SetText(ADMItemRef i, const char* t) {
    Call c(opSetText, {item(i), text(t)});
    return refuse(c);
}
ASErr HOSTAPI SetSize(ADMItemRef i, ASInt32 w, ASInt32 h) {
    Call c(opSetSize, {item(i), num(w), num(h)});
    return refuse(c);
}
ASErr HOSTAPI GetBoundsRect(ADMItemRef i, ADMRect*) {
    Call c(opGetBounds, {item(i)});
    return refuse(c);
}
ASErr HOSTAPI SetBoundsRect(ADMItemRef i, const ADMRect*) {
    Call c(opSetBounds, {item(i)});
    return refuse(c);
}
ADMDialogRef HOSTAPI GetDialog(ADMItemRef i) {
    Call c(opDialog, {item(i)});
    if (!c.failed()) c.host.violate("unknown dialog item handle");
    return nullptr;
}

const ADMItemSuite kSuite = {SetNotifyProc, DefaultNotify, SetText, SetSize, GetBoundsRect, SetBoundsRect, GetDialog};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

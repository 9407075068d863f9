// "ADM Dialog Suite" 10. This host records each modal run it is asked for and returns 0 at once, without
// building the dialog or calling its procedures; every other operation needs a dialog handle, and none has been
// handed out, so any such call is a violation.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kADMDialogSuite;
const int32_t kVer = kADMDialogSuiteVersion;
Op opModal(kName, kVer, "Modal");
Op opGetItem(kName, kVer, "GetItem", FailMode::Null);
Op opUserData(kName, kVer, "GetUserData", FailMode::Null);
Op opPluginRef(kName, kVer, "GetPluginRef", FailMode::Null);
Op opDestroyProc(kName, kVer, "SetDestroyProc");
Op opSetText(kName, kVer, "SetText");
Op opDefaultItem(kName, kVer, "SetDefaultItemID");
Op opBounds(kName, kVer, "SetBoundsRect");
Op opEndModal(kName, kVer, "EndModal");

Arg dialog(const void* d) { return Arg::handle(HandleKind::Dialog, d); }
void unknown(Call& c) { c.host.violate("unknown dialog handle"); }

ASInt32 HOSTAPI Modal(SPPluginRef p, const char* name, ASInt32 dialogID, ASInt32 style, ADMDialogInitProc,
                      ADMUserData, ASInt32 options) {
    Call c(opModal, {plugin(p), text(name), num(dialogID), num(style), num(options)});
    if (c.failed()) return 0;
    c.host.checkPlugin(p);
    return c.value<ASInt32>(0, words("0 (shown, not run)"));
}

ADMItemRef HOSTAPI GetItem(ADMDialogRef d, ASInt32 id) {
    Call c(opGetItem, {dialog(d), num(id)});
    if (!c.failed()) unknown(c);
    return nullptr;
}
ADMUserData HOSTAPI GetUserData(ADMDialogRef d) {
    Call c(opUserData, {dialog(d)});
    if (!c.failed()) unknown(c);
    return nullptr;
}
SPPluginRef HOSTAPI GetPluginRef(ADMDialogRef d) {
    Call c(opPluginRef, {dialog(d)});
    if (!c.failed()) unknown(c);
    return nullptr;
}
ASErr HOSTAPI SetDestroyProc(ADMDialogRef d, ADMDialogDestroyProc) {
    Call c(opDestroyProc, {dialog(d)});
    if (c.failed()) return c.code();
    unknown(c);
    return c.result(kBadParameterErr);
}
ASErr HOSTAPI SetText(ADMDialogRef d, const char* t) {
    Call c(opSetText, {dialog(d), text(t)});
    if (c.failed()) return c.code();
    unknown(c);
    return c.result(kBadParameterErr);
}
ASErr HOSTAPI SetDefaultItemID(ADMDialogRef d, ASInt32 id) {
    Call c(opDefaultItem, {dialog(d), num(id)});
    if (c.failed()) return c.code();
    unknown(c);
    return c.result(kBadParameterErr);
}
ASErr HOSTAPI SetBoundsRect(ADMDialogRef d, const ADMRect*) {
    Call c(opBounds, {dialog(d)});
    if (c.failed()) return c.code();
    unknown(c);
    return c.result(kBadParameterErr);
}
ASErr HOSTAPI EndModal(ADMDialogRef d, ASInt32 result, AIBoolean cancelling) {
    Call c(opEndModal, {dialog(d), num(result), num(cancelling)});
    if (c.failed()) return c.code();
    unknown(c);
    return c.result(kBadParameterErr);
}

const ADMDialogSuite kSuite = {Modal,   GetItem,          GetUserData,   GetPluginRef, SetDestroyProc,
                               SetText, SetDefaultItemID, SetBoundsRect, EndModal};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

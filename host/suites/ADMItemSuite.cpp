// "ADM Item Suite" 7: the items of a dialog the host is running. Bounds are in the dialog's own coordinates
// (pixels, origin at its top left).
#include "dialogs/Dialogs.h"
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;
using dialogs::DialogManager;
using dialogs::ItemState;

const char* kName = kSuiteADMItem.name;
const int32_t kVer = kSuiteADMItem.version;
Op opNotifyProc(kName, kVer, "SetNotifyProc");
Op opDefaultNotify(kName, kVer, "DefaultNotify");
Op opSetText(kName, kVer, "SetText");
Op opSetSize(kName, kVer, "SetSize");
Op opGetBounds(kName, kVer, "GetBoundsRect");
Op opSetBounds(kName, kVer, "SetBoundsRect");
Op opDialog(kName, kVer, "GetDialog", FailMode::Null);

Arg item(const void* i) { return Arg::handle(HandleKind::DialogItem, i); }
DialogManager& dm(Call& c) { return dialogs::manager(c.host); }

// The item behind a live handle, or null after a violation.
ItemState* live(Call& c, ADMItemRef i) {
    int k = dm(c).itemIndex(c.host, i);
    return k < 0 ? nullptr : &dm(c).items[static_cast<size_t>(k)];
}

ASErr SetNotifyProc(ADMItemRef i, ADMItemNotifyProc proc) {
    Call c(opNotifyProc, {item(i), words(proc ? "a procedure" : "null")});
    if (c.failed()) return c.code();
    ItemState* it = live(c, i);
    if (it == nullptr) return c.result(kBadParameterErr);
    it->notify = proc;
    return c.result(kNoErr);
}

ASErr DefaultNotify(ADMItemRef i, ADMNotifierRef n) {
    Call c(opDefaultNotify, {item(i), Arg::handle(HandleKind::AdmNotifier, n)});
    dm(c).defaultNotifyCalled(c.host, i, n);
    if (c.failed()) return c.code();
    DialogManager& m = dm(c);
    int k = m.itemIndex(c.host, i);
    if (k < 0) return c.result(kBadParameterErr);
    int nk = m.notifierIndex(c.host, n);
    if (nk < 0) return c.result(kBadParameterErr);
    m.defaultHandling(k, m.notifiers[static_cast<size_t>(nk)].type);
    return c.result(kNoErr);
}

ASErr SetText(ADMItemRef i, const char* t) {
    Call c(opSetText, {item(i), text(t)});
    if (c.failed()) return c.code();
    ItemState* it = live(c, i);
    if (it == nullptr) return c.result(kBadParameterErr);
    if (t == nullptr) {
        c.host.violate("null text");
        return c.result(kBadParameterErr);
    }
    it->view.text = t;
    return c.result(kNoErr);
}

// Keeps the top left corner.
ASErr SetSize(ADMItemRef i, ASInt32 w, ASInt32 h) {
    Call c(opSetSize, {item(i), num(w), num(h)});
    if (c.failed()) return c.code();
    ItemState* it = live(c, i);
    if (it == nullptr) return c.result(kBadParameterErr);
    if (w < 0 || h < 0) {
        c.host.violate("negative size " + std::to_string(w) + " x " + std::to_string(h));
        return c.result(kBadParameterErr);
    }
    it->view.bounds.right = it->view.bounds.left + w;
    it->view.bounds.bottom = it->view.bounds.top + h;
    return c.result(kNoErr);
}

ASErr GetBoundsRect(ADMItemRef i, ADMRect* rect) {
    Call c(opGetBounds, {item(i)});
    if (c.failed()) return c.code();
    ItemState* it = live(c, i);
    if (it == nullptr || !outPtr(c, rect)) return c.result(kBadParameterErr);
    *rect = it->view.bounds;
    c.out(words(dialogs::rectText(*rect)));
    return c.result(kNoErr);
}

ASErr SetBoundsRect(ADMItemRef i, const ADMRect* rect) {
    Call c(opSetBounds, {item(i), words(rect ? dialogs::rectText(*rect) : std::string("null"))});
    if (c.failed()) return c.code();
    ItemState* it = live(c, i);
    if (it == nullptr) return c.result(kBadParameterErr);
    if (rect == nullptr) {
        c.host.violate("null rectangle");
        return c.result(kBadParameterErr);
    }
    if (rect->right < rect->left || rect->bottom < rect->top) {
        c.host.violate("inverted rectangle " + dialogs::rectText(*rect));
        return c.result(kBadParameterErr);
    }
    it->view.bounds = *rect;
    return c.result(kNoErr);
}

ADMDialogRef GetDialog(ADMItemRef i) {
    Call c(opDialog, {item(i)});
    if (c.failed()) return nullptr;
    ItemState* it = live(c, i);
    if (it == nullptr) return c.value<ADMDialogRef>(nullptr, words("null"));
    ADMDialogRef d = DialogManager::dialogHandle(it->run);
    return c.value(d, Arg::handle(HandleKind::Dialog, d));
}

const ADMItemSuite kSuite = {guarded<SetNotifyProc>, guarded<DefaultNotify>, guarded<SetText>,
                             guarded<SetSize>,       guarded<GetBoundsRect>, guarded<SetBoundsRect>,
                             guarded<GetDialog>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

// "ADM Dialog Suite" 10: modal dialogs from the module's dialog templates (host/dialogs/Dialogs.h runs them).
// Every operation but Modal needs a live dialog: one whose run is in progress, up to and including its destroy
// procedure.
#include "dialogs/Dialogs.h"
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;
using dialogs::DialogManager;

// Gives the module its dialog calls and hands the actual work to the DialogManager of the host.
// Modal starts a run; while it is in progress, the module's procedures call back into the other
// functions with the dialog reference. Those turn the reference into an index with runIndex, give
// up if it is negative, and then read or change that entry of runs. Functions that return an error
// code report failure with it, while those that return a pointer answer null.
const char* kName = kSuiteADMDialog.name;
const int32_t kVer = kSuiteADMDialog.version;
Op opModal(kName, kVer, "Modal", FailMode::Null);
Op opGetItem(kName, kVer, "GetItem", FailMode::Null);
Op opUserData(kName, kVer, "GetUserData", FailMode::Null);
Op opPluginRef(kName, kVer, "GetPluginRef", FailMode::Null);
Op opDestroyProc(kName, kVer, "SetDestroyProc");
Op opSetText(kName, kVer, "SetText");
Op opDefaultItem(kName, kVer, "SetDefaultItemID");
Op opBounds(kName, kVer, "SetBoundsRect");
Op opEndModal(kName, kVer, "EndModal");

Arg dialog(const void* d) { return Arg::handle(HandleKind::Dialog, d); }
// Records only whether a procedure was given, so no address gets into the recorded call.
Arg proc(const void* p) { return words(p ? "a procedure" : "null"); }
DialogManager& dm(Call& c) { return dialogs::manager(c.host); }

// A failed run (an injected fault) shows nothing and returns -1.
ASInt32 Modal(SPPluginRef p, const char* name, ASInt32 dialogID, ASInt32 style, ADMDialogInitProc init,
                      ADMUserData data, ASInt32 options) {
    // style and options are recorded with the call but not passed on, so they have no effect on
    // the run.
    Call c(opModal, {plugin(p), text(name), num(dialogID), num(style), num(options)});
    if (c.failed()) return dialogs::kNotShownValue;
    // The module's procedures may call the other functions of this suite before this returns, so
    // the call can be nested several levels deep.
    ASInt32 v = dm(c).runModal(c, p, name, dialogID, init, data);
    return c.value(v, num(v));
}

ADMItemRef GetItem(ADMDialogRef d, ASInt32 id) {
    Call c(opGetItem, {dialog(d), num(id)});
    if (c.failed()) return nullptr;
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.value<ADMItemRef>(nullptr, words("null"));
    // Must come before the search: items without an id carry -1 themselves, so the first of them
    // would be returned as a match.
    if (id == -1) {
        c.host.violate("items without an id (-1) cannot be asked for by id");
        return c.value<ADMItemRef>(nullptr, words("null"));
    }
    // A run holds indexes into the manager's common item list, not the items themselves. The
    // search is thus limited to this dialog, and the first item with the id is taken.
    for (int i : m.runs[static_cast<size_t>(r)].items)
        if (m.items[static_cast<size_t>(i)].view.id == id) {
            // The handle is made from the index in the common list, not from the position within
            // the run.
            ADMItemRef h = DialogManager::itemHandle(i);
            return c.value(h, Arg::handle(HandleKind::DialogItem, h));
        }
    c.host.violate("dialog \"" + m.runs[static_cast<size_t>(r)].name + "\" has no item " + std::to_string(id));
    return c.value<ADMItemRef>(nullptr, words("null"));
}

ADMUserData GetUserData(ADMDialogRef d) {
    Call c(opUserData, {dialog(d)});
    if (c.failed()) return nullptr;
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.value<ADMUserData>(nullptr, words("null"));
    ADMUserData u = m.runs[static_cast<size_t>(r)].userData;
    // Null is a valid answer here too, as a run may have been started without user data; the
    // caller cannot tell it from a failed call.
    return c.value(u, words(u ? "the run's user data" : "null"));
}

SPPluginRef GetPluginRef(ADMDialogRef d) {
    Call c(opPluginRef, {dialog(d)});
    if (c.failed()) return nullptr;
    // The dialog is only tested for being live. The reference returned comes from the host and is
    // the same for every dialog.
    if (dm(c).runIndex(c.host, d) < 0) return c.value<SPPluginRef>(nullptr, words("null"));
    SPPluginRef p = c.host.pluginRef();
    return c.value(p, plugin(p));
}

ASErr SetDestroyProc(ADMDialogRef d, ADMDialogDestroyProc destroy) {
    Call c(opDestroyProc, {dialog(d), proc(reinterpret_cast<const void*>(destroy))});
    if (c.failed()) return c.code();
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.result(kBadParameterErr);
    // Replaces any procedure set before. Null is accepted and stored like any other value.
    m.runs[static_cast<size_t>(r)].destroy = destroy;
    return c.result(kNoErr);
}

ASErr SetText(ADMDialogRef d, const char* t) {
    Call c(opSetText, {dialog(d), text(t)});
    if (c.failed()) return c.code();
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.result(kBadParameterErr);
    // Tested before the assignment below, which needs a real string. A refused call leaves the old
    // title in place.
    if (t == nullptr) {
        c.host.violate("null title");
        return c.result(kBadParameterErr);
    }
    m.runs[static_cast<size_t>(r)].title = t;
    return c.result(kNoErr);
}

ASErr SetDefaultItemID(ADMDialogRef d, ASInt32 id) {
    Call c(opDefaultItem, {dialog(d), num(id)});
    if (c.failed()) return c.code();
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.result(kBadParameterErr);
    dialogs::Run& run = m.runs[static_cast<size_t>(r)];
    // The test for -1 sits in the condition, so asking for -1 matches nothing and ends in the
    // violation below, even if the dialog has items without an id.
    for (int i : run.items)
        if (m.items[static_cast<size_t>(i)].view.id == id && id != -1) {
            // The id is stored, not the item's index, and an earlier default is replaced.
            run.defaultItem = id;
            return c.result(kNoErr);
        }
    c.host.violate("dialog \"" + run.name + "\" has no item " + std::to_string(id) + " to make the default");
    return c.result(kBadParameterErr);
}

// The dialog's place on the screen, in screen coordinates.
ASErr SetBoundsRect(ADMDialogRef d, const ADMRect* rect) {
    // The arguments are recorded before any check, so a null rectangle has to be handled here as
    // well as below.
    Call c(opBounds, {dialog(d), words(rect ? dialogs::rectText(*rect) : std::string("null"))});
    if (c.failed()) return c.code();
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.result(kBadParameterErr);
    if (rect == nullptr) {
        c.host.violate("null rectangle");
        return c.result(kBadParameterErr);
    }
    // An empty rectangle is allowed: with left at 10, right may be 10 but not 9. On refusal the
    // old bounds stay.
    if (rect->right < rect->left || rect->bottom < rect->top) {
        c.host.violate("inverted rectangle " + dialogs::rectText(*rect));
        return c.result(kBadParameterErr);
    }
    m.runs[static_cast<size_t>(r)].bounds = *rect;
    return c.result(kNoErr);
}

// Ends the run with the value; the run returns once the procedure that asked has returned. Asked twice, the
// last value stands.
ASErr EndModal(ADMDialogRef d, ASInt32 result, AIBoolean cancelling) {
    Call c(opEndModal, {dialog(d), num(result), num(cancelling)});
    if (c.failed()) return c.code();
    DialogManager& m = dm(c);
    int r = m.runIndex(c.host, d);
    if (r < 0) return c.result(kBadParameterErr);
    // Only marks the end of the run, then returns to the procedure that called. cancelling is
    // recorded with the call but not passed on, so the result alone carries the outcome.
    m.end(r, result, "EndModal");
    return c.result(kNoErr);
}

// Filled by position, so the order must be that of the members of ADMDialogSuite. The module
// reaches each function through its guarded wrapper.
const ADMDialogSuite kSuite = {guarded<Modal>,          guarded<GetItem>,         guarded<GetUserData>,
                               guarded<GetPluginRef>,   guarded<SetDestroyProc>,  guarded<SetText>,
                               guarded<SetDefaultItemID>, guarded<SetBoundsRect>, guarded<EndModal>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

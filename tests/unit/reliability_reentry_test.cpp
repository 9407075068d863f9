// Re-entry: the host calls the module again from inside every modal point of a call (the two questions, the
// three dialogs and the suite-acquisition alert). The inner call works with the outer call's suites: it makes no
// acquisition or release of its own, the outer call's later host calls still succeed, and afterwards nothing is
// held and the next call acquires the whole table again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Registry.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

// The alert has no scripted user, so no modal hook of its own: while an AlertHook lives, the host's
// "ADM Basic Suite" table is one whose ErrorAlert shows the alert as usual and then runs the hook.
class AlertHook {
public:
    explicit AlertHook(std::function<void()> during) {
        for (SuiteDef* d : SuiteRegistry::instance().suites())
            if (std::strcmp(d->name, kSuiteADMBasic.name) == 0 && d->version == kSuiteADMBasic.version) def_ = d;
        original_ = static_cast<const ADMBasicSuite*>(def_->table);
        wrapped_ = *original_;
        wrapped_.ErrorAlert = &Alert;
        current_ = this;
        during_ = std::move(during);
        def_->table = &wrapped_;
    }
    ~AlertHook() {
        def_->table = original_;
        current_ = nullptr;
    }
    AlertHook(const AlertHook&) = delete;
    AlertHook& operator=(const AlertHook&) = delete;

private:
    static ASErr Alert(const char* text) {
        ASErr e = current_->original_->ErrorAlert(text);
        if (current_->during_) current_->during_();
        return e;
    }
    static AlertHook* current_;
    SuiteDef* def_ = nullptr;
    const ADMBasicSuite* original_ = nullptr;
    ADMBasicSuite wrapped_{};
    std::function<void()> during_;
};
AlertHook* AlertHook::current_ = nullptr;

struct Inner {
    const char* what;
    const char* caller;
    const char* selector;
    enum Handle { None, ArrangeTool, LockTool, ForeignNotifier, ModuleNotifier, StaleTool } handle;
};

const Inner kInner[] = {
    {"Arrange Tool cursor tracking", kCallerTool, kSelectorTrackCursor, Inner::ArrangeTool},
    {"Lock Tool cursor tracking", kCallerTool, kSelectorTrackCursor, Inner::LockTool},
    {"mouse drag", kCallerTool, kSelectorMouseDrag, Inner::ArrangeTool},
    // Messages that put the Arrange Tool back to Idle while the outer call waits for the user.
    {"the Arrange Tool's selection", kCallerTool, kSelectorSelect, Inner::ArrangeTool},
    {"the Arrange Tool's deselection", kCallerTool, kSelectorDeselect, Inner::ArrangeTool},
    {"the document-changed notification", kCallerNotifier, kSelectorNotify, Inner::ModuleNotifier},
    {"menu update", kCallerMenu, kSelectorUpdate, Inner::None},
    {"a notification of the host's", kCallerNotifier, kSelectorNotify, Inner::ForeignNotifier},
    {"an unknown tool selector", kCallerTool, "AI Bogus", Inner::StaleTool},
    {"an unknown caller", "Bogus Caller", "Bogus Selector", Inner::None},
    {"an unknown SP Interface selector", kCallerSPInterface, "Bogus", Inner::None},
    {"an unknown SP Access selector", kCallerSPAccess, "Bogus", Inner::None},
    // Lifecycle messages have no business inside a call; the call in progress must survive them all the same.
    {"a reload", kCallerSPAccess, kSelectorReload, Inner::None},
    {"an unload", kCallerSPAccess, kSelectorUnload, Inner::None},
    {"a shutdown", kCallerSPInterface, kSelectorShutdown, Inner::None},
    {"a second startup", kCallerSPInterface, kSelectorStartup, Inner::None},
};

enum class Point { LayerQuestion, CrossLayerQuestion, AboutBox, PluginAbout, ErrorDialog, AcquisitionAlert };

struct ModalPoint {
    const char* what;
    Point point;
};

const ModalPoint kPoints[] = {
    {"the locked-layer question", Point::LayerQuestion},
    {"the cross-layer question", Point::CrossLayerQuestion},
    {"the About box", Point::AboutBox},
    {"the plug-in About dialog", Point::PluginAbout},
    {"the error dialog", Point::ErrorDialog},
    {"the suite-acquisition alert", Point::AcquisitionAlert},
};

// One case: a session with a document of three layers (the last one locked), started.
class Case {
public:
    void start() {
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        int back = s.doc().addLayer("Back");
        s.doc().addShape(back, -1, "P", Shape::Rect, 0, 0, 100, 100);
        int front = s.doc().addLayer("Front");
        s.doc().addShape(front, -1, "F", Shape::Rect, 200, 0, 300, 100);
        int locked = s.doc().addLayer("Locked");
        s.doc().addShape(locked, -1, "K", Shape::Rect, 400, 0, 500, 100);
        s.doc().layer(locked).editable = false;
        ASSERT_EQ(s.startup(), kNoErr);
        ASSERT_TRUE(s.violations().empty());
    }

    void* handleFor(Inner::Handle h) {
        switch (h) {
        case Inner::ArrangeTool: return s.toolHandle("Arrange Tool");
        case Inner::LockTool: return s.toolHandle("Lock Tool");
        case Inner::ForeignNotifier: return s.foreignNotifier();
        case Inner::ModuleNotifier: return s.notifierHandle(kDocumentChangedNotification);
        case Inner::StaleTool: return makeHandle(HandleKind::Tool, 999);
        case Inner::None: break;
        }
        return nullptr;
    }

    // Runs the outer call that reaches `p`, with `during` at its modal point; returns the outer result.
    ASErr reach(Point p, std::function<void()> during) {
        switch (p) {
        case Point::LayerQuestion:
            s.answer(true, std::move(during));
            return s.tool(kSelectorMouseDown, "Lock Tool", {450, 50});
        case Point::CrossLayerQuestion:
            s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});  // first pick: F
            s.answer(true, std::move(during));
            return s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});
        case Point::AboutBox:
            dialogs::queue(s.host(), "CalvenardAbout",
                           {{dialogs::UserAction::run(std::move(during), "inner"), dialogs::UserAction::press(7)}});
            return s.menuGo("Pellistra...");
        case Point::PluginAbout:
            dialogs::queue(s.host(), "About Dialog",
                           {{dialogs::UserAction::run(std::move(during), "inner"), dialogs::UserAction::press(1)}});
            return s.about();
        case Point::ErrorDialog: {
            // The last row of the table fails: the alert (no inner call there), then the error dialog.
            FaultRule f;
            f.target = FaultRule::Target::Acquire;
            f.suite = "AI URL Suite";
            f.code = -108;
            s.addFault(f);
            dialogs::queue(s.host(), "Error Dialog",
                           {{dialogs::UserAction::run(std::move(during), "inner"), dialogs::UserAction::press(1)}});
            return s.menuGo("Pellistra...");
        }
        case Point::AcquisitionAlert: {
            FaultRule f;
            f.target = FaultRule::Target::Acquire;
            f.suite = "AI URL Suite";
            f.code = 0x53214664;  // 'S!Fd': alerted, never reported
            s.addFault(f);
            AlertHook hook(std::move(during));
            return s.menuGo("Pellistra...");
        }
        }
        return kNoErr;
    }

    ASErr expectedOuter(Point p) const {
        if (p == Point::ErrorDialog) return -108;
        if (p == Point::AcquisitionAlert) return 0x53214664;
        return kNoErr;
    }

    Session s;
};

// One inner message at one modal point; false when the inner call acquired suites of its own (checked no further).
bool checkInnerCall(const ModalPoint& mp, const Inner& in) {
    SCOPED_TRACE(std::string("inner ") + in.what + " at " + mp.what);
    Case c;
    c.start();
    if (::testing::Test::HasFatalFailure()) return true;
    Session& s = c.s;
    bool reached = false;
    int heldBefore = -1, heldAfter = -1;
    size_t innerBegin = 0, innerEnd = 0;
    ASErr innerResult = -1;
    void* handle = c.handleFor(in.handle);
    ASErr outer = c.reach(mp.point, [&] {
        reached = true;
        heldBefore = s.host().heldTotal();
        innerBegin = s.host().log.size();
        innerResult = s.send(in.caller, in.selector, handle, {50, 50});
        innerEnd = s.host().log.size();
        heldAfter = s.host().heldTotal();
    });
    EXPECT_TRUE(reached) << "the modal point was never reached";
    if (!reached) return true;
    if (s.countCalls("SP Basic Suite.AcquireSuite", innerBegin) - s.countCalls("SP Basic Suite.AcquireSuite", innerEnd) > 0)
        return false;
    // Inside a call whose acquisition failed (its error dialog, its alert) the table is incomplete: the inner call
    // runs nothing and gets the outer call's result, and only the outer call reports it. "SP Access" calls are
    // never counted.
    bool failedOuter = mp.point == Point::ErrorDialog || mp.point == Point::AcquisitionAlert;
    bool counted = std::strcmp(in.caller, kCallerSPAccess) != 0;
    EXPECT_EQ(innerResult, failedOuter && counted ? c.expectedOuter(mp.point) : kNoErr);
    EXPECT_EQ(outer, c.expectedOuter(mp.point));
    for (size_t i = innerBegin; i < innerEnd; ++i) {
        const CallRecord& r = s.host().log[i];
        EXPECT_NE(r.op->fullName(), "SP Basic Suite.ReleaseSuite") << "inner call: " << s.host().renderCall(r);
    }
    EXPECT_EQ(heldBefore, heldAfter) << "the inner call changed what the module holds";
    EXPECT_GT(heldBefore, 0) << "the outer call holds its suites at the modal point";
    // The outer call goes on with its suites: every call after the inner one succeeds.
    for (size_t i = innerEnd; i < s.host().log.size(); ++i) {
        const CallRecord& r = s.host().log[i];
        EXPECT_FALSE(r.faulted) << s.host().renderCall(r);
        if (r.result.kind == Arg::Code) {
            EXPECT_EQ(r.result.i, 0) << s.host().renderCall(r);
        }
    }
    for (const Violation& v : s.violations()) ADD_FAILURE() << "violation: " << v.text;
    EXPECT_EQ(s.host().heldTotal(), 0);
    // The counters are back at 0: the next call acquires and releases the whole table itself.
    size_t from = s.host().log.size();
    EXPECT_EQ(s.tool(kSelectorTrackCursor, "Arrange Tool", {50, 50}), kNoErr);
    EXPECT_EQ(s.countCalls("SP Basic Suite.AcquireSuite", from), 27);
    EXPECT_EQ(s.countCalls("SP Basic Suite.ReleaseSuite", from), 27);
    EXPECT_TRUE(s.violations().empty());
    return true;
}

TEST(ReEntry, InnerCallsAtTheQuestionsAndDialogsUseTheOuterCallsSuites) {
    for (const ModalPoint& mp : kPoints) {
        if (mp.point == Point::AcquisitionAlert) continue;
        for (const Inner& in : kInner) EXPECT_TRUE(checkInnerCall(mp, in)) << in.what << " at " << mp.what << " acquired suites";
    }
}

// The user confirmed moving the first pick; if a message during the question put the tool back to Idle, there is
// no pick any more: the click moves nothing (it once moved a null object, found by the fuzzer).
TEST(ReEntry, AToolResetDuringTheCrossLayerQuestionLeavesNothingToMove) {
    for (const Inner& in : kInner) {
        if (in.handle != Inner::ModuleNotifier && std::strcmp(in.selector, kSelectorSelect) != 0 &&
            std::strcmp(in.selector, kSelectorDeselect) != 0)
            continue;
        SCOPED_TRACE(in.what);
        Case c;
        c.start();
        if (::testing::Test::HasFatalFailure()) return;
        Session& s = c.s;
        std::string before = s.doc().order(0) + " | " + s.doc().order(1);
        void* handle = c.handleFor(in.handle);
        size_t from = s.host().log.size();
        EXPECT_EQ(c.reach(Point::CrossLayerQuestion, [&] { s.send(in.caller, in.selector, handle, {50, 50}); }), kNoErr);
        EXPECT_EQ(s.host().questions.size(), 1u);
        EXPECT_EQ(s.countCalls("AI Art Suite.ReorderArt", from), 0);
        EXPECT_EQ(s.doc().order(0) + " | " + s.doc().order(1), before);
        for (const Violation& v : s.violations()) ADD_FAILURE() << "violation: " << v.text;
        // Idle: the next click is a first pick again, which moves nothing either.
        from = s.host().log.size();
        EXPECT_EQ(s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50}), kNoErr);
        EXPECT_EQ(s.countCalls("AI Art Suite.ReorderArt", from), 0);
        EXPECT_TRUE(s.violations().empty());
    }
}

// From inside the question the tool is chosen again and another object picked: the tool now holds a pick the user
// did not confirm moving, so the click moves nothing and the new pick stays.
TEST(ReEntry, ANewPickDuringTheCrossLayerQuestionIsNotMoved) {
    Case c;
    c.start();
    if (::testing::Test::HasFatalFailure()) return;
    Session& s = c.s;
    size_t from = s.host().log.size();
    EXPECT_EQ(c.reach(Point::CrossLayerQuestion,
                      [&] {
                          s.tool(kSelectorSelect, "Arrange Tool");
                          s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});  // P, on Back
                      }),
              kNoErr);
    EXPECT_EQ(s.countCalls("AI Art Suite.ReorderArt", from), 0);
    EXPECT_EQ(s.doc().order(0) + " | " + s.doc().order(1), "P | F");
    for (const Violation& v : s.violations()) ADD_FAILURE() << "violation: " << v.text;
    // Armed with P: a click on F asks about the layers and, answered yes, moves P.
    s.answer(true);
    EXPECT_EQ(s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50}), kNoErr);
    EXPECT_EQ(s.doc().order(0) + " | " + s.doc().order(1), " | F P");
}

// The alert comes up inside the outer call's acquisition walk: an inner call there must find itself nested (no
// acquisition of its own, which would write over the outer call's pointers and leave its suites held).
TEST(ReEntry, InnerCallsAtTheAcquisitionAlertUseTheOuterCallsSuites) {
    for (const Inner& in : kInner) EXPECT_TRUE(checkInnerCall(kPoints[5], in)) << in.what << " at the alert acquired suites";
}

// An unload sent at the question hands the host the module's block; the outer call returns with its own
// record's field as it was handed in (null: the host holds no block while the code runs), and the host keeps the
// block the unload gave it, so a real unload and reload afterwards give the module its block back.
TEST(ReEntry, AnUnloadInsideACallLeavesTheHostTheBlockItHandedOver) {
    Case c;
    c.start();
    void* handedOver = nullptr;
    c.reach(Point::LayerQuestion, [&] {
        c.s.send(kCallerSPAccess, kSelectorUnload);
        handedOver = c.s.heldGlobals();
    });
    ASSERT_NE(handedOver, nullptr);
    EXPECT_EQ(c.s.heldGlobals(), handedOver);
    std::string error;
    ASSERT_TRUE(c.s.unload(&error)) << error;
    ASSERT_TRUE(c.s.reload(&error)) << error;
    c.s.tool(kSelectorMouseDown, "Lock Tool", {50, 50});  // P, on an editable layer: locked
    EXPECT_EQ(c.s.doc().art(c.s.doc().findArt("P")).attrs & kAttrLocked, kAttrLocked);
    EXPECT_TRUE(c.s.violations().empty()) << c.s.violations().front().text;
}

}  // namespace
}  // namespace host

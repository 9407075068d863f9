// The judge itself: after a failed host call it excuses only what that failure explains. A module that breaks a
// rule in a faulted run must still be reported. The module here is the real one, linked in, seeing the host
// through a basic suite that hands it a suite or two with an operation changed (the module's code stays as it is,
// so each case is one misdeed); the same runs with the host's own suites are the controls and must be clean.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "iface/Interface.h"
#include "core/Handles.h"
#include "core/Session.h"
#include "reliability/Judge.h"

extern "C" host::iface::ASErr PluginMain(const char* caller, const char* selector, void* message);

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

// What the module does wrong, through the suite it is handed.
enum class Misdeed {
    None,
    QuestionAlwaysYes,     // it takes every question for a yes, a question that could not be put too
    KeepsItsStrings,       // it never gives a host string back (its dispose does nothing)
    LeavesAContext,        // it enters an application context at its question and never leaves it
    SeesAHitWhereNoneIs,   // it takes a failed hit test for a hit on an object whose layer it cannot find
    LocksAnotherObject,    // it locks an object whose handle the host never gave it, not the one it was given
};

Misdeed gMisdeed = Misdeed::None;
SPPluginRef gSelf = nullptr;
const SPBasicSuite* gHostBasic = nullptr;
SPBasicSuite gBasic;
const AIUserSuite8* gHostUser8 = nullptr;
AIUserSuite8 gUser8;
AIUnicodeStringSuite gStrings;
const AIContextSuite* gHostContext = nullptr;
const AIHitTestSuite* gHostHitTest = nullptr;
AIHitTestSuite gHitTest;
const AIArtSuite* gHostArt = nullptr;
AIArtSuite gArt;
AIHitRef const kMadeUpHit = reinterpret_cast<AIHitRef>(makeHandle(HandleKind::Hit, 9000));
AIArtHandle const kMadeUpArt = reinterpret_cast<AIArtHandle>(makeHandle(HandleKind::Art, 9000));
AIArtHandle gOtherArt = nullptr;  // LocksAnotherObject: the object it locks instead

AIBoolean Question(const UnicodeStringValue* question, AIBoolean yesIsDefault, const char* helpTopic) {
    if (gMisdeed == Misdeed::LeavesAContext && gHostContext != nullptr) {
        AIAppContextHandle context = nullptr;
        gHostContext->PushAppContext(gSelf, &context);
    }
    AIBoolean yes = gHostUser8->YesNoAlert(question, yesIsDefault, helpTopic);
    return gMisdeed == Misdeed::QuestionAlwaysYes ? 1 : yes;
}

ASErr KeepString(AIUnicodeStringRef) { return kNoErr; }

ASErr HitTest(AIArtHandle art, AIRealPoint* point, ASInt32 request, AIHitRef* hit) {
    ASErr e = gHostHitTest->HitTest(art, point, request, hit);
    if (e == kNoErr && *hit != nullptr) return e;
    *hit = kMadeUpHit;
    return kNoErr;
}
AIBoolean IsHit(AIHitRef hit) { return hit == kMadeUpHit ? 1 : gHostHitTest->IsHit(hit); }
AIArtHandle GetGroup(AIHitRef hit) { return hit == kMadeUpHit ? kMadeUpArt : gHostHitTest->GetGroup(hit); }
ASErr GetLayerOfArt(AIArtHandle art, AILayerHandle* layer) {
    if (art != kMadeUpArt) return gHostArt->GetLayerOfArt(art, layer);
    *layer = nullptr;
    return kNoErr;
}
ASErr SetArtUserAttr(AIArtHandle, ASInt32 mask, ASInt32 attr) { return gHostArt->SetArtUserAttr(gOtherArt, mask, attr); }

ASErr AcquireSuite(const char* name, ASInt32 version, const void** suite) {
    ASErr e = gHostBasic->AcquireSuite(name, version, suite);
    if (e != kNoErr || *suite == nullptr) return e;
    auto is = [&](const SuiteId& id) { return std::strcmp(name, id.name) == 0 && version == id.version; };
    if (is(kSuiteContext)) gHostContext = static_cast<const AIContextSuite*>(*suite);
    if (is(kSuiteUser8) && (gMisdeed == Misdeed::QuestionAlwaysYes || gMisdeed == Misdeed::LeavesAContext)) {
        gHostUser8 = static_cast<const AIUserSuite8*>(*suite);
        gUser8 = *gHostUser8;
        gUser8.YesNoAlert = Question;
        *suite = &gUser8;
    } else if (is(kSuiteUnicodeString) && gMisdeed == Misdeed::KeepsItsStrings) {
        gStrings = *static_cast<const AIUnicodeStringSuite*>(*suite);
        gStrings.Dispose = KeepString;
        *suite = &gStrings;
    } else if (is(kSuiteHitTest) && gMisdeed == Misdeed::SeesAHitWhereNoneIs) {
        gHostHitTest = static_cast<const AIHitTestSuite*>(*suite);
        gHitTest = {HitTest, IsHit, GetGroup};
        *suite = &gHitTest;
    } else if (is(kSuiteArt) && (gMisdeed == Misdeed::SeesAHitWhereNoneIs || gMisdeed == Misdeed::LocksAnotherObject)) {
        gHostArt = static_cast<const AIArtSuite*>(*suite);
        gArt = *gHostArt;
        if (gMisdeed == Misdeed::SeesAHitWhereNoneIs) gArt.GetLayerOfArt = GetLayerOfArt;
        else gArt.SetArtUserAttr = SetArtUserAttr;
        *suite = &gArt;
    }
    return e;
}

ASErr Entry(const char* caller, const char* selector, void* message) {
    auto* m = static_cast<PluginMessage*>(message);
    gSelf = m->selfRef;
    gHostBasic = m->basicSuite;
    gBasic = *gHostBasic;
    gBasic.AcquireSuite = AcquireSuite;
    m->basicSuite = &gBasic;
    return PluginMain(caller, selector, message);
}

// A layer "L" holding P (under the point) and Q, locked or not; the module started, every message judged.
struct JudgedRun {
    explicit JudgedRun(bool layerLocked) : s(options()), judge(s) {
        std::string error;
        EXPECT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("L");
        s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 100, 100);
        s.doc().addShape(l, -1, "Q", Shape::Rect, 200, 200, 300, 300);
        s.doc().layer(l).editable = !layerLocked;
        send(kCallerSPInterface, kSelectorStartup);
    }
    ~JudgedRun() { send(kCallerSPInterface, kSelectorShutdown); }
    static SessionOptions options() {
        SessionOptions o;
        o.linkedEntry = Entry;
        o.linkedUnload = [] { return std::string(); };
        return o;
    }
    void send(const std::string& caller, const std::string& selector, void* handle = nullptr, AIRealPoint p = {50, 50}) {
        judge.begin();
        s.send(caller, selector, handle, p);
        judge.end(0, false, false);
    }
    std::string findings() const {
        std::string out;
        for (const reliability::Finding& f : judge.findings()) out += f.text + "\n";
        return out;
    }
    Session s;
    reliability::Judge judge;
};

TEST(JudgeRules, AFailureExcusesOnlyWhatItExplains) {
    const struct {
        const char* what;
        Misdeed misdeed;
        const char* failing;  // the operation that fails at every call, or none
        bool layerLocked;
        const char* selector;  // the Lock Tool's message, at P
        std::function<void(JudgedRun&)> before;
        const char* finding;  // null: the run is clean
    } cases[] = {
        {"the module as it is, the question failing: nothing follows the question", Misdeed::None,
         "AI User Suite.YesNoAlert", true, kSelectorMouseDown, nullptr, nullptr},
        {"the module as it is, the question's string failing to go: the string left is excused", Misdeed::None,
         "AI Unicode String Suite.Dispose", true, kSelectorMouseDown, nullptr, nullptr},
        {"the module as it is, its hit test failing while it tracks the cursor", Misdeed::None,
         "AI Hit Test Suite.HitTest", false, kSelectorTrackCursor, nullptr, nullptr},
        {"the module as it is, locking P", Misdeed::None, nullptr, false, kSelectorMouseDown, nullptr, nullptr},
        {"a question that could not be put taken for a yes", Misdeed::QuestionAlwaysYes, "AI User Suite.YesNoAlert", true,
         kSelectorMouseDown, nullptr, "failed: the question is a no"},
        {"a string never given back in a run where the question failed", Misdeed::KeepsItsStrings,
         "AI User Suite.YesNoAlert", true, kSelectorMouseDown, nullptr, "was never disposed of"},
        {"a context never left in a run where the question failed", Misdeed::LeavesAContext, "AI User Suite.YesNoAlert",
         true, kSelectorMouseDown, nullptr, "application contexts are unbalanced"},
        {"after a failed hit test, the cursor for an object on a layer it cannot find", Misdeed::SeesAHitWhereNoneIs,
         "AI Hit Test Suite.HitTest", false, kSelectorTrackCursor, nullptr, "loaded cursor 18008 after"},
        {"a handle of the host's that it never handed out", Misdeed::LocksAnotherObject, nullptr, false,
         kSelectorMouseDown, [](JudgedRun& r) { gOtherArt = reinterpret_cast<AIArtHandle>(makeHandle(HandleKind::Art,
                                                    static_cast<uint32_t>(r.s.doc().findArt("Q")))); },
         "a handle the host never handed out"},
        {"a change of the document at the question that no host call made", Misdeed::None, nullptr, true,
         kSelectorMouseDown,
         [](JudgedRun& r) { r.s.answer(false, [&r] { r.s.doc().art(r.s.doc().findArt("Q")).attrs |= kAttrLocked; }); },
         "the document is not what the successful calls made of it"},
    };
    for (const auto& c : cases) {
        {
            JudgedRun r(c.layerLocked);
            ASSERT_TRUE(r.findings().empty()) << c.what << ": startup: " << r.findings();
            gMisdeed = c.misdeed;  // from the click on: the module acquires its suites again at every message
            if (c.failing) ASSERT_TRUE(r.s.failOperation(c.failing, FaultRule::When::Every, 0, -108)) << c.failing;
            if (c.before) c.before(r);
            r.send(kCallerTool, c.selector, r.s.toolHandle("Lock Tool"));
            std::string found = r.findings();
            if (c.finding == nullptr)
                EXPECT_EQ(found, "") << c.what;
            else
                EXPECT_NE(found.find(c.finding), std::string::npos) << c.what << ": the judge found\n" << found;
            r.s.host().faults.clear();
            gMisdeed = Misdeed::None;
        }
    }
}

}  // namespace
}  // namespace host

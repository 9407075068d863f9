// The judge itself: after a failed host call it excuses only what that failure explains. A module that breaks a
// rule in a faulted run must still be reported. The module here is the real one, linked in, seeing the host
// through a basic suite that hands it one suite with one operation changed (the module's code stays as it is, so
// each case is exactly one misdeed); the same run with the host's own suites is the control and must be clean.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "iface/Interface.h"
#include "core/Session.h"
#include "reliability/Judge.h"

extern "C" host::iface::ASErr PluginMain(const char* caller, const char* selector, void* message);

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

// What the module does wrong, through the suite it is handed.
enum class Misdeed {
    None,
    QuestionAlwaysYes,  // it takes every question for a yes, a question that could not be put too
    KeepsItsStrings,    // it never gives a host string back (its dispose does nothing)
};

Misdeed gMisdeed = Misdeed::None;
const SPBasicSuite* gHostBasic = nullptr;
SPBasicSuite gBasic;
const AIUserSuite8* gHostUser8 = nullptr;
AIUserSuite8 gUser8;
AIUnicodeStringSuite gStrings;

AIBoolean YesWhatever(const UnicodeStringValue* question, AIBoolean yesIsDefault, const char* helpTopic) {
    gHostUser8->YesNoAlert(question, yesIsDefault, helpTopic);
    return 1;
}

ASErr KeepString(AIUnicodeStringRef) { return kNoErr; }

ASErr AcquireSuite(const char* name, ASInt32 version, const void** suite) {
    ASErr e = gHostBasic->AcquireSuite(name, version, suite);
    if (e != kNoErr || *suite == nullptr) return e;
    auto is = [&](const SuiteId& id) { return std::strcmp(name, id.name) == 0 && version == id.version; };
    if (gMisdeed == Misdeed::QuestionAlwaysYes && is(kSuiteUser8)) {
        gHostUser8 = static_cast<const AIUserSuite8*>(*suite);
        gUser8 = *gHostUser8;
        gUser8.YesNoAlert = YesWhatever;
        *suite = &gUser8;
    } else if (gMisdeed == Misdeed::KeepsItsStrings && is(kSuiteUnicodeString)) {
        gStrings = *static_cast<const AIUnicodeStringSuite*>(*suite);
        gStrings.Dispose = KeepString;
        *suite = &gStrings;
    }
    return e;
}

ASErr Entry(const char* caller, const char* selector, void* message) {
    auto* m = static_cast<PluginMessage*>(message);
    gHostBasic = m->basicSuite;
    gBasic = *gHostBasic;
    gBasic.AcquireSuite = AcquireSuite;
    m->basicSuite = &gBasic;
    return PluginMain(caller, selector, message);
}

// A locked layer "L" holding P; the module started, every message judged.
struct JudgedRun {
    JudgedRun() : s(options()), judge(s) {
        std::string error;
        EXPECT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("L");
        s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 100, 100);
        s.doc().layer(l).editable = false;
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
        const char* failing;  // the operation that fails at every call
        const char* finding;  // null: the run is clean
    } cases[] = {
        {"the module as it is, the question failing: nothing follows the question", Misdeed::None,
         "AI User Suite.YesNoAlert", nullptr},
        {"the module as it is, the question's string failing to go: the string left is excused", Misdeed::None,
         "AI Unicode String Suite.Dispose", nullptr},
        {"a question that could not be put taken for a yes", Misdeed::QuestionAlwaysYes, "AI User Suite.YesNoAlert",
         "failed: the question is a no"},
        {"a string never given back in a run where the question failed", Misdeed::KeepsItsStrings,
         "AI User Suite.YesNoAlert", "was never disposed of"},
    };
    for (const auto& c : cases) {
        {
            JudgedRun r;
            ASSERT_TRUE(r.findings().empty()) << c.what << ": startup: " << r.findings();
            gMisdeed = c.misdeed;  // from the click on: the module acquires its suites again at every message
            ASSERT_TRUE(r.s.failOperation(c.failing, FaultRule::When::Every, 0, -108)) << c.failing;
            r.send(kCallerTool, kSelectorMouseDown, r.s.toolHandle("Lock Tool"));  // on P, on the locked layer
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

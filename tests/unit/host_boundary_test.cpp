// The boundary between the module's frames and the host's: no exception of the host's may unwind through the
// module. The host runs code of its own inside the module's calls (the scripted user at a modal point, the
// model, the checks); whatever goes wrong there is the host's fault and must be reported as such, while the
// module gets the operation's failure value and returns normally.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "iface/Interface.h"
#include "core/Registry.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "reliability/Reliability.h"
#include "scenario/Scenario.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A callback of the host's throws at the cross-layer question, inside the module's mouse-down call. The module
// must not see the exception: the question answers no (its failure value), the tool message returns 0 as every
// tool message does, no error is shown, and the one violation names the host's fault.
TEST(HostBoundary, AHostCallbackThatThrowsAtAModalPointNeverReachesTheModule) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    int back = s.doc().addLayer("Back");
    s.doc().addShape(back, -1, "P", Shape::Rect, 0, 0, 100, 100);
    int front = s.doc().addLayer("Front");
    s.doc().addShape(front, -1, "F", Shape::Rect, 200, 0, 300, 100);
    ASSERT_EQ(s.startup(), kNoErr);
    s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});  // first pick: F
    s.answer(true, [] { throw std::runtime_error("the scripted user fell over"); });

    ASSERT_EQ(s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50}), kNoErr);

    ASSERT_EQ(s.violations().size(), 1u);
    const std::string& v = s.violations()[0].text;
    EXPECT_TRUE(contains(v, "host error: AI User Suite.YesNoAlert threw")) << v;
    EXPECT_TRUE(contains(v, "the scripted user fell over")) << v;
    EXPECT_EQ(s.violations()[0].messageLabel, "AI Tool / AI Mouse Down");
    EXPECT_TRUE(dialogs::manager(s.host()).runs.empty()) << "an error was shown to the user";
    EXPECT_EQ(s.countCalls("AI Art Suite.ReorderArt"), 0) << "the failed question reads as no";
    EXPECT_EQ(s.doc().order(back, false), "P");
    EXPECT_EQ(s.host().heldTotal(), 0);  // the module went on to release its suites
}

// Every operation the host serves is entered through the guard: the host's code throws inside each one in turn
// (at its first call in a scenario that reaches them all), and each time the module carries on with the
// operation's failure value. An entry left unguarded lets the exception into the module, which turns it into
// '!EXC' (or lets it out of the entry point): then the first violation is not the host's fault.
const char* kEveryOperation =
    "layer Back\n"
    "  rect P 0 0 100 100\n"
    "  group G\n"
    "    rect c 120 0 180 100\n"
    "layer Front\n"
    "  rect F 200 0 300 100\n"
    "layer Shut locked\n"
    "  rect L 400 0 500 100\n"
    "fault AI Notifier Suite.AddNotifier code -108\n"
    "dialog \"Error Dialog\" press 1\n"
    "startup\n"
    "select Arrange\n"
    "track Arrange at 250 50\n"
    "down Arrange at 150 50\n"
    "modifiers placement\n"
    "track Arrange at 250 50\n"
    "answer yes\n"
    "down Arrange at 250 50\n"
    "modifiers none\n"
    "down Arrange at 600 600\n"
    "select Lock\n"
    "track Lock at 450 50\n"
    "answer yes\n"
    "down Lock at 450 50\n"
    "dialog \"About Dialog\" press 1\n"
    "about\n"
    "dialog CalvenardAbout press 9 press 7\n"
    "menu update \"Pellistra...\"\n"
    "menu go \"Pellistra...\"\n"
    "fault acquire AI URL Suite code 'S!Fd'\n"
    "menu go \"Pellistra...\"\n"
    "shutdown\n";

// Installs its rule when the run starts and lists the operations the run called. (The scenario's own faults each
// fire once: a `faults clear` would remove the rule.)
class Probe : public scenario::RunObserver {
public:
    explicit Probe(const FaultRule* rule) : rule_(rule) {}
    void line(scenario::Runner& r, const scenario::Line&) override {
        if (started_) return;
        started_ = true;
        if (rule_ != nullptr) r.session().addFault(*rule_);
    }
    void acted(scenario::Runner& r, const scenario::Line&, const scenario::LastAction& a) override {
        for (size_t i = a.logBegin; i < a.logEnd; ++i) {
            const CallRecord& c = r.session().host().log[i];
            called.insert(c.op->fullName());
            if (c.hostFault) hostFaults.insert(c.op->fullName());
        }
    }
    std::set<std::string> called, hostFaults;  // hostFaults: the calls answered as failed after the host threw

private:
    const FaultRule* rule_;
    bool started_ = false;
};

struct Played {
    int status;
    std::string out;
    std::set<std::string> called, hostFaults;
};

Played play(const FaultRule* rule) {
    scenario::RunOptions options;
    Probe probe(rule);
    options.observer = &probe;
    std::ostringstream out;
    scenario::Runner runner(scenario::readScenario("every.scn", kEveryOperation), options, out);
    int status = runner.run();
    return {status, out.str(), probe.called, probe.hostFaults};
}

TEST(HostBoundary, EveryOperationGivesTheModuleItsFailureValueWhenTheHostThrowsInside) {
    // Served, but the module has no use for it.
    const std::set<std::string> kNeverCalled = {"ADM Item Suite.GetBoundsRect"};
    Played clean = play(nullptr);
    ASSERT_EQ(clean.status, 0) << clean.out;
    // The scenario must reach every other operation, so that none escapes the check below.
    for (const Op* op : SuiteRegistry::instance().ops())
        EXPECT_EQ(clean.called.count(op->fullName()), kNeverCalled.count(op->fullName()) ? 0u : 1u) << op->fullName();

    for (const Op* op : SuiteRegistry::instance().ops()) {
        if (kNeverCalled.count(op->fullName())) continue;
        SCOPED_TRACE(op->fullName());
        FaultRule rule;
        rule.target = FaultRule::Target::Operation;
        rule.op = op;
        rule.hostThrows = true;
        Played p = play(&rule);
        EXPECT_EQ(p.status, 1);
        // The run fails at the first violation, and that is the host's fault, in the operation that threw.
        size_t fail = p.out.find("\nFAIL ");
        ASSERT_NE(fail, std::string::npos) << p.out;
        std::string verdict = p.out.substr(fail + 1);
        EXPECT_TRUE(contains(verdict, "host error: " + op->fullName() + " threw inside the module's call")) << verdict;
        EXPECT_EQ(p.hostFaults, std::set<std::string>{op->fullName()}) << "the call is not marked in the log";
        EXPECT_FALSE(contains(p.out, "'!EXC'")) << "the exception reached the module";
        EXPECT_FALSE(contains(p.out, "an exception left")) << "the exception crossed the module";
    }
}

// A scripted action at a modal point that the host cannot send fails the run at its own line, once the module's
// call is over; it is not thrown through the module's frames (which turned it into '!EXC' and an error dialog).
// (The Lock Tool is one the module names, so the file reads; a failed icon keeps the module from adding it.)
TEST(HostBoundary, AnActionAtAModalPointThatCannotBeSentFailsTheRunAtItsLine) {
    const char* text =
        "layer Back\n"
        "  rect P 0 0 100 100\n"
        "layer Front\n"
        "  rect F 200 0 300 100\n"
        "fault ADM Icon Suite.GetType nth 2\n"
        "dialog \"Error Dialog\" press 1\n"
        "startup\n"
        "down Arrange at 250 50\n"
        "answer yes then track Lock at 50 50\n"
        "down Arrange at 50 50\n"
        "expect order Back: P F\n";
    std::ostringstream out;
    scenario::Runner runner(scenario::readScenario("t.scn", text), scenario::RunOptions{}, out);
    EXPECT_EQ(runner.run(), 1);
    EXPECT_TRUE(contains(out.str(), "\nFAIL t.scn:9: the toolbox has no tool \"Lock\"\n")) << out.str();
    EXPECT_FALSE(contains(out.str(), "'!EXC'")) << out.str();
    EXPECT_FALSE(contains(out.str(), "VIOLATION")) << out.str();
}

// The same in a faulted run of the sweep: the failure of the Lock Tool's AddTool ends startup before the About
// item is added, so neither the tracking message at the question nor the menu update in the About dialog can be
// sent. Both are skipped and counted, and the run holds (the old host reported '!EXC' and an error dialog).
TEST(HostBoundary, TheSweepSkipsAndCountsActionsAtModalPointsItCannotSend) {
    const std::string file = std::string(PELLISTRA_SOURCE_DIR) + "/tests/scenarios/frame_modal_point_actions.scn";
    reliability::RunReport plain = reliability::runScenario(reliability::RunPlan{file});
    ASSERT_EQ(plain.status, 0) << plain.runnerOutput;
    ASSERT_TRUE(plain.findings.empty());
    EXPECT_EQ(plain.skipped, 0);
    uint64_t lockTool = 0;
    int addTools = 0;
    for (size_t i = 0; i < plain.opNames.size() && lockTool == 0; ++i)
        if (plain.opNames[i] == "AI Tool Suite.AddTool" && ++addTools == 2) lockTool = i + 1;
    ASSERT_NE(lockTool, 0u);

    reliability::RunPlan plan{file};
    plan.faultCall = lockTool;
    plan.faultCode = -108;
    reliability::RunReport rep = reliability::runScenario(plan);
    EXPECT_EQ(rep.status, 0) << rep.runnerOutput;
    for (const reliability::Finding& f : rep.findings) ADD_FAILURE() << "line " << f.line << ": " << f.text;
    EXPECT_EQ(rep.skipped, 2);
}

}  // namespace
}  // namespace host

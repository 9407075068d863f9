// A user at the screen instead of a script (the play page): the host asks Host::liveQuestion for a question no
// scripted answer is queued for, tells Host::liveAlert of an alert, and asks DialogManager::liveUser for each
// next action of a modal run with no script; a scripted answer still comes first. And a scenario document read
// apart from a run, and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "scenario/Scenario.h"

namespace host {
namespace {

// The layer blocks are already in the form writeDocument produces, so the round trip can compare
// text exactly. The last two lines are run steps, there to show that reading a document passes
// over them. Layer 0, "Back", starts locked, which the Lock Tool test below depends on.
const char* kDrawing =
    "layer Back locked\n"
    "  rect Sky 0 0 640 200 fill #bfe0f5\n"
    "layer Front\n"
    "  rect \"Red square\" 30 170 190 330 selected fill #d64545\n"
    "  group Badge\n"
    "    ellipse \"Gold disc\" 400 180 500 280 locked\n"
    "startup\n"
    "expect result 0\n";

Document drawing() {
    Document d;
    scenario::readDocument(scenario::readScenario("drawing.scn", kDrawing), d);
    return d;
}

TEST(ScenarioDocument, ReadsTheLayerBlocksAloneAndWritesThemBack) {
    Document d = drawing();
    ASSERT_EQ(d.layers().size(), 2u);
    EXPECT_FALSE(d.layers()[0].editable);
    std::string text = scenario::writeDocument(d);
    EXPECT_EQ(text,
              "layer Back locked\n"
              "  rect Sky 0 0 640 200 fill #bfe0f5\n"
              "layer Front\n"
              "  rect \"Red square\" 30 170 190 330 selected fill #d64545\n"
              "  group Badge\n"
              "    ellipse \"Gold disc\" 400 180 500 280 locked\n");
    // A second read and write must give the same text, so what the writer puts out is itself a
    // readable scenario.
    Document again;
    scenario::readDocument(scenario::readScenario("again.scn", text), again);
    EXPECT_EQ(scenario::writeDocument(again), text);
}

TEST(ScenarioDocument, AMistakeNamesItsLineAndLeavesTheDocumentAsItWas) {
    Document d = drawing();
    std::string before = scenario::writeDocument(d);
    try {
        scenario::readDocument(scenario::readScenario("bad.scn", "layer A\n  rect B 1 2 three 4\n"), d);
        FAIL() << "no mistake";
    } catch (const scenario::Mistake& m) {
        EXPECT_NE(std::string(m.what()).find("bad.scn:2"), std::string::npos) << m.what();
    }
    EXPECT_EQ(scenario::writeDocument(d), before);
}

struct Live {
    Session s;
    std::vector<std::string> asked;
    // The drawing is put in the host before load and startup, so the module starts with it open.
    // The function returns void because ASSERT_* leaves it with a plain return.
    void start() {
        s.host().doc = drawing();
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        ASSERT_EQ(s.startup(), 0);
    }
};

TEST(LiveUser, AnswersTheQuestionsNoScriptAnswersAndAScriptedAnswerComesFirst) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        Live l;
        l.start();
        // The handler stays installed for both clicks, so the length of asked tells which of them
        // reached the user.
        l.s.host().liveQuestion = [&](const std::string& text, bool yesIsDefault) {
            l.asked.push_back(text);
            EXPECT_TRUE(yesIsDefault);
            return yes;
        };
        l.s.tool("AI Select", "Lock Tool");
        // Sky covers x 0 to 640 and y 0 to 200; the red square begins at y 170, so nothing lies in
        // front of it at (100, 60).
        l.s.tool("AI Mouse Down", "Lock Tool", {100, 60});  // the sky, on a locked layer
        ASSERT_EQ(l.asked, std::vector<std::string>{"Layer is locked. Do you want to unlock it?"});
        EXPECT_EQ(l.s.doc().layers()[0].editable, yes);
        ASSERT_EQ(l.s.host().questions.size(), 1u);
        EXPECT_TRUE(l.s.host().questions[0].answered);
        EXPECT_EQ(l.s.host().questions[0].yes, yes);
        // A scripted answer is taken before the user is asked.
        l.s.host().doc.layer(0).editable = false;
        // The script gives the opposite of what the live user would say, so the layer's final
        // state shows whose answer was used: with yes true, the layer must stay locked.
        l.s.answer(!yes);
        l.s.tool("AI Mouse Down", "Lock Tool", {100, 60});
        EXPECT_EQ(l.asked.size(), 1u);
        EXPECT_EQ(l.s.doc().layers()[0].editable, !yes);
        EXPECT_TRUE(l.s.violations().empty()) << l.s.violations()[0].text;
    }
}

TEST(LiveUser, PlaysTheUsersDialogActionsUntilTheRunEndsAndClosesTheDialogWhenTheUserIsGone) {
    struct Case {
        const char* what;
        std::vector<int> presses;  // 0: the user is gone
        int32_t value;
        std::vector<std::string> opened;
    };
    // Item 7 ends the run with value 0, while item 9 opens the page and leaves the dialog up, so
    // the user is asked again.
    const Case cases[] = {
        {"OK", {7}, 0, {}},
        {"Website, then OK", {9, 7}, 0, {"https://www.calvenard.com/"}},
        {"the user gone", {0}, dialogs::kHostCloseValue, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Live l;
        l.start();
        size_t next = 0;
        std::vector<std::string> shown;
        dialogs::manager(l.s.host()).liveUser = [&](int run, dialogs::UserAction* a) {
            // The title is noted before the choice is made, so each request counts, even one
            // answered with false: presses {9, 7} give two titles and {0} gives one.
            shown.push_back(dialogs::manager(l.s.host()).runs[static_cast<size_t>(run)].title);
            // False means that no user is left, and the run then ends with kHostCloseValue.
            // Running out of presses counts the same, so the index stays in range.
            if (next >= c.presses.size() || c.presses[next] == 0) return false;
            *a = dialogs::UserAction::press(c.presses[next++]);
            return true;
        };
        l.s.menuGo("Pellistra...");
        const auto& runs = dialogs::manager(l.s.host()).runs;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].value, c.value);
        EXPECT_EQ(shown, std::vector<std::string>(c.presses.size(), "About Pellistra"));
        EXPECT_EQ(l.s.host().openedUrls, c.opened);
        EXPECT_TRUE(l.s.violations().empty()) << l.s.violations()[0].text;
    }
}

TEST(LiveUser, SeesTheAlertBeforeTheErrorDialog) {
    Live l;
    l.start();
    std::vector<std::string> events;
    // Both handlers write to one list, which is what makes the order of alert and dialog
    // checkable.
    l.s.host().liveAlert = [&](const std::string& text) { events.push_back("alert: " + text); };
    dialogs::manager(l.s.host()).liveUser = [&](int run, dialogs::UserAction* a) {
        events.push_back("dialog: " + dialogs::manager(l.s.host()).runs[static_cast<size_t>(run)].name);
        *a = dialogs::UserAction::press(1);
        return true;
    };
    // The fault is added after startup has succeeded, so it strikes when the tool's selection
    // acquires the layer suite, and the code comes back as the result of that call.
    FaultRule r;
    r.target = FaultRule::Target::Acquire;
    r.suite = "AI Layer Suite";
    r.code = -108;
    l.s.addFault(r);
    EXPECT_EQ(l.s.tool("AI Select", "Lock Tool"), -108);
    EXPECT_EQ(events, (std::vector<std::string>{"alert: Error: -108, suite: AI Layer Suite, version: 11!",
                                                "dialog: Error Dialog"}));
    EXPECT_TRUE(l.s.violations().empty()) << l.s.violations()[0].text;
}

}  // namespace
}  // namespace host

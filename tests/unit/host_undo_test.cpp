// The document's undo history: what makes a step, what undo and redo put back, and when they are refused.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "core/Session.h"
#include "model/History.h"
#include "scenario/Scenario.h"

namespace host {
namespace {

using namespace host::iface;

// Back: P Q; Front: F { f1 f2 } G. Layer and object numbers as built.
struct Fixture {
    Document d;
    int back, front, P, Q, F, f1, f2, G;
    Fixture() {
        back = d.addLayer("Back");
        P = d.addShape(back, -1, "P", Shape::Rect, 0, 0, 100, 100);
        Q = d.addShape(back, -1, "Q", Shape::Rect, 200, 0, 300, 100);
        front = d.addLayer("Front");
        F = d.addGroup(front, -1, "F");
        f1 = d.addShape(front, F, "f1", Shape::Rect, 400, 0, 500, 100);
        f2 = d.addShape(front, F, "f2", Shape::Rect, 450, 0, 550, 100);
        G = d.addShape(front, -1, "G", Shape::Rect, 600, 0, 700, 100);
    }
    std::string text() const {
        return d.order(back, true) + " | " + d.order(front, true) + (d.layers()[back].editable ? "" : " back-locked") +
               (d.layers()[front].visible ? "" : " front-hidden");
    }
};

// Each edit, undone, gives the document back as it was (both layers of a move across layers, the members' layer
// of a moved group, the lock of an object and of its layer together); redone, the document the edit made.
TEST(History, UndoPutsBackAndRedoMakesAgainWhatEachEditChanged) {
    const struct {
        const char* what;
        std::function<void(Fixture&)> edit;
        const char* after;
    } cases[] = {
        {"a group moved across layers", [](Fixture& x) { x.d.reorder(x.F, kPlacementAbove, x.P); },
         "P F { f1 f2 } Q[locked] | G[selected] back-locked"},
        {"a move within a group's members", [](Fixture& x) { x.d.reorder(x.f1, kPlacementAbove, x.f2); },
         "P Q[locked] | F { f2 f1 } G[selected] back-locked"},
        {"a move out of a group into the other layer",
         [](Fixture& x) { x.d.reorder(x.f2, kPlacementBelow, x.P); }, "f2 P Q[locked] | F { f1 } G[selected] back-locked"},
        {"an object and its layer unlocked together",
         [](Fixture& x) {
             x.d.layer(x.back).editable = true;
             x.d.art(x.Q).attrs &= ~kAttrLocked;
             x.d.art(x.Q).attrs |= kAttrSelected;
         },
         "P Q[selected] | F { f1 f2 } G[selected]"},
        {"a layer hidden", [](Fixture& x) { x.d.layer(x.front).visible = false; }, "P Q[locked] | F { f1 f2 } G[selected] back-locked front-hidden"},
    };
    for (const auto& c : cases) {
        Fixture x;
        x.d.layer(x.back).editable = false;
        x.d.art(x.Q).attrs |= kAttrLocked;
        x.d.art(x.G).attrs |= kAttrSelected;
        const std::string before = x.text();
        History h;
        h.begin(x.d);
        c.edit(x);
        ASSERT_TRUE(h.commit(x.d, "Edit")) << c.what;
        const std::string after = x.text();
        EXPECT_EQ(after, c.after) << c.what;
        ASSERT_TRUE(h.undo(x.d)) << c.what;
        EXPECT_EQ(x.text(), before) << c.what;
        for (int a : {x.f1, x.f2}) EXPECT_EQ(x.d.art(a).layer, x.front) << c.what;
        EXPECT_EQ(x.d.hitTest(650, 50), x.G) << c.what;  // the model's own queries agree with the lists put back
        EXPECT_EQ(x.d.nextSibling(x.Q), x.P) << c.what;
        ASSERT_TRUE(h.redo(x.d)) << c.what;
        EXPECT_EQ(x.text(), after) << c.what;
        EXPECT_FALSE(h.canRedo()) << c.what;
        EXPECT_EQ(h.undoName(), "Edit") << c.what;
    }
}

// What is a step and what is not; a new step drops the undone ones; the oldest go beyond the bound.
TEST(History, StepsAreChangesBeyondTheSelectionAndANewOneDropsTheRedo) {
    Fixture x;
    History h;
    h.begin(x.d);
    x.d.art(x.P).attrs |= kAttrSelected;  // a selection alone
    EXPECT_FALSE(h.commit(x.d, "Select"));
    EXPECT_FALSE(h.canUndo());
    h.begin(x.d);
    EXPECT_FALSE(h.commit(x.d, "Nothing"));

    h.begin(x.d);
    x.d.reorder(x.P, kPlacementAbove, x.Q);
    x.d.art(x.P).attrs &= ~kAttrSelected;
    x.d.art(x.G).attrs |= kAttrSelected;  // a step's selection changes beyond the objects it moved
    ASSERT_TRUE(h.commit(x.d, "Arrange Tool"));
    h.begin(x.d);
    x.d.art(x.G).attrs |= kAttrLocked;
    ASSERT_TRUE(h.commit(x.d, "Lock Tool"));
    EXPECT_EQ(h.doneNames(), (std::vector<std::string>{"Arrange Tool", "Lock Tool"}));
    ASSERT_TRUE(h.undo(x.d));
    ASSERT_TRUE(h.undo(x.d));
    EXPECT_EQ(x.d.order(x.back, true), "P[selected] Q");  // the selection as it was before the move
    EXPECT_EQ(x.d.order(x.front, true), "F { f1 f2 } G");
    EXPECT_EQ(h.undoneNames(), (std::vector<std::string>{"Arrange Tool", "Lock Tool"}));
    EXPECT_FALSE(h.undo(x.d));

    h.begin(x.d);
    x.d.layer(x.front).visible = false;
    ASSERT_TRUE(h.commit(x.d, "Layer Visibility"));
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(h.redo(x.d));

    for (size_t i = 0; i < History::kMaxSteps + 5; ++i) {
        h.begin(x.d);
        x.d.art(x.G).attrs ^= kAttrLocked;
        ASSERT_TRUE(h.commit(x.d, "Lock " + std::to_string(i)));
    }
    EXPECT_EQ(h.doneNames().size(), History::kMaxSteps);
    EXPECT_EQ(h.doneNames().front(), "Lock 5");

    // A message's step: the document as it was at the first change in it, the later changes in the same step.
    h.open();
    EXPECT_FALSE(h.commit(x.d, "Pointer move"));  // nothing changed it
    h.open();
    h.willChange(x.d);
    x.d.reorder(x.P, kPlacementAbove, x.Q);
    h.willChange(x.d);
    x.d.layer(x.back).editable = false;
    ASSERT_TRUE(h.commit(x.d, "Arrange Tool"));
    ASSERT_TRUE(h.undo(x.d));
    EXPECT_EQ(x.d.order(x.back), "P Q");
    EXPECT_TRUE(x.d.layers()[x.back].editable);
}

// A document changed outside the history since the step: the undo is refused and changes nothing.
TEST(History, RefusesAStepTheDocumentNoLongerFits) {
    Fixture x;
    History h;
    h.begin(x.d);
    x.d.reorder(x.P, kPlacementAbove, x.Q);
    ASSERT_TRUE(h.commit(x.d, "Arrange Tool"));
    x.d.reorder(x.Q, kPlacementAbove, x.P);  // not through the history
    const std::string now = x.text();
    EXPECT_FALSE(h.undo(x.d));
    EXPECT_EQ(x.text(), now);
    EXPECT_FALSE(h.canUndo());
}

// Undo while a question of the module's is open: refused with a clear message, the document untouched, and the
// step still there once the module is back.
TEST(SessionUndo, RefusedWhileAMessageIsInProgress) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    int l = s.doc().addLayer("L");
    int P = s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 100, 100);
    s.doc().addShape(l, -1, "Q", Shape::Rect, 200, 0, 300, 100);
    int m = s.doc().addLayer("M");
    s.doc().addShape(m, -1, "F", Shape::Rect, 400, 0, 500, 100);
    ASSERT_EQ(s.startup(), kNoErr);
    s.tool(kSelectorSelect, "Arrange Tool");
    s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});   // P
    s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});  // P above Q: one step
    ASSERT_EQ(s.host().history.undoName(), "Arrange Tool");
    const std::string moved = s.doc().order(l) + " | " + s.doc().order(m);

    bool refused = false;
    std::string why, during;
    s.tool(kSelectorMouseDown, "Arrange Tool", {450, 50});  // F
    s.answer(true, [&] {
        refused = !s.undo(&why);
        during = s.doc().order(l) + " | " + s.doc().order(m);
    });
    s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});  // Q on the other layer: the question
    EXPECT_TRUE(refused);
    EXPECT_NE(why.find("cannot undo while a message to the module is in progress"), std::string::npos) << why;
    EXPECT_EQ(during, moved);
    EXPECT_EQ(s.doc().order(l), "Q F P");
    EXPECT_EQ(s.host().history.doneNames(), (std::vector<std::string>{"Arrange Tool", "Arrange Tool"}));
    EXPECT_TRUE(s.violations().empty()) << s.violations()[0].text;

    std::string w2;
    ASSERT_TRUE(s.undo(&w2)) << w2;
    EXPECT_EQ(s.doc().order(l) + " | " + s.doc().order(m), moved);
    EXPECT_EQ(s.doc().art(P).layer, l);
}

// The scenario lines: a step must exist (and be the one named), else the line fails saying why.
TEST(SessionUndo, ScenarioLinesFailClearlyWithoutTheirStep) {
    const char* doc =
        "layer L\n"
        "  rect A 0 0 100 100\n"
        "  rect B 200 0 300 100\n"
        "layer M\n"
        "  rect F 400 0 500 100\n"
        "startup\n"
        "select Arrange\n";
    const struct {
        const char* lines;
        const char* says;
    } cases[] = {
        {"undo\n", "t.scn:8: nothing to undo"},
        {"redo\n", "t.scn:8: nothing to redo"},
        {"down Arrange on A\ndown Arrange on B\nundo \"Lock Tool\"\n",
         "t.scn:10: the step to undo is \"Arrange Tool\", not \"Lock Tool\""},
        {"down Arrange on A\ndown Arrange on B\nundo\ndown Arrange on A\ndown Arrange on B\nredo\n",
         "t.scn:13: nothing to redo"},
        {"down Arrange on A\ndown Arrange on B\nundo\nundo\n", "t.scn:11: nothing to undo"},
        {"down Arrange on A\ndown Arrange on B\ndown Arrange on F\nanswer yes then undo\ndown Arrange on A\n",
         "t.scn:11: cannot undo while a message to the module is in progress"},
        {"undo\n  down Arrange on A\n", "t.scn:9: this directive takes no indented lines"},
        {"down Arrange on A\ndown Arrange on B\nexpect undo \"Lock Tool\"\n",
         "t.scn:10: Edit > Undo would take \"Arrange Tool\", expected \"Lock Tool\""},
        {"down Arrange on A\ndown Arrange on B\nundo\nexpect redo nothing\n",
         "t.scn:11: Edit > Redo would take \"Arrange Tool\", expected nothing"},
        {"expect undo \"Arrange Tool\"\n", "t.scn:8: Edit > Undo would take nothing, expected \"Arrange Tool\""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        scenario::Runner r(scenario::readScenario("t.scn", std::string(doc) + c.lines), scenario::RunOptions{}, out);
        int status = r.run();
        EXPECT_NE(status, 0) << c.lines;
        EXPECT_NE(out.str().find(c.says), std::string::npos) << c.lines << out.str();
    }
}

}  // namespace
}  // namespace host

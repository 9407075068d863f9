// Reading and playing scenario files: verdicts, and mistakes reported as file:line before anything runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ScenarioPlay.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// Scenario text goes in here, and what comes out is checked: the line tree from readScenario, the
// status and printed output from play, and the suggestion from closestName. A status of 0 means
// the scenario held, 1 that a line failed while running, and 2 that mistakes were found
// beforehand, so nothing ran. Each test builds its own text, and the tests that append to this
// shared document must count its four lines when they name a line number. P and the group member a
// lie apart, so a click at 50 50 hits P and one at 250 50 hits a.
const char* kDoc =
    "layer L\n"
    "  rect P 0 0 100 100\n"
    "  group G\n"
    "    rect a 200 0 300 100\n";

TEST(ScenarioReader, QuotesCommentsAndBlocks) {
    std::vector<Line> lines = readScenario("t.scn",
                                           "layer L   # the layer\n"
                                           "  group G\n"
                                           "    rect \"a b\" 0 0 1 1\n"
                                           "\n"
                                           "expect questions \"x # not a comment\"\n");
    // Blank lines and comments produce no entry, and indented lines hang below their parent, so
    // five lines of text leave two at the top. The count is asserted because the checks below
    // index into the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].words, (std::vector<std::string>{"layer", "L"}));
    ASSERT_EQ(lines[0].children.size(), 1u);
    EXPECT_EQ(lines[0].children[0].children[0].words[1], "a b");
    // Numbers follow the source text, not the entries: the blank fourth line still counts, which
    // makes the expect line number 5.
    EXPECT_EQ(lines[1].number, 5);
    EXPECT_EQ(lines[1].words[2], "x # not a comment");
}

TEST(ScenarioRunner, MistakesAreReportedWithFileAndLineBeforeAnythingRuns) {
    // Where a case begins with startup, that line is valid and comes before the mistake. A runner
    // that checked each line only on reaching it would already have sent the startup message,
    // which the last check in the loop looks for.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"startup\nfrobnicate\n", "t.scn:2: unknown directive \"frobnicate\""},
        {"startup\nexpect weather sunny\n", "t.scn:2: unknown expectation \"weather\""},
        {"startup\ndown Arrange 5 5\n", "t.scn:2: expected \"at X Y\""},
        {"startup\nexpect calls AI Art Suite.Reorder = 1\n", "t.scn:2: no host operation is called \"AI Art Suite.Reorder\""},
        {"layer L\n  rect P 0 0 1\n", "t.scn:2: missing Y2"},
        {"layer L\n    rect P 0 0 1 1\n  rect Q 0 0 1 1\n", "t.scn:3: this line's indentation matches no line above it"},
        {"startup\nexpect questions \"open\n", "t.scn:2: a quoted text is not closed"},
        {"startup\nfault call 0\n", "t.scn:2: calls are counted from 1"},
    };
    for (const auto& c : cases) {
        Outcome o = play(c.text);
        EXPECT_EQ(o.status, 2) << c.text;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("SP Interface / Startup"), std::string::npos) << "ran before checking: " << o.out;
    }
}

// A file with several mistakes: every one is reported, in line order, and nothing runs. Names the document or the
// module's toolbox will not have are mistakes too, found before anything runs, with the close name suggested.
TEST(ScenarioRunner, EveryMistakeOfAFileIsReportedBeforeAnythingRuns) {
    const struct {
        const char* what;
        std::string text;
        std::string says;  // the whole output
    } cases[] = {
        {"names and directives",
         "layer L\n"
         "  rect P 0 0 100 100\n"
         "  rect P 0 0 1 1\n"
         "startup\n"
         "select Arange\n"
         "down Lock at 5 5\n"
         "expect order L: P Q\n"
         "expect selected p\n"
         "expect layer Lx editable\n"
         "user lock Pp\n"
         "send \"AI Tool\" \"AI Select\" tool Lck\n"
         "frobnicate\n",
         "t.scn:3: a second object named \"P\"\n"
         "t.scn:5: the module has no tool \"Arange\" (did you mean \"Arrange\"?)\n"
         "t.scn:7: no object named \"Q\" in the document\n"
         "t.scn:8: no object named \"p\" in the document (did you mean \"P\"?)\n"
         "t.scn:9: no layer named \"Lx\" in the document (did you mean \"L\"?)\n"
         "t.scn:10: no object named \"Pp\" in the document (did you mean \"P\"?)\n"
         "t.scn:11: the module has no tool \"Lck\" (did you mean \"Lock\"?)\n"
         "t.scn:12: unknown directive \"frobnicate\" (see pellistra-host --help)\n"},
        {"every object line of a block, and the names of the good ones stay known",
         "layer L\n"
         "  rect P 0 0 1\n"
         "  oval Q 0 0 1 1\n"
         "  group G fill #123\n"
         "    rect a 0 0 1 1\n"
         "expect order L: P Q G { a }\n",
         "t.scn:2: missing Y2\n"
         "t.scn:3: unknown object kind \"oval\" (rect, ellipse, group)\n"
         "t.scn:4: a group has no fill of its own; give its members one\n"},
        {"a name in braces, and a group member",
         "layer L lcoked\n"
         "  group G\n"
         "    rect a 0 0 1 1\n"
         "expect order L: G{a,b}\n",
         "t.scn:1: unknown layer flag \"lcoked\" (locked, hidden)\n"
         "t.scn:4: no object named \"b\" in the document\n"},
        {"the reader's mistakes, all of them",
         "layer L\n"
         "\trect P 0 0 1 1\n"
         "expect questions \"open\n"
         "layer M\n"
         "    rect Q 0 0 1 1\n"
         "  rect R 0 0 1 1\n"
         "    rect S 0 0 1 1\n"
         "  rect T 0 0 1 1\n",
         "t.scn:2: indent with spaces, not tabs\n"
         "t.scn:3: a quoted text is not closed\n"
         "t.scn:6: this line's indentation matches no line above it\n"
         "t.scn:8: this line's indentation matches no line above it\n"},
    };
    for (const auto& c : cases) {
        Outcome o = play(c.text);
        EXPECT_EQ(o.status, 2) << c.what;
        // A final newline is added only when non-empty output lacks one, so each expected text can
        // end every message the same way.
        EXPECT_EQ(o.out + (o.out.empty() || o.out.back() == '\n' ? "" : "\n"), c.says) << c.what;
    }
}

TEST(ScenarioRunner, ANoteTakesTheRestOfItsLine) {
    // Unquoted text keeps its comma and inner quotes as written, while a note that is one quoted
    // text loses the surrounding quotes.
    Outcome o = play("note Lock the red square, then \"unlock\" it\nnote \"A quoted note\"\nstartup\n");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("1: note: Lock the red square, then \"unlock\" it\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("2: note: A quoted note\n"), std::string::npos) << o.out;
    EXPECT_EQ(play("note\nstartup\n").out, "t.scn:1: an empty note\n");
}

TEST(ScenarioNames, TheClosestNameIsOnlySuggestedWhenItIsClose) {
    // A difference of case (arrange), one missing letter (Lck) or one extra letter (Pp) still
    // finds the known name.
    const std::vector<std::string> known = {"Arrange", "Lock", "P", "Red square", "Green bar"};
    const struct {
        const char* name;
        const char* closest;
    } cases[] = {
        {"Arange", "Arrange"}, {"arrange", "Arrange"}, {"Lck", "Lock"},       {"Pp", "P"},
        {"Red sqare", "Red square"}, {"Q", ""},         {"Blue circle", ""}, {"Lokc", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(closestName(c.name, known), c.closest) << c.name;
}

TEST(ScenarioRunner, PassesWhenEveryExpectationHolds) {
    // Order is listed from back to front. The first click picks P and the second hits a, but P
    // lands above the whole group G rather than inside it, so P moves from first to last.
    Outcome o = play(std::string(kDoc) +
                     "startup\n"
                     "select Arrange\n"
                     "down Arrange at 50 50\n"
                     "expect selected P\n"
                     "expect cursor 18022\n"
                     "down Arrange at 250 50\n"
                     "expect order L: G { a } P\n");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("PASS t.scn"), std::string::npos);
}

TEST(ScenarioRunner, TheFirstFailedExpectationEndsTheRun) {
    Outcome o = play(std::string(kDoc) +
                     "startup\n"
                     "select Arrange\n"
                     "down Arrange at 250 50\n"
                     "expect cursor 18021\n"
                     "expect selected none\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("FAIL t.scn:8: the cursor is 18022, expected 18021"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("expect selected none"), std::string::npos);
}

TEST(ScenarioRunner, AViolationFailsUnlessTheNextLinesExpectIt) {
    std::string base = "layer A\n  rect P 0 0 10 10\nlayer B\n  rect F 20 0 30 10\n"
                       "startup\nselect Arrange\ndown Arrange at 25 5\ndown Arrange at 5 5\n";
    Outcome unexpected = play(base + "expect selected none\n");
    EXPECT_EQ(unexpected.status, 1);
    EXPECT_NE(unexpected.out.find("t.scn:8: violation in message 4 (AI Tool / AI Mouse Down)"), std::string::npos)
        << unexpected.out;
    EXPECT_NE(unexpected.out.find("question with no scripted answer"), std::string::npos);

    // The claim quotes only part of the violation's text and stands directly after the line that
    // caused it; the run then carries on to the next expectation.
    Outcome claimed = play(base + "expect violation \"no scripted answer\"\nexpect selected none\n");
    EXPECT_EQ(claimed.status, 0) << claimed.out;

    // A claim whose text does not match leaves the violation unclaimed, so expecting some
    // violation is not enough to pass.
    Outcome wrongClaim = play(base + "expect violation \"stale hit\"\n");
    EXPECT_EQ(wrongClaim.status, 1);
}

}  // namespace
}  // namespace scenario
}  // namespace host

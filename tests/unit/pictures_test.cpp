// The demo's pictures: the SVG writer on frames made by hand (well-formed XML, shapes in paint order with their
// fills, selection and lock marks, the cursor's hot spot on the click), and the story teller on a small scenario
// played against the module (its words, one picture per step, the page).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pictures/Frame.h"
#include "pictures/Story.h"

namespace host {
namespace pictures {
namespace {

// A small XML well-formedness check: balanced, properly nested tags with one root element, quoted attributes,
// and no raw '<' or stray '&' in text or attribute values. Returns an empty string, or what is wrong.
std::string xmlProblem(const std::string& x) {
    // Names of the elements still open, innermost last, while `roots` counts the elements that
    // begin when this stack is empty. The end of the scan needs both: an empty stack shows that
    // the nesting closed, and one root shows that the text is a single document.
    std::vector<std::string> open;
    int roots = 0;
    // Takes the index of an '&'. The five named entities are compared from that index on, so
    // "&amp;" passes while the "&D" of "R&D" matches none of them; numeric references are accepted
    // by the last line instead.
    auto entityOk = [&](size_t i) {
        for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (x.compare(i, std::char_traits<char>::length(e), e) == 0) return true;
        return x.compare(i, 2, "&#") == 0 && x.find(';', i) != std::string::npos;
    };
    size_t i = 0;
    while (i < x.size()) {
        // Covers '&' in text. Those in attribute values are judged in the attribute loop further
        // down, because `i` jumps past the whole tag once it has been parsed.
        if (x[i] == '&' && !entityOk(i)) return "a stray & at " + std::to_string(i);
        if (x[i] != '<') {
            ++i;
            continue;
        }
        if (x.compare(i, 2, "<?") == 0) {
            size_t e = x.find("?>", i);
            if (e == std::string::npos) return "an unclosed <?";
            i = e + 2;
            continue;
        }
        // Has to come before the tag code, which would take "!--" for an element name and push it.
        // Skipping a comment leaves `open` and `roots` as they were.
        if (x.compare(i, 4, "<!--") == 0) {
            size_t e = x.find("-->", i);
            if (e == std::string::npos) return "an unclosed comment";
            i = e + 3;
            continue;
        }
        bool closing = x.compare(i, 2, "</") == 0;
        size_t j = i + (closing ? 2 : 1);
        size_t nameEnd = x.find_first_of(" \t\n/>", j);
        // This is also how a raw '<' in text is found: in "a < b" a space follows the '<', so
        // `nameEnd` equals `j` and the name is empty.
        if (nameEnd == std::string::npos || nameEnd == j) return "a tag without a name at " + std::to_string(i);
        std::string name = x.substr(j, nameEnd - j);
        j = nameEnd;
        if (closing) {
            while (j < x.size() && std::isspace(static_cast<unsigned char>(x[j]))) ++j;
            if (j >= x.size() || x[j] != '>') return "a malformed closing tag </" + name;
            // The empty stack is tested first because back() on an empty vector is undefined, and
            // the message repeats the test for the same reason. For "<svg><g></svg>" the innermost
            // open name is "g", so the result is "</svg> closes <g>".
            if (open.empty() || open.back() != name)
                return "</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
            open.pop_back();
            i = j + 1;
            continue;
        }
        // Attributes: name="value".
        bool selfClosing = false;
        // Both normal exits leave `j` on the tag's final '>'. "/>" is two characters long, so that
        // branch steps over the '/' before it breaks; the `i = j + 1` after the loop counts on
        // this.
        while (true) {
            while (j < x.size() && std::isspace(static_cast<unsigned char>(x[j]))) ++j;
            if (j >= x.size()) return "an unclosed <" + name;
            if (x[j] == '>') break;
            if (x.compare(j, 2, "/>") == 0) {
                selfClosing = true;
                ++j;
                break;
            }
            size_t eq = x.find('=', j);
            if (eq == std::string::npos || eq + 1 >= x.size() || x[eq + 1] != '"')
                return "an unquoted attribute in <" + name + ">";
            // The search starts at the first character of the value, so an empty value gives
            // `close == eq + 2` and the character loop below does not run.
            size_t close = x.find('"', eq + 2);
            if (close == std::string::npos) return "an unclosed attribute value in <" + name + ">";
            for (size_t k = eq + 2; k < close; ++k) {
                if (x[k] == '<') return "a raw < in an attribute of <" + name + ">";
                if (x[k] == '&' && !entityOk(k)) return "a stray & in an attribute of <" + name + ">";
            }
            j = close + 1;
        }
        // Counted before the push, while `open` still tells whether the element has a parent.
        // Self-closing elements count as well: "<svg/><svg/>" gives two roots although nothing is
        // ever pushed.
        if (open.empty()) ++roots;
        if (!selfClosing) open.push_back(name);
        i = j + 1;
    }
    if (!open.empty()) return "<" + open.back() + "> is never closed";
    // An empty text ends here as "0 root elements", so the tests that read pictures back from disk
    // also fail on a file that is absent or empty.
    if (roots != 1) return std::to_string(roots) + " root elements";
    return "";
}

// The picture tests lean on xmlProblem, so it is itself tried on one good text and on five broken
// ones: crossed nesting, a raw '<', a stray '&', an unquoted value and a second root.
TEST(PictureXmlCheck, FindsTheFaultsItIsFor) {
    EXPECT_EQ(xmlProblem("<svg><g><rect x=\"1\"/></g></svg>"), "");
    EXPECT_NE(xmlProblem("<svg><g></svg>"), "");
    EXPECT_NE(xmlProblem("<svg><text>a < b</text></svg>"), "");
    EXPECT_NE(xmlProblem("<svg><text>R&D</text></svg>"), "");
    EXPECT_NE(xmlProblem("<svg><rect x=1/></svg>"), "");
    EXPECT_NE(xmlProblem("<svg/><svg/>"), "");
}

// The start of the element carrying data-name="NAME" (escaped as the writer escapes it), or npos.
size_t elementOf(const std::string& svg, const std::string& name) {
    // The first match wins. Marks and panel rows carry data-name too, so callers rely on the drawn
    // shape standing before them in the text. Going back to the nearest '<' finds the tag's start,
    // since a well-formed value holds no raw '<'.
    size_t at = svg.find("data-name=\"" + escapeXml(name) + "\"");
    return at == std::string::npos ? at : svg.rfind('<', at);
}

// Returns "" when the attribute is absent from this tag, including when the next match belongs to
// a later element (`at > end`). The leading space in the pattern keeps "x" from matching inside
// "data-x". Callers that pass the result to std::stod get an exception for "", which fails their
// test.
std::string attribute(const std::string& svg, size_t element, const std::string& attr) {
    size_t end = svg.find('>', element);
    size_t at = svg.find(" " + attr + "=\"", element);
    if (at == std::string::npos || at > end) return "";
    // Skips the space, the '=' and the opening quote as well as the name, which is where the 3
    // comes from.
    at += attr.size() + 3;
    return svg.substr(at, svg.find('"', at) - at);
}

// The scene shared by the writer tests, whose expected coordinates are derived from the numbers
// here; moving a shape, the view or the click means working them out again. Objects are added back
// to front, so 'Red' lies in front of the moon and both lie in front of 'Paper'.
Frame sampleFrame() {
    Frame f;
    f.step = 3;
    f.title = "A click with the Arrange Tool";
    f.words = {"Arrange Tool: click at (100, 100) on 'Red'", "Picked 'Red'"};
    int back = f.doc.addLayer("Back");
    f.doc.layer(back).editable = false;
    int paper = f.doc.addShape(back, -1, "Paper", Shape::Rect, 0, 0, 400, 300);
    f.doc.art(paper).fill = "#eeeeee";
    int front = f.doc.addLayer("Front");
    // The name holds '&', '<' and '>' so that a writer which forgets to escape it breaks both the
    // XML check and the search by name.
    int moon = f.doc.addShape(front, -1, "Sun & <Moon>", Shape::Ellipse, 200, 20, 300, 120);
    f.doc.art(moon).fill = "#f80";
    int red = f.doc.addShape(front, -1, "Red", Shape::Rect, 50, 50, 150, 150);
    f.doc.art(red).fill = "#d33";
    // Selected and locked together, so that one object yields a selection mark and a lock badge.
    // 'Paper' gets neither attribute; just its layer is locked.
    f.doc.art(red).attrs = kAttrSelected | kAttrLocked;
    // One unit of the document is one pixel: the inner artboard is 736 x 446.
    f.viewX1 = 0, f.viewY1 = 0, f.viewX2 = 736, f.viewY2 = 446;
    f.hasPoint = f.click = true;
    f.pointX = 100, f.pointY = 100;
    f.cursorId = 18022;
    f.cursorMeaning = "a click puts the pick directly above it";
    Bitmap b;
    b.width = b.height = 4;
    b.hotX = 1, b.hotY = 2;
    // Zero is a fully transparent pixel, which leaves two visible ones. The index is row * width +
    // column, so 2 * 4 + 1 is column 1 of row 2, the same place as hotX and hotY.
    b.argb.assign(16, 0);
    b.argb[2 * 4 + 1] = 0xFF000000u;  // the hot spot pixel, black
    b.argb[0] = 0xFFFFFFFFu;
    f.cursor = b;
    f.tools = {{"Arrange Tool", std::nullopt, true}, {"Lock Tool", std::nullopt, false}};
    return f;
}

TEST(PictureWriter, ShapesInPaintOrderWithTheirFillsAndMarks) {
    std::string svg = drawFrame(sampleFrame());
    ASSERT_EQ(xmlProblem(svg), "") << svg;
    size_t paper = elementOf(svg, "Paper"), moon = elementOf(svg, "Sun & <Moon>"), red = elementOf(svg, "Red");
    ASSERT_NE(paper, std::string::npos);
    ASSERT_NE(moon, std::string::npos);
    ASSERT_NE(red, std::string::npos);
    // SVG paints elements in document order, so a smaller offset in the text means further back in
    // the picture.
    EXPECT_LT(paper, moon) << "the back layer is painted first";
    EXPECT_LT(moon, red) << "a layer's objects back to front";
    EXPECT_EQ(svg.compare(moon, 8, "<ellipse"), 0);
    EXPECT_EQ(svg.compare(red, 5, "<rect"), 0);
    // The three-digit colours of the sample come out in six digits, each digit doubled: #d33
    // becomes #dd3333 and #f80 becomes #ff8800.
    EXPECT_EQ(attribute(svg, red, "fill"), "#dd3333");
    EXPECT_EQ(attribute(svg, moon, "fill"), "#ff8800");
    EXPECT_EQ(attribute(svg, red, "x"), "86");  // 36 + 50: the artboard's inner edge plus the object's left
    EXPECT_EQ(attribute(svg, red, "width"), "100");
    EXPECT_EQ(svg.find("<Moon>"), std::string::npos) << "names are escaped";
    EXPECT_NE(svg.find("<g id=\"layer-Back\" class=\"locked-layer\">"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"url(#hatch)\""), std::string::npos) << "objects of a locked layer are hatched";
    size_t marks = svg.find("<g id=\"marks\">");
    ASSERT_NE(marks, std::string::npos);
    EXPECT_NE(svg.find("class=\"selection\"", marks), std::string::npos);
    EXPECT_NE(svg.find("class=\"lock-badge\" data-name=\"Red\"", marks), std::string::npos);
    // A badge follows the object's own lock attribute. 'Paper' is on a locked layer but is not
    // locked itself, so it is hatched and gets no badge.
    EXPECT_EQ(svg.find("class=\"lock-badge\" data-name=\"Paper\""), std::string::npos);
    EXPECT_NE(svg.find("data-name=\"Arrange Tool\" data-active=\"1\""), std::string::npos);
}

TEST(PictureWriter, TheCursorsHotSpotLiesOnTheClick) {
    Frame f = sampleFrame();
    // The artboard's inner corner is at (36, 106), which puts the click at (136, 206). The bitmap
    // is scaled by 2, so its origin must lie twice the hot spot away: 136 - 2 * 1 = 134 and 206 -
    // 2 * 2 = 202.
    std::string svg = drawFrame(f);
    // The click (100, 100) lands on (136, 206); drawn twice the size, the hot spot (1, 2) must be there.
    EXPECT_NE(svg.find("<g id=\"cursor\" transform=\"translate(134 202) scale(2)\""), std::string::npos) << svg;
    size_t cursor = svg.find("<g id=\"cursor\"");
    // The first "</g>" ends the cursor's group as long as no other group is nested in it; the cut
    // keeps the path checks below from matching elsewhere in the picture.
    size_t end = svg.find("</g>", cursor);
    std::string body = svg.substr(cursor, end - cursor);
    // The path is a one-unit square starting at column 1, row 2, in the bitmap's own unscaled
    // coordinates.
    EXPECT_NE(body.find("fill=\"#000000\" d=\"M1 2h1v1h-1z\""), std::string::npos) << body;
    EXPECT_NE(body.find("fill=\"#ffffff\" d=\"M0 0h1v1h-1z\""), std::string::npos) << body;
    EXPECT_NE(svg.find("<g id=\"cursor-legend\" data-cursor=\"18022\">"), std::string::npos);
}

// A group's outline carries the group's own lock badge on its corner, outside every member; the pick has a mark
// of its own; an object's name keeps clear of the click's rings.
TEST(PictureWriter, GroupsThePickAndLabelsStayApart) {
    Frame f = sampleFrame();
    int front = f.doc.findLayer("Front");
    int badge = f.doc.addGroup(front, -1, "Badge");
    // Group and member are both locked, so two badges are drawn and their places can be compared.
    f.doc.art(badge).attrs = kAttrLocked;
    int member = f.doc.addShape(front, badge, "m", Shape::Rect, 300, 200, 400, 260);
    f.doc.art(member).attrs = kAttrLocked;
    f.pick = "Red";
    std::string svg = drawFrame(f);
    ASSERT_EQ(xmlProblem(svg), "") << svg;

    size_t outline = svg.find("class=\"group-outline\" data-name=\"Badge\"");
    ASSERT_NE(outline, std::string::npos) << svg;
    outline = svg.rfind('<', outline);
    double ox = std::stod(attribute(svg, outline, "x")), oy = std::stod(attribute(svg, outline, "y"));
    double ow = std::stod(attribute(svg, outline, "width"));
    // Returns false and leaves the outputs alone when there is no such badge. The position is read
    // from data-x and data-y on the badge's own tag.
    auto badgeAt = [&](const std::string& name, double* x, double* y) {
        size_t at = svg.find("class=\"lock-badge\" data-name=\"" + name + "\"");
        if (at == std::string::npos) return false;
        at = svg.rfind('<', at);
        *x = std::stod(attribute(svg, at, "data-x"));
        *y = std::stod(attribute(svg, at, "data-y"));
        return true;
    };
    double gx = 0, gy = 0, mx = 0, my = 0;
    ASSERT_TRUE(badgeAt("Badge", &gx, &gy));
    ASSERT_TRUE(badgeAt("m", &mx, &my));
    // The badge's centre lies 10 to the right of data-x and 11 below data-y; that centre has to
    // fall on the corner (ox + ow, oy).
    EXPECT_EQ(gx + 10, ox + ow) << "the group's badge is centred on its outline's top right corner";
    EXPECT_EQ(gy + 11, oy);
    EXPECT_NE(gx, mx) << "apart from its member's badge";
    EXPECT_LT(gy + 11, my) << "and above the member's top edge";

    EXPECT_NE(svg.find("class=\"pick\" data-name=\"Red\""), std::string::npos);
    // The second search starts one character past the first hit, so it finds a match just when
    // there is another pick mark.
    EXPECT_EQ(svg.find("class=\"pick\"", svg.find("class=\"pick\"") + 1), std::string::npos) << "one pick";

    // The click at (100, 100) lands on (136, 206), in the middle of 'Red': its name goes above or below the rings.
    size_t label = svg.find(">Red</text>");
    ASSERT_NE(label, std::string::npos);
    double y = std::stod(attribute(svg, svg.rfind("<text", label), "y"));
    // The text is taken to reach from 14 above its baseline to 4 below it, and the rings 27 either
    // way from the click. The baseline must therefore be under 175 or over 247.
    EXPECT_TRUE(y + 4 < 206 - 27 || y - 14 > 206 + 27) << "the label's baseline is at " << y;
    size_t distant = svg.find(">Sun &amp; &lt;Moon&gt;</text>");
    ASSERT_NE(distant, std::string::npos);
    // The moon spans 20 to 120, so its middle is 70 in the document and 70 + 106 = 176 in the
    // picture; the baseline sits 5 lower.
    EXPECT_EQ(attribute(svg, svg.rfind("<text", distant), "y"), "181") << "a name away from the click stays in the middle";
}

// A real drawing has hundreds of objects: the Layers panel and the cursor panel under it stay above the step's
// words, every layer keeps its header (with its count when its list is cut), and a selected object keeps its row.
TEST(PictureWriter, TheLayersPanelOfALargeDrawingStaysAboveTheWords) {
    struct Case {
        int layers, perLayer;
        bool moreLayersRow;
    };
    // Three layers with lists too long to show, more layers than there is room for, and a drawing
    // that fits whole.
    for (Case c : {Case{3, 60, false}, Case{40, 1, true}, Case{2, 4, false}}) {
        SCOPED_TRACE(std::to_string(c.layers) + " layers of " + std::to_string(c.perLayer));
        Frame f = sampleFrame();
        // Replaces the document alone; the sample's click, cursor and tools stay, so the cursor
        // panel is still drawn and can be measured.
        f.doc = Document();
        std::string chosen;
        for (int l = 0; l < c.layers; ++l) {
            int layer = f.doc.addLayer("L" + std::to_string(l));
            for (int i = 0; i < c.perLayer; ++i) {
                int a = f.doc.addShape(layer, -1, "o" + std::to_string(l) + "-" + std::to_string(i), Shape::Rect, i,
                                       i, i + 10, i + 10);
                // The selected object is the middle one of the backmost layer. The panel runs
                // front to back, so a cut that kept just the start or the end of a long list would
                // lose its row.
                if (l == 0 && i == c.perLayer / 2) f.doc.art(a).attrs = kAttrSelected, chosen = f.doc.art(a).name;
            }
        }
        std::string svg = drawFrame(f);
        ASSERT_EQ(xmlProblem(svg), "");
        size_t title = svg.find(">Layers  (front to back)</text>");
        ASSERT_NE(title, std::string::npos);
        // The first rectangle after the title is taken as the panel's frame, so the writer has to
        // emit the title before it and nothing rectangular between them.
        size_t panel = svg.find("<rect", title);
        double bottom = std::stod(attribute(svg, panel, "y")) + std::stod(attribute(svg, panel, "height"));
        size_t legend = svg.find("<rect", svg.find("<g id=\"cursor-legend\""));
        double legendTop = std::stod(attribute(svg, legend, "y"));
        double legendBottom = legendTop + std::stod(attribute(svg, legend, "height"));
        EXPECT_LE(bottom, legendTop) << "the cursor panel stands under the Layers panel";
        EXPECT_LE(legendBottom, 624) << "both end above the words";

        int headers = 0;
        for (size_t at = svg.find("<g class=\"layer\" "); at != std::string::npos; at = svg.find("<g class=\"layer\" ", at + 1))
            ++headers;
        // The rows needed are one header plus the objects, for every layer: 3 * 61 = 183 and 40 *
        // 2 = 80 exceed 14, while 2 * 5 = 10 fits. An object count is expected in a header when
        // the lists are cut, not when they fit.
        bool cut = c.layers * (c.perLayer + 1) > 14;
        EXPECT_EQ(svg.find("class=\"layer-more\"") != std::string::npos, c.moreLayersRow);
        if (!c.moreLayersRow) {
            EXPECT_EQ(headers, c.layers);
            EXPECT_NE(svg.find("class=\"layer-row\" data-name=\"" + chosen + "\""), std::string::npos)
                << "the selected object's row";
            EXPECT_EQ(svg.find(">" + std::to_string(c.perLayer) + " objects</text>") != std::string::npos, cut);
        } else {
            EXPECT_LT(headers, c.layers);
        }
    }
}

TEST(PictureWriter, DialogsQuestionsAndMenusStayWellFormed) {
    Frame f = sampleFrame();
    f.questions = {{"Layer is locked. Do you want to unlock it?", true, false}};
    f.alerts = {"Error: -108, suite: AI Layer Suite, version: 11!"};
    DialogPicture d;
    d.title = "Plug-in Error";
    d.width = 278, d.height = 150;
    d.items = {{"default push button", "OK", 191, 106, 266, 128, true},
               {"static text", "The filter cannot complete because there isn't enough memory (RAM) available.", 65, 20,
                254, 65, false},
               {"frame", "", 15, 16, 42, 49, false}};
    // The '&' has to come out escaped while the apostrophes stay as they are, which the check on
    // this note below spells out.
    d.notes = {"Pressed 'OK' & closed"};
    f.dialogs = {d};
    f.aboutMenu = {{0, "About Illustrator...", false}, {0, "About Calvenard Plug-ins", true}, {1, "Pellistra...", true}};
    std::string svg = drawFrame(f);
    ASSERT_EQ(xmlProblem(svg), "") << svg;
    EXPECT_NE(svg.find("<g class=\"question\">"), std::string::npos);
    EXPECT_NE(svg.find("The user answered No"), std::string::npos);
    EXPECT_NE(svg.find("data-title=\"Plug-in Error\""), std::string::npos);
    EXPECT_NE(svg.find("Pressed 'OK' &amp; closed"), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"about-menu\">"), std::string::npos);
}

// ---- the story teller on the real module ----

struct TempDir {
    // Tests declare their TempDir first, so it is destroyed last, after the story and the runner
    // that work with the directory.
    std::filesystem::path path;
    TempDir() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("pellistra-pictures-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // With an error_code, remove_all reports a file it cannot delete there instead of
        // throwing, since an exception leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Reads in binary so that the bytes arrive unchanged. A file that cannot be opened gives "", which
// the checks on its content then report.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Story, TellsAndDrawsEachStepOfASmallScenario) {
    TempDir dir;
    std::vector<scenario::Line> lines = scenario::readScenario("small.scn",
                                                               "layer L\n"
                                                               "  rect P 0 0 100 100 fill #d33\n"
                                                               "  rect Q 50 50 150 150 fill #33d\n"
                                                               "note \"Start\"\n"
                                                               "startup\n"
                                                               "select Arrange\n"
                                                               "down Arrange at 20 20\n"
                                                               "expect cursor 18022\n"
                                                               "down Arrange at 140 140\n"
                                                               "expect order L: Q P\n");
    StoryOptions so;
    so.picturesDir = dir.path.string();
    so.png = false;
    // Counted before `lines` is moved into the runner below. The total appears in the pictures as
    // "Step 3 of 4".
    so.steps = countSteps(lines);
    std::ostringstream terminal, transcript;
    Story story(so, terminal, transcript);
    scenario::RunOptions ro;
    // The runner reports to the story through this plain pointer, so the story has to outlive the
    // run.
    ro.observer = &story;
    scenario::Runner runner(std::move(lines), ro, transcript);
    int status = story.finish(runner, runner.run(), "small.scn");
    std::string told = terminal.str();
    ASSERT_EQ(status, 0) << told << transcript.str();

    EXPECT_NE(told.find(" 1. Start"), std::string::npos) << told;
    // (20, 20) lies in P alone, as Q begins at 50, and the later click at (140, 140) lies in Q
    // alone, as P ends at 100; the overlap from 50 to 100 is avoided.
    EXPECT_NE(told.find("Arrange Tool: click at (20, 20) on 'P' on layer 'L'"), std::string::npos) << told;
    EXPECT_NE(told.find("Picked 'P'"), std::string::npos) << told;
    EXPECT_NE(told.find("Cursor 18022 (arrow, chevrons pointing right and a small square)"), std::string::npos) << told;
    EXPECT_NE(told.find("Moved 'P' directly above 'Q'"), std::string::npos) << told;
    // The story lists front to back, the scenario's `expect order L: Q P` back to front; both
    // describe P on top.
    EXPECT_NE(told.find("Layer 'L', front to back: P, Q"), std::string::npos) << told;
    EXPECT_NE(told.find("PASS small.scn: 4 steps, 2 expectations held"), std::string::npos) << told;
    EXPECT_EQ(told.find("AI Art Suite.ReorderArt"), std::string::npos) << "the story lists no host calls";

    const std::vector<Step>& steps = story.steps();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].svg, "01-start.svg");
    EXPECT_NE(steps[3].transcript.find("AI Art Suite.ReorderArt(P, above, Q) -> 0"), std::string::npos)
        << "each step keeps its part of the full transcript";
    // An expectation is no step of its own: it is kept with the step before it, here the first
    // click.
    EXPECT_EQ(steps[2].checks, std::vector<std::string>{"expect cursor 18022"});

    std::string pick = readFile(dir.path / steps[2].svg);
    ASSERT_EQ(xmlProblem(pick), "");
    EXPECT_NE(pick.find("<g id=\"cursor\""), std::string::npos) << "the module's own cursor image is drawn";
    EXPECT_NE(pick.find("data-cursor=\"18022\""), std::string::npos);
    EXPECT_NE(pick.find(">Step 3 of 4<"), std::string::npos);
    EXPECT_NE(pick.find("class=\"selection\""), std::string::npos);
    // Compared with the same check on the next picture, this shows that the first click picks P
    // without moving it.
    EXPECT_LT(elementOf(pick, "P"), elementOf(pick, "Q"));
    std::string moved = readFile(dir.path / steps[3].svg);
    ASSERT_EQ(xmlProblem(moved), "");
    EXPECT_LT(elementOf(moved, "Q"), elementOf(moved, "P")) << "after the move P is painted over Q";
    EXPECT_EQ(attribute(moved, elementOf(moved, "P"), "fill"), "#dd3333");

    std::string page = readFile(dir.path / "index.html");
    for (const Step& s : steps) EXPECT_NE(page.find("<img src=\"" + s.svg + "\""), std::string::npos) << s.svg;
    EXPECT_NE(page.find("PASS"), std::string::npos);
}

// A picture draws the module's cursor only at a point the module set it for: a click where the module sets no
// cursor, at a point the pointer never stopped at, shows no cursor of the module's; back at the point it was set
// for, it shows again. The page says each step's words once: in its picture.
TEST(Story, ThePictureShowsOnlyACursorTheModuleSetForThatPoint) {
    TempDir dir;
    std::vector<scenario::Line> lines = scenario::readScenario("cursor.scn",
                                                               "layer L\n"
                                                               "  rect P 0 0 100 100\n"
                                                               "startup\n"
                                                               "select Arrange\n"
                                                               "track Arrange at 20 20\n"
                                                               "down Arrange at 20 20\n"
                                                               "down Arrange at 80 80\n"
                                                               "expect cursor 18022\n"
                                                               "down Arrange at 20 20\n");
    StoryOptions so;
    so.picturesDir = dir.path.string();
    so.png = false;
    std::ostringstream terminal, transcript;
    Story story(so, terminal, transcript);
    scenario::RunOptions ro;
    ro.observer = &story;
    scenario::Runner runner(std::move(lines), ro, transcript);
    ASSERT_EQ(story.finish(runner, runner.run(), "cursor.scn"), 0) << terminal.str() << transcript.str();
    const std::vector<Step>& steps = story.steps();
    // Startup, select, track and three clicks. The size is asserted because the table below
    // indexes up to 5.
    ASSERT_EQ(steps.size(), 6u);
    // Tracking and then clicking at (20, 20) gives one cursor before the pick and another after
    // it. At (80, 80) the scenario's `expect cursor 18022` still holds, yet the picture must not
    // draw that cursor, because it was set for the other point.
    const struct {
        size_t step;
        int cursor;  // 0: none of the module's drawn
    } cases[] = {{2, 18021}, {3, 18022}, {4, 0}, {5, 18022}};
    for (const auto& c : cases) {
        std::string svg = readFile(dir.path / steps[c.step].svg);
        ASSERT_EQ(xmlProblem(svg), "");
        size_t legend = svg.find("<g id=\"cursor-legend\" data-cursor=\"");
        if (c.cursor == 0) {
            EXPECT_EQ(svg.find("<g id=\"cursor\""), std::string::npos) << "step " << c.step + 1;
            // The legend goes with the cursor image: a step without the module's cursor must not
            // explain one either.
            EXPECT_EQ(legend, std::string::npos) << "step " << c.step + 1;
        } else {
            EXPECT_NE(svg.find("<g id=\"cursor\""), std::string::npos) << "step " << c.step + 1;
            EXPECT_NE(svg.find("data-cursor=\"" + std::to_string(c.cursor) + "\""), std::string::npos)
                << "step " << c.step + 1;
        }
    }
    EXPECT_NE(readFile(dir.path / steps[3].svg).find("class=\"pick\" data-name=\"P\""), std::string::npos);

    std::string page = readFile(dir.path / "index.html");
    EXPECT_EQ(page.find("Picked 'P'"), std::string::npos) << "the words are in the picture, not again beside it";
    for (const Step& s : steps) EXPECT_NE(page.find("<img src=\"" + s.svg + "\""), std::string::npos) << s.svg;
}

}  // namespace
}  // namespace pictures
}  // namespace host

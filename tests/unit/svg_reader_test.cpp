// Reading SVG drawings (host/svg): what is an object and a layer, what a click hits, and bad files refused with
// the file, the line and what is wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "svg/reader/Application.h"
#include "svg/Svg.h"

namespace host {
namespace {

// Parses text under the made-up file name "t.svg". On a refused drawing it returns null and puts
// the error's full text into `error`; on success it sets `error` to the empty string, so a string
// used twice never keeps an old message. A caller that passes no `error` learns of a failure from
// the null pointer alone and has to check it before using the drawing.
std::unique_ptr<svg::Drawing> read(const std::string& text, std::string* error = nullptr) {
    svg::Error e;
    std::unique_ptr<svg::Drawing> d = svg::Drawing::parse(text, "t.svg", &e);
    if (error) *error = d ? "" : e.text();
    return d;
}

std::string svgDoc(const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
           "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\">\n" +
           body + "\n</svg>\n";
}

// The point is narrowed to float, as the document's hit test takes it. A negative index stands for
// no hit and becomes "nothing"; otherwise the index leads to the leaf, whose name is its id when
// it has one that is not taken.
std::string hitName(const svg::Drawing& d, double x, double y) {
    int hit = d.document().hitTest(static_cast<float>(x), static_cast<float>(y));
    return hit < 0 ? "nothing" : d.document().art(hit).name;
}

// Each case: a drawing and points with the leaf a click there hits. A backdrop 0..1000 square lies behind
// everything ("bg"), so a point that misses the shape under test hits it.
struct HitCase {
    // Names the case in failure messages; nothing is matched against it.
    const char* what;
    // Goes behind the backdrop's markup in the same root, so it is painted later and lies in front
    // of it.
    const char* body;
    // Each entry reads {{x, y}, name}. A point expected to miss has to lie within 0..1000 both
    // ways, because it is expected to hit the backdrop there, not nothing.
    std::vector<std::pair<std::pair<double, double>, const char*>> points;
};

// N is deduced from the array, so a table can grow without a count to keep in step. The function
// must return void, because gtest's ASSERT macros leave it with a plain `return`. A drawing that
// does not parse therefore ends the rest of its table, while a wrong hit is recorded and the loop
// goes on.
template <size_t N>
void expectHits(const HitCase (&cases)[N]) {
    // Each case is parsed into a drawing of its own, so the same ids ("s", "k", "r") can come back
    // from case to case without counting as taken.
    for (const HitCase& c : cases) {
        std::string error;
        // The backdrop comes first in the body, which puts it at the very back. With it a miss
        // gives a definite answer, "bg", and a hit test that fails to find anything at all cannot
        // pass for a correct miss.
        auto d = read(svgDoc(R"x(<rect id="bg" x="0" y="0" width="1000" height="1000" fill="#eee"/>)x" +
                             std::string(c.body)),
                      &error);
        // Stops here on a null drawing, since the loop below dereferences it for each point.
        ASSERT_TRUE(d) << c.what << ": " << error;
        for (const auto& p : c.points)
            EXPECT_EQ(hitName(*d, p.first.first, p.first.second), p.second)
                << c.what << ", at (" << p.first.first << ", " << p.first.second << ")";
    }
}

// The points sit close to the edges they test. A rect from x 100 with a stroke 10 wide paints 95
// to 105, so 96 and 104 hit and 94 misses. A line at x 50, 2 wide, scaled by 10 across, paints 490
// to 510: 509 hits, 511 misses. A corner of radius 40 meets the diagonal at 40 - 40 / sqrt(2),
// about 11.7, so (13, 13) is inside and (11, 11) outside. Moving a point by a few units can make
// its case prove nothing.
TEST(SvgHit, EachLeafIsHitByWhatItPaints) {
    // Text "abcd" at size 10 is 4 x 0.6 x 10 = 24 wide, from x 100 to 124, and starts 8 above its
    // baseline at 100, so y 93 hits and 91 misses. A 10 x 10 viewBox met into 40 x 20 is scaled by
    // 2 and centred: it covers x 110 to 130, and with xMax 120 to 140. With slice the scale is 4
    // and the 40 x 40 picture starts 10 above the viewport, so the half-height rect ends at y 310
    // and (120, 315) misses.
    const HitCase cases[] = {
        {"evenodd leaves the inner square a hole",
         R"x(<path id="s" fill-rule="evenodd" d="M0 0 H100 V100 H0 Z M30 30 H70 V70 H30 Z"/>)x",
         {{{50, 50}, "bg"}, {{10, 50}, "s"}}},
        {"nonzero fills it (both squares turn the same way)",
         R"x(<path id="s" d="M0 0 H100 V100 H0 Z M30 30 H70 V70 H30 Z"/>)x", {{{50, 50}, "s"}}},
        {"nonzero with the inner square turning the other way: a hole",
         R"x(<path id="s" d="M0 0 H100 V100 H0 Z M30 30 V70 H70 V30 Z"/>)x", {{{50, 50}, "bg"}, {{10, 10}, "s"}}},
        {"fill-rule inherited from a group, in its style",
         R"x(<g style="fill-rule:evenodd"><path id="s" d="M0 0 H100 V100 H0 Z M30 30 H70 V70 H30 Z"/></g>)x",
         {{{50, 50}, "bg"}}},
        {"an open subpath is filled as if closed", R"x(<path id="s" d="M0 0 H100 V100 H0"/>)x", {{{20, 80}, "s"}}},
        {"fill none, stroke 10: the band along the outline only",
         R"x(<rect id="s" x="100" y="100" width="200" height="200" style="fill:none;stroke:red;stroke-width:10"/>)x",
         {{{200, 200}, "bg"}, {{104, 200}, "s"}, {{96, 200}, "s"}, {{94, 200}, "bg"}}},
        {"stroke width scaled by a transform, unevenly: 2 wide scaled by 10 across x, by 1 along y",
         R"x(<g transform="scale(10 1)"><path id="s" d="M50 0 V1000" fill="none" stroke="#000" stroke-width="2"/></g>)x",
         {{{509, 500}, "s"}, {{511, 500}, "bg"}}},
        {"fill none inherited from the group, a member with its own fill",
         R"x(<g fill="none" stroke="none"><rect id="a" x="0" y="0" width="50" height="50"/>)x"
         R"x(<rect id="b" x="100" y="0" width="50" height="50" style="fill:blue"/></g>)x",
         {{{25, 25}, "bg"}, {{125, 25}, "b"}}},
        {"stroke-width and stroke inherited",
         R"x(<g stroke="black" stroke-width="20"><line id="l" x1="0" y1="500" x2="1000" y2="500"/></g>)x",
         {{{300, 509}, "l"}, {{300, 511}, "bg"}}},
        {"a line has no fill", R"x(<line id="l" x1="0" y1="0" x2="1000" y2="1000" fill="red"/>)x",
         {{{500, 500}, "bg"}}},
        {"class rules of a style sheet",
         R"x(<style>.st0{fill:none;} .st1 , .x{fill:#fff}</style>)x"
         R"x(<rect id="a" class="st0" x="0" y="0" width="50" height="50"/>)x"
         R"x(<rect id="b" class="st1" x="100" y="0" width="50" height="50"/>)x",
         {{{25, 25}, "bg"}, {{125, 25}, "b"}}},
        {"the style attribute wins over the presentation attribute",
         R"x(<rect id="a" fill="red" style="fill:none" x="0" y="0" width="50" height="50"/>)x", {{{25, 25}, "bg"}}},
        {"rounded corners: the corner itself is outside, each corner bulges outwards by its radius",
         R"x(<rect id="r" x="0" y="0" width="100" height="100" rx="40"/>)x",
         {{{3, 3}, "bg"}, {{50, 3}, "r"}, {{13, 13}, "r"}, {{11, 11}, "bg"}, {{87, 13}, "r"}, {{89, 11}, "bg"},
          {{87, 87}, "r"}, {{89, 89}, "bg"}, {{13, 87}, "r"}, {{11, 89}, "bg"}}},
        {"rx beyond half the width: rx is half the width, ry (not given) rx's but at most half the height",
         R"x(<rect id="q" x="200" y="0" width="100" height="50" rx="100"/>)x",
         {{{215, 10}, "q"}, {{208, 8}, "bg"}, {{250, 2}, "q"}, {{292, 42}, "bg"}, {{285, 40}, "q"}}},
        {"circle and ellipse, both halves",
         R"x(<circle id="c" cx="100" cy="100" r="50"/><ellipse id="e" cx="400" cy="100" rx="100" ry="20"/>)x",
         {{{140, 100}, "c"}, {{140, 140}, "bg"}, {{490, 100}, "e"}, {{400, 130}, "bg"}, {{135, 135}, "c"},
          {{136, 136}, "bg"}, {{65, 65}, "c"}, {{64, 64}, "bg"}, {{470, 113}, "e"}, {{470, 116}, "bg"},
          {{330, 87}, "e"}, {{330, 84}, "bg"}}},
        {"polygon and polyline are filled",
         R"x(<polygon id="p" points="0,0 100,0 0,100"/><polyline id="q" points="200 0 300 0 200 100"/>)x",
         {{{20, 20}, "p"}, {{80, 80}, "bg"}, {{220, 20}, "q"}}},
        {"nested transforms: rotate about a point inside a translate",
         R"x(<g transform="translate(500 0)"><g transform="rotate(90 50 50)">)x"
         R"x(<rect id="r" x="0" y="0" width="100" height="20"/></g></g>)x",
         {{{590, 50}, "r"}, {{550, 10}, "bg"}}},
        {"skewX", R"x(<rect id="r" transform="skewX(45)" x="0" y="0" width="10" height="100"/>)x",
         {{{95, 90}, "r"}, {{5, 90}, "bg"}}},
        {"a clip path limits the area, in the element's own user space",
         R"x(<defs><clipPath id="k"><rect x="0" y="0" width="50" height="50"/></clipPath></defs>)x"
         R"x(<circle id="c" cx="50" cy="50" r="50" transform="translate(100 0)" clip-path="url(#k)"/>)x",
         {{{120, 40}, "c"}, {{170, 40}, "bg"}}},
        {"a point inside a clip path's box but outside its area is not hit",
         R"x(<clipPath id="k"><circle cx="500" cy="500" r="100"/></clipPath>)x"
         R"x(<rect id="c" x="0" y="0" width="1000" height="1000" clip-path="url(#k)"/>)x",
         {{{500, 500}, "c"}, {{590, 500}, "c"}, {{410, 410}, "bg"}}},
        {"a clip path's holes follow its clip-rule, not its fill-rule",
         R"x(<clipPath id="ke"><path clip-rule="evenodd" d="M0 0 H100 V100 H0 Z M30 30 H70 V70 H30 Z"/></clipPath>)x"
         R"x(<rect id="e" width="100" height="100" clip-path="url(#ke)"/>)x"
         R"x(<clipPath id="kn"><path fill-rule="evenodd" d="M200 0 H300 V100 H200 Z M230 30 H270 V70 H230 Z"/></clipPath>)x"
         R"x(<rect id="n" x="200" width="100" height="100" clip-path="url(#kn)"/>)x",
         {{{50, 50}, "bg"}, {{10, 50}, "e"}, {{250, 50}, "n"}, {{210, 50}, "n"}}},
        {"a clip path on a group limits its members",
         R"x(<clipPath id="k"><circle cx="50" cy="50" r="10"/></clipPath>)x"
         R"x(<g style="clip-path:url(#k)"><rect id="r" x="0" y="0" width="100" height="100"/></g>)x",
         {{{50, 50}, "r"}, {{20, 20}, "bg"}}},
        {"text by its box: 0.6 em per character, 0.8 em above the baseline",
         R"x(<text id="t" x="100" y="100" font-size="10">abcd</text>)x",
         {{{101, 93}, "t"}, {{123, 99}, "t"}, {{126, 99}, "bg"}, {{101, 91}, "bg"}}},
        {"text lines from tspans, anchored in the middle",
         R"x(<text id="t" x="500" y="100" style="font-size:20px;text-anchor:middle"><tspan x="500" y="100">ab</tspan>)x"
         R"x(<tspan x="500" y="200">abcdefghij</tspan></text>)x",
         {{{500, 95}, "t"}, {{530, 95}, "bg"}, {{450, 195}, "t"}}},
        {"text anchored at its end lies before its x (its box from the 0.6 em estimate, inside which Inkscape's "
         "measured one lies)",
         R"x(<text id="t" x="500" y="300" font-size="20" text-anchor="end">abcd</text>)x",
         {{{475, 295}, "t"}, {{510, 295}, "bg"}}},
        {"image by its box", R"x(<image id="i" x="10" y="10" width="30" height="30" xlink:href="a.png"/>)x",
         {{{20, 20}, "i"}, {{50, 20}, "bg"}}},
        {"use: the referenced group, moved by x y, inheriting the use's fill",
         R"x(<defs><g id="shape"><rect x="0" y="0" width="10" height="10"/><circle cx="30" cy="5" r="5"/></g></defs>)x"
         R"x(<use id="u" xlink:href="#shape" x="100" y="100" fill="none"/>)x"
         R"x(<use id="v" href="#shape" x="200" y="100"/>)x",
         {{{105, 105}, "bg"}, {{205, 105}, "v"}, {{230, 105}, "v"}, {{220, 105}, "bg"}}},
        {"use of a symbol: its viewBox fitted into the use's width and height",
         R"x(<symbol id="dot" viewBox="-10 -10 20 20"><circle cx="0" cy="0" r="10"/></symbol>)x"
         R"x(<use id="u" xlink:href="#dot" x="100" y="100" width="40" height="40"/>)x",
         {{{120, 120}, "u"}, {{138, 120}, "u"}, {{105, 105}, "bg"}}},
        {"use of a symbol: centred and scaled to fit (meet), or stretched (none)",
         R"x(<symbol id="sq" viewBox="0 0 10 10"><rect width="10" height="10"/></symbol>)x"
         R"x(<symbol id="st" viewBox="0 0 10 10" preserveAspectRatio="none"><rect width="10" height="10"/></symbol>)x"
         R"x(<use id="u" xlink:href="#sq" x="100" y="100" width="40" height="20"/>)x"
         R"x(<use id="v" xlink:href="#st" x="100" y="300" width="40" height="20"/>)x",
         {{{105, 110}, "bg"}, {{125, 110}, "u"}, {{135, 110}, "bg"}, {{105, 310}, "v"}, {{135, 310}, "v"}}},
        {"use of a symbol: aligned at the right (xMax), or cut to fill its viewport (slice)",
         R"x(<symbol id="xm" viewBox="0 0 10 10" preserveAspectRatio="xMaxYMid meet"><rect width="10" height="10"/></symbol>)x"
         R"x(<use id="u" xlink:href="#xm" x="100" y="100" width="40" height="20"/>)x"
         R"x(<symbol id="sl" viewBox="0 0 10 10" preserveAspectRatio="xMidYMid slice"><rect width="10" height="5"/></symbol>)x"
         R"x(<use id="v" xlink:href="#sl" x="100" y="300" width="40" height="20"/>)x",
         {{{135, 110}, "u"}, {{115, 110}, "bg"}, {{102, 305}, "v"}, {{135, 305}, "v"}, {{120, 315}, "bg"}}},
        {"use of a symbol: what lies outside its viewport is clipped",
         R"x(<symbol id="big" viewBox="0 0 10 10"><rect width="20" height="20"/></symbol>)x"
         R"x(<use id="u" xlink:href="#big" x="300" y="100" width="10" height="10"/>)x",
         {{{305, 105}, "u"}, {{315, 105}, "bg"}, {{305, 115}, "bg"}}},
        {"a use shows nothing of a hidden group inside what it refers to",
         R"x(<defs><g id="gh"><rect x="0" y="0" width="50" height="50"/>)x"
         R"x(<g display="none"><rect x="100" y="0" width="50" height="50"/></g></g></defs>)x"
         R"x(<use id="uh" xlink:href="#gh" x="600" y="800"/>)x",
         {{{625, 825}, "uh"}, {{725, 825}, "bg"}}},
        {"hidden: display none (attribute or style), visibility hidden paints nothing",
         R"x(<rect id="a" display="none" x="0" y="0" width="50" height="50"/>)x"
         R"x(<rect id="b" style="display:none" x="100" y="0" width="50" height="50"/>)x"
         R"x(<rect id="c" visibility="hidden" x="200" y="0" width="50" height="50"/>)x",
         {{{25, 25}, "bg"}, {{125, 25}, "bg"}, {{225, 25}, "bg"}}},
        {"visibility collapse paints nothing; a member visible inside a hidden group paints",
         R"x(<rect id="c" visibility="collapse" x="300" y="0" width="50" height="50"/>)x"
         R"x(<g visibility="hidden"><rect id="v" visibility="visible" x="400" y="0" width="50" height="50"/>)x"
         R"x(<rect id="h" x="500" y="0" width="50" height="50"/></g>)x",
         {{{325, 25}, "bg"}, {{425, 25}, "v"}, {{525, 25}, "bg"}}},
        {"lengths in mm", R"x(<rect id="r" x="10mm" y="0" width="10mm" height="10mm"/>)x",
         {{{30, 10}, "bg"}, {{50, 10}, "r"}}},
        {"the frontmost wins, whatever the group",
         R"x(<g><rect id="back" x="0" y="0" width="100" height="100"/></g><g><g><rect id="front" x="50" y="50" width="100" height="100"/></g></g>)x",
         {{{75, 75}, "front"}, {{25, 25}, "back"}}},
        {"a paint server that is not in the drawing paints nothing, or its fallback",
         R"x(<linearGradient id="g"/><rect id="a" x="0" y="0" width="50" height="50" style="fill:url(#missing)"/>)x"
         R"x(<rect id="b" x="100" y="0" width="50" height="50" fill="url(#missing) #fff"/>)x"
         R"x(<rect id="c" x="200" y="0" width="50" height="50" fill="url(#g)"/>)x",
         {{{25, 25}, "bg"}, {{125, 25}, "b"}, {{225, 25}, "c"}}},
    };
    // The table holds one drawing per rule, so a failing line names the rule that broke by its
    // `what`. A new painting rule needs at least one point that hits and one just beyond the edge
    // that falls through to the backdrop.
    expectHits(cases);
}

// The horizontal line through a node where the outline turns (its highest or lowest point) is outside beside the
// shape, for either fill rule; a line through a node the outline passes on still crosses it. Each point as librsvg
// draws the drawing (the colour-per-leaf oracle of tests/drawings).
TEST(SvgHit, TheLineThroughATurningPointIsOutsideTheShape) {
    // The points beside a shape have exactly the height of its turning point; one unit off they
    // would not test it. For the top inside one cubic that height is computed: the ends are at y
    // 800 and both controls at 700, so the middle of the curve is at 800 - 0.75 x 100 = 725. The
    // triangle is the opposite case: its outline passes on through (400, 450), so the line at y
    // 450 has to count that node as a crossing, and (310, 450) is inside.
    const HitCase cases[] = {
        {"a top node between two cubics",
         R"x(<path id="s" d="M20 100 C20 50 60 20 100 20 C140 20 180 50 180 100Z"/>)x",
         {{{30, 20}, "bg"}, {{170, 20}, "bg"}, {{100, 60}, "s"}}},
        {"the same, evenodd",
         R"x(<path id="s" fill-rule="evenodd" d="M220 100 C220 50 260 20 300 20 C340 20 380 50 380 100Z"/>)x",
         {{{230, 20}, "bg"}, {{300, 60}, "s"}}},
        {"a circle of two arcs from its top",
         R"x(<path id="s" d="M100 250 A50 50 0 0 1 100 350 A50 50 0 0 1 100 250Z"/>)x",
         {{{70, 250}, "bg"}, {{80, 250}, "bg"}, {{130, 250}, "bg"}, {{100, 300}, "s"}}},
        {"the same, evenodd",
         R"x(<path id="s" fill-rule="evenodd" d="M300 250 A50 50 0 0 1 300 350 A50 50 0 0 1 300 250Z"/>)x",
         {{{270, 250}, "bg"}, {{280, 250}, "bg"}, {{300, 300}, "s"}}},
        {"a lowest node", R"x(<path id="s" d="M20 500 C20 550 60 580 100 580 C140 580 180 550 180 500Z"/>)x",
         {{{30, 580}, "bg"}, {{170, 580}, "bg"}, {{100, 540}, "s"}}},
        {"a node the outline passes on: the line through it is inside",
         R"x(<path id="s" d="M300 400 L400 450 L300 500 Z"/>)x", {{{310, 450}, "s"}, {{390, 450}, "s"}}},
        {"a horizontal top edge", R"x(<path id="s" d="M500 20 H600 V100 H500 Z"/>)x",
         {{{490, 20}, "bg"}, {{650, 20}, "bg"}, {{550, 50}, "s"}}},
        {"a top inside one cubic", R"x(<path id="s" d="M20 800 C20 700 180 700 180 800Z"/>)x",
         {{{30, 725}, "bg"}, {{170, 725}, "bg"}, {{100, 760}, "s"}}},
        {"a circle element, its top", R"x(<circle id="s" cx="600" cy="300" r="50"/>)x",
         {{{570, 250}, "bg"}, {{630, 250}, "bg"}, {{600, 300}, "s"}}},
    };
    // The points beside the shapes lie inside the backdrop, so a turning point wrongly taken for a
    // crossing shows up as "s" where "bg" is expected.
    expectHits(cases);
}

// A use of a symbol that gives no width and height has 100 % of them: in a drawing with a viewBox, the
// viewBox's size. The symbol's 10 x 10 viewBox is fitted into 1000 x 500 (meet, centred): its square covers
// 250..750 across and the full height.
TEST(SvgHit, AUseOfASymbolWithoutASizeFillsTheDrawing) {
    std::string error;
    // The root is written out here because `svgDoc` gives it no viewBox, and the viewBox is what
    // the 100 % refers to. The backdrop has the viewBox's 1000 x 500 for the same reason.
    auto d = read("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "viewBox=\"0 0 1000 500\">\n<rect id=\"bg\" x=\"0\" y=\"0\" width=\"1000\" height=\"500\"/>\n"
                  "<symbol id=\"sq\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></symbol>\n"
                  "<use id=\"u\" xlink:href=\"#sq\"/>\n</svg>\n",
                  &error);
    ASSERT_TRUE(d) << error;
    // The scale is the smaller of 1000 / 10 and 500 / 10, so 50, and the square is 500 wide with
    // (1000 - 500) / 2 = 250 free on each side. The points lie 10 inside and 10 outside both side
    // edges: 260 and 740 hit the use, 240 and 760 the backdrop.
    const std::pair<std::pair<double, double>, const char*> points[] = {
        {{500, 250}, "u"}, {{260, 10}, "u"}, {{740, 490}, "u"}, {{100, 250}, "bg"}, {{240, 10}, "bg"}, {{760, 490}, "bg"}};
    for (const auto& p : points)
        EXPECT_EQ(hitName(*d, p.first.first, p.first.second), p.second) << "at (" << p.first.first << ", " << p.first.second << ")";
}

// A leaf's box (what the hit index and the selection marks use) is the box of what it paints: its stroke's half
// width outside its outline, cut to its clip paths' boxes; a leaf its clip path hides entirely paints nothing
// and has no box.
TEST(SvgHit, ALeafsBoxIsWhatItPaints) {
    const struct {
        const char* what;
        // The shape under test has to carry the id "s", by which the loop looks it up. There is no
        // backdrop, as the box is read from the leaf and nothing is clicked.
        const char* body;
        // The expected left, top, right and bottom. The stroked rect grows by half its stroke, 5,
        // on each side: 10, 20, 60, 50 becomes 5, 15, 65, 55. The partly clipped one is the
        // overlap of 10..60 by 20..50 with 30..130 by 0..40, so 30, 20, 60, 40. No box is written
        // as four zeros.
        double x1, y1, x2, y2;
    } cases[] = {
        {"a rect", R"x(<rect id="s" x="10" y="20" width="50" height="30"/>)x", 10, 20, 60, 50},
        {"stroked 10 wide", R"x(<rect id="s" x="10" y="20" width="50" height="30" stroke="#000" stroke-width="10"/>)x",
         5, 15, 65, 55},
        {"clipped in part",
         R"x(<clipPath id="k"><rect x="30" y="0" width="100" height="40"/></clipPath>)x"
         R"x(<rect id="s" x="10" y="20" width="50" height="30" clip-path="url(#k)"/>)x",
         30, 20, 60, 40},
        {"clipped away entirely",
         R"x(<clipPath id="k"><rect x="500" y="500" width="100" height="100"/></clipPath>)x"
         R"x(<rect id="s" x="10" y="20" width="50" height="30" clip-path="url(#k)"/>)x",
         0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto d = read(svgDoc(c.body), &error);
        ASSERT_TRUE(d) << c.what << ": " << error;
        // The reference points into the drawing's document, so it is valid while `d` lives, which
        // is to the end of this round of the loop.
        const Art& a = d->document().art(d->document().findArt("s"));
        // The four sides are compared as one vector, so a failure prints the whole box and not one
        // side at a time. The comparison is exact; it holds because all the expected sides are
        // small whole numbers, and a case with fractions would need a tolerance.
        EXPECT_EQ(std::vector<double>({a.x1, a.y1, a.x2, a.y2}), std::vector<double>({c.x1, c.y1, c.x2, c.y2})) << c.what;
    }
}

// Gives back the parser's error text in place of the panel when the drawing is refused, so a
// comparison with an expected panel fails with the reason printed and no null drawing is touched.
std::string panel(const std::string& text) {
    std::string error;
    auto d = read(text, &error);
    return d ? svg::layersPanel(d->document()) : error;
}

TEST(SvgStructure, LayersGroupsAndWhatIsNoObject) {
    // No layers: one layer "Layer 1"; definitions, metadata, the named view, titles are no objects.
    EXPECT_EQ(panel(svgDoc(R"x(<defs><rect id="x" width="1" height="1"/></defs><metadata/><sodipodi:namedview/>)x"
                           R"x(<title>t</title><g id="g"><rect id="r" width="1" height="1"/></g>)x")),
              "layer \"Layer 1\"\n  g (group)\n    r\n");
    // Layers with label, lock and visibility; a layer in a layer is a group; objects directly under the root
    // between layers make layers of their own, keeping the paint order.
    EXPECT_EQ(panel(svgDoc(R"x(<rect id="r0" width="1" height="1"/>)x"
                           R"x(<g inkscape:groupmode="layer" id="l1" inkscape:label="Back" sodipodi:insensitive="true">)x"
                           R"x(<g inkscape:groupmode="layer" id="sub" style="display:none"><rect id="r1" width="1" height="1"/></g></g>)x"
                           R"x(<rect id="r2" width="1" height="1"/><rect id="r3" width="1" height="1"/>)x"
                           R"x(<g inkscape:groupmode="layer" id="l2" display="none"><rect id="r4" width="1" height="1" sodipodi:insensitive="true"/></g>)x")),
              "layer \"(root)\"\n  r0\n"
              "layer \"Back\" [locked]\n  sub (group) [hidden]\n    r1\n"
              "layer \"(root 2)\"\n  r2\n  r3\n"
              "layer \"l2\" [hidden]\n  r4 [locked]\n");
    // Made-up names: the kind and a digest of the attributes; the same for the same element in another place,
    // distinct for twins, never a real id; a second element with a taken id gets one too.
    std::string text = svgDoc(R"x(<rect width="1" height="1"/><g id="a"><rect width="1" height="1"/>)x"
                              R"x(<rect width="2" height="1"/></g><circle id="a" r="1"/>)x");
    // Read straight from the document in place of the panel, because the test compares the made-up
    // names with each other. Their digests are not written out here, so a change of the digest
    // alone does not break it.
    auto d = read(text);
    ASSERT_TRUE(d);
    std::vector<std::string> names;
    // The order is that of the elements in the text, a group before its members: the rect under
    // the root, the group "a", its two rects, and the circle. The indexes below rely on this.
    for (const Art& a : d->document().arts()) names.push_back(a.name);
    // Has to stop the test when it fails, since names up to index 4 are read next.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0].substr(0, 5), "rect#");
    // The rect in the group has the attributes of the first one and so the same digest; the
    // apostrophe keeps the two names apart. Being inside a group does not enter the digest.
    EXPECT_EQ(names[2], names[0] + "'");  // the same attributes
    EXPECT_NE(names[3], names[0]);
    // The circle asks for "a", which the group already has. It keeps the id as the front part of
    // its name, where an element without an id has its kind, as in "rect#".
    EXPECT_EQ(names[4].substr(0, 2), "a#");
    // Parses the same text a second time and expects the same name, so the name may not depend on
    // addresses, counters kept between readings or anything else outside the text. The temporary
    // drawing lives until the comparison is done, so the reference into it is valid.
    EXPECT_EQ(read(text)->document().arts()[3].name, names[3]);  // every reading
    // The drawing's user units come from the root's viewBox.
    auto v = read("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-10 5 300 200\"/>");
    ASSERT_TRUE(v);
    // `given` tells a viewBox that was read from one that is absent. The four numbers are x, y,
    // width and height; the first and the last are checked, which would show a shifted order.
    EXPECT_TRUE(v->viewBox().given);
    EXPECT_EQ(v->viewBox().x, -10);
    EXPECT_EQ(v->viewBox().height, 200);
}

// The drawing application's layers: `g` with its namespace's layer="yes" (by the namespace, under any prefix),
// directly under the root or in its switch (private data first, then the art, often a wrapper `g`); the switch
// and the wrapper are no objects, and the switch's children after the art are not drawn.
TEST(SvgStructure, TheApplicationsLayersAreLayers) {
    // Declares the prefix `i` for the drawing application's namespace. It is kept apart from the
    // root's other attributes so that cases can bind another prefix to the same namespace, or `i`
    // to a foreign one.
    const std::string ai = "xmlns:i=\"http://ns.adobe.com/AdobeIllustrator/10.0/\"";
    // As the first child of a `switch` this element marks the switch as the application's. The
    // case that leaves it out gets an ordinary group named "switch#..." and its `i:layer` group
    // becomes no layer.
    const std::string privateData = R"x(<foreignObject requiredExtensions="http://ns.adobe.com/AdobeIllustrator/10.0/" width="1" height="1"><i:pgfRef xlink:href="#p"/></foreignObject>)x";
    // A root of its own, since the one from `svgDoc` has no place for the namespace under test. It
    // has no backdrop either, so a miss reads "nothing".
    auto doc = [](const std::string& ns, const std::string& body) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + ns +
               ">\n" + body + "\n</svg>\n";
    };
    // The common tail of each rect, from the blank after its id to the closing of the tag. A case
    // writes the opening and the id, then adds this.
    const std::string r = R"x( width="10" height="10"/>)x";
    const struct {
        const char* what;
        std::string text;
        // The expected beginning of the panel. Two layers whose ids decode to the same name, such
        // as Layer_1 and Layer_1_1_, are told apart in the panel by their ids in brackets; a layer
        // with a name of its own is printed without one.
        const char* panel;
    } cases[] = {
        {"under the root, with objects beside them",
         doc(ai, "<rect id=\"a\"" + r + "<g id=\"Layer_1\" i:layer=\"yes\"><rect id=\"b\"" + r +
                     "</g><g id=\"Layer_2\" i:layer=\"yes\" display=\"none\"><g id=\"c\"><rect id=\"d\"" + r + "</g></g>"),
         "layer \"(root)\"\n  a\nlayer \"Layer 1\"\n  b\nlayer \"Layer 2\" [hidden]\n  c (group)\n    d\n"},
        {"in the switch and its wrapper; what follows the art is not drawn",
         doc(ai, "<switch>" + privateData + "<g i:extraneous=\"self\"><g id=\"Layer_1\" i:layer=\"yes\"><rect id=\"b\"" +
                     r + "</g><g id=\"Layer_1_1_\" i:layer=\"yes\"><rect id=\"c\"" + r + "</g></g><rect id=\"z\"" + r +
                     "</switch>"),
         "layer \"Layer 1\" (id Layer_1)\n  b\nlayer \"Layer 1\" (id Layer_1_1_)\n  c\n"},
        {"the art a layer itself, no wrapper",
         doc(ai, "<switch>" + privateData + "<g id=\"Layer_1\" i:layer=\"yes\"><rect id=\"b\"" + r + "</g></switch>"),
         "layer \"Layer 1\"\n  b\n"},
        {"another prefix bound to the namespace",
         doc("xmlns:ai=\"http://ns.adobe.com/AdobeIllustrator/10.0/\"",
             "<g id=\"Top_x2F_Front\" ai:layer=\"yes\"><rect id=\"b\"" + r + "</g>"),
         "layer \"Top/Front\"\n  b\n"},
        {"the prefix i bound to another namespace: a group",
         doc("xmlns:i=\"http://example.org/other\"", "<g id=\"Layer_1\" i:layer=\"yes\"><rect id=\"b\"" + r + "</g>"),
         "layer \"Layer 1\"\n  Layer_1 (group)\n    b\n"},
        {"a switch without the private data first: a group as before",
         doc(ai, "<switch><g id=\"Layer_1\" i:layer=\"yes\"><rect id=\"b\"" + r + "</g></switch>"),
         "layer \"Layer 1\"\n  switch#"},
        {"a layer without an id",
         doc(ai, "<g i:layer=\"yes\"><rect id=\"b\"" + r + "</g>"), "layer \"Layer 1\"\n  b\n"},
    };
    for (const auto& c : cases) {
        std::string got = panel(c.text);
        // Compares as many characters as the expected text has. The switch case needs this,
        // because its panel goes on with a digest after "switch#" that the table leaves out. What
        // follows the expected text is not compared, so a case should spell out as much as it
        // means to check.
        EXPECT_EQ(got.substr(0, std::strlen(c.panel)), c.panel) << c.what << "\n" << got;
    }
    // The wrapper's transform and the switch's apply to the layers' objects; a click picks the object in the layer.
    auto d = read(doc(ai, "<switch transform=\"translate(100 0)\">" + privateData +
                              "<g i:extraneous=\"self\" transform=\"translate(0 100)\"><g id=\"Layer_1\" i:layer=\"yes\">"
                              "<g id=\"g\"><rect id=\"b\"" + r + "</g></g></g></switch>"));
    // The body nests both transforms around the layer, so the two moves must add up although
    // neither the switch nor the wrapper appears in the document.
    ASSERT_TRUE(d);
    // The 10 x 10 rect is moved by 100 across and 100 down, to 100..110 both ways. Were either
    // transform dropped, (105, 105) would miss it; were both dropped, (5, 5) would hit it.
    EXPECT_EQ(hitName(*d, 105, 105), "b");
    EXPECT_EQ(hitName(*d, 5, 5), "nothing");
    const Document& dd = d->document();
    // The outermost group above the leaf has to be "g", the group inside the layer. The layer
    // itself is not an object and so cannot be the answer.
    EXPECT_EQ(dd.art(dd.outermostGroup(dd.hitTest(105, 105))).name, "g");
    EXPECT_EQ(dd.art(dd.findArt("g")).parent, -1);  // at the layer's top: no switch or wrapper above it
}

// The names the export encodes in its ids.
TEST(SvgStructure, TheApplicationsLayerIdsDecodeToTheirNames) {
    // Single underscores stand for blanks and `_x26_` for the character with that hex code: in
    // "Sky__x26__Sea" the first underscore is a blank, then comes "&", then another blank. A
    // trailing number between underscores is dropped, so "Layer_1_1_" gives "Layer 1", but
    // "Ebene_1" has no closing underscore and keeps its number. Where dropping it would leave
    // nothing, as in "_1_", it stays.
    const struct {
        const char* id;
        // Names are UTF-8: code E9 gives two bytes, 2014 three and 1F600 four. A code that is no
        // character falls back to plain underscores: ZZ is not hex, and D800 is half of a
        // surrogate pair, so both keep their letters with blanks around them. A lone "_" is left
        // as it is.
        const char* name;
    } cases[] = {
        {"Layer_1", "Layer 1"},           {"Layer_1_1_", "Layer 1"},         {"Garden_Rose_1_", "Garden Rose"},
        {"Sky__x26__Sea", "Sky & Sea"},   {"_x31_st_x2F_2nd", "1st/2nd"},    {"Ebene_1", "Ebene 1"},
        {"Caf_xE9_", "Caf\xc3\xa9"},      {"_x2014_", "\xe2\x80\x94"},       {"Layer_12_", "Layer"},
        {"_1_", " 1 "},                   {"_", "_"},                        {"Back_xZZ_", "Back xZZ "},
        {"pushpin", "pushpin"},           {"A_xD800_", "A xD800 "},          {"_x1F600_", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(svg::applicationLayerName(c.id), c.name) << c.id;
}

// Inkscape's and sodipodi's attributes by their namespace, under any prefix; sodipodi's namespace as Inkscape
// 0.40 and 0.41 wrote it is sodipodi's; the usual prefix bound to another namespace is not Inkscape's.
TEST(SvgStructure, InkscapeAttributesByTheirNamespace) {
    // The lock is read in two places, on the layer and on the rect, and the older sodipodi address
    // must work for both. The root is written out because `svgDoc` already binds the usual
    // prefixes.
    EXPECT_EQ(panel("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:ink=\"http://www.inkscape.org/namespaces/inkscape\" "
                    "xmlns:sodipodi=\"http://inkscape.sourceforge.net/DTD/sodipodi-0.dtd\">"
                    "<g ink:groupmode=\"layer\" id=\"l1\" ink:label=\"Back\" sodipodi:insensitive=\"true\">"
                    "<rect id=\"r\" width=\"1\" height=\"1\" sodipodi:insensitive=\"true\"/></g></svg>"),
              "layer \"Back\" [locked]\n  r [locked]\n");
    // With the prefix bound elsewhere the group is an ordinary one, so the drawing has no layers
    // and gets the default "Layer 1" around it.
    EXPECT_EQ(panel("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://example.org/other\">"
                    "<g inkscape:groupmode=\"layer\" id=\"l1\"><rect id=\"r\" width=\"1\" height=\"1\"/></g></svg>"),
              "layer \"Layer 1\"\n  l1 (group)\n    r\n");
}

TEST(SvgStructure, IllustratorNamespaceEntitiesAreExpanded) {
    // The root's own namespace is an entity here, so the drawing is recognised as SVG only if
    // entities are expanded before namespaces are resolved. One value stands in double quotes and
    // one in single quotes, as XML allows both.
    std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
        "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n  <!ENTITY ns_fill 'none'>\n]>\n"
        "<svg xmlns=\"&ns_svg;\"><rect id=\"r\" fill=\"&ns_fill;\" stroke=\"#000\" width=\"10\" height=\"10\"/></svg>\n";
    std::string error;
    auto d = read(text, &error);
    ASSERT_TRUE(d) << error;
    // An unexpanded "&ns_fill;" would leave the fill something other than none. The stroke has the
    // default width 1, so it paints 0.5 to each side of the outline: (0, 5) lies on it, while (5,
    // 5) is 5 away from every side.
    EXPECT_EQ(hitName(*d, 5, 5), "nothing");  // the fill is none: only the stroke
    EXPECT_EQ(hitName(*d, 0, 5), "r");
}

TEST(SvgCommands, OpenPrintsTheLayersPanelAndHitWhatAClickPicks) {
    // Needs PELLISTRA_SOURCE_DIR defined by the build. The line numbers, names and the digest
    // expected below come from this drawing, so an edit to it has to be followed here.
    std::string file = std::string(PELLISTRA_SOURCE_DIR) + "/tests/scenarios/drawings/layers.svg";
    // Runs a command as its command line would: the file first, then what the case gives. `args`
    // is taken by value because the file is inserted into it.
    auto run = [&](std::vector<std::string> args, std::string* out) {
        args.insert(args.begin(), file);
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which may not change from here on. There
        // is no null at the end of `argv`; the commands are given the count.
        for (std::string& a : args) argv.push_back(&a[0]);
        std::ostringstream o, e;
        // The file alone opens the drawing; a file with a point asks what a click there hits.
        int status = args.size() == 1 ? svg::openCommand(1, argv.data(), o, e)
                                      : svg::hitCommand(static_cast<int>(argv.size()), argv.data(), o, e);
        *out = o.str() + e.str();
        return status;
    };
    std::string out;
    EXPECT_EQ(run({}, &out), 0);
    EXPECT_EQ(out, file + ": 3 layers, 9 objects; user units: viewBox 0 0 600 300\n"
                   "Layers and objects back to front (the last is in front), members indented below their group:\n"
                   "layer \"Back\" [locked]  line 8\n  sky  line 10\n"
                   "layer \"Hidden\" [hidden]  line 12\n  ghost  line 13\n"
                   "layer \"Front\"  line 15\n  left (group)  line 17\n    a  line 18\n    b  line 19\n"
                   "  right (group)  line 21\n    c  line 22\n    d [hidden]  line 23\n  rect#93a07a  line 25\n");
    // A part left out as renderers leave it out: a line of its own before the panel.
    char odd[] = "/tmp/svg-odd-XXXXXX.svg";
    // The 4 is the length of ".svg", which has to stay behind the X's that are replaced. The name
    // is written back into `odd`, so this has to be a writable array and not a pointer to a
    // literal.
    int fd = mkstemps(odd, 4);
    ASSERT_GE(fd, 0);
    // The descriptor was needed just to create the file under a unique name; the stream below
    // opens it again by that name.
    close(fd);
    std::ofstream(odd) << svgDoc("<rect id=\"r\" width=\"1\" height=\"1\"/>\n<use id=\"u\" xlink:href=\"#none\"/>");
    {
        std::string name = odd;
        std::vector<char*> argv = {&name[0]};
        std::ostringstream o, e;
        // A part left out is no failure: the status is 0, and the use still counts as an object,
        // though the panel says it paints nothing.
        EXPECT_EQ(svg::openCommand(1, argv.data(), o, e), 0);
        EXPECT_EQ(o.str(), std::string(odd) + ": 1 layer, 2 objects\nskipped: " + odd +
                               ":3: <use> href refers to \"#none\", which is not in the drawing\n"
                               "Layers and objects back to front (the last is in front), members indented below their "
                               "group:\nlayer \"Layer 1\"\n  r  line 2\n  u (paints nothing)  line 3\n");
    }
    std::remove(odd);
    EXPECT_EQ(run({"120", "270"}, &out), 0);  // b, in front of a; the hidden layer's ghost is not hit
    EXPECT_EQ(out, "hit: b  line 19\ngroup object: left  line 17\nlayer: Front\n");
    // The sky is in no group, so it is its own group object.
    EXPECT_EQ(run({"300", "50"}, &out), 0);  // on a locked layer: hit all the same
    EXPECT_EQ(out, "hit: sky  line 10\ngroup object: sky  line 10\nlayer: Back\n");
    // Fractions are accepted for a point. A click that hits nothing is an answer and not an error,
    // hence status 0.
    EXPECT_EQ(run({"500", "200.5"}, &out), 0);  // where only the hidden d and the ghost are
    EXPECT_EQ(out, "nothing\n");
}

// Bad files: refused with file:line: what, nothing made.
TEST(SvgBadInput, RefusedWithTheLineAndWhatIsWrong) {
    // 10,000 groups inside each other against a limit of 256. They stand on one line, so the
    // expected line stays 3 wherever in the nest the reader gives up.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<g>";
    for (int i = 0; i < 10000; ++i) deep += "</g>";
    std::string many;
    for (int i = 0; i < 510000; ++i) many += "<g/>\n";
    std::string lol = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        lol += "<!ENTITY lol" + std::to_string(i) + " \"" + std::string("&lol") + (i > 1 ? std::to_string(i - 1) : "") +
               ";&lol" + (i > 1 ? std::to_string(i - 1) : "") + ";\">\n";
    lol += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><text id=\"t\" x=\"&lol9;\">x</text></svg>\n";
    const struct {
        const char* what;
        std::string text;
        int line;
        // A part of the message is enough, so the wording around it may change.
        const char* message;
    } cases[] = {
        {"not XML", "this is not a drawing", 1, "not well-formed XML"},
        {"not SVG", "<html><body/></html>", 1, "not SVG: the root element is <html>, not <svg>"},
        {"empty", "", 0, "not well-formed XML"},
        {"truncated", svgDoc("<g>\n<rect width=\"1\" height=\"1\"/></g>").substr(0, 230), 3, "the file ends too early"},
        {"nesting 10,000 deep", svgDoc("\n" + deep), 3, "elements nested more than 256 deep"},
        {"more elements than the limit", svgDoc("\n" + many), 500002, "more than 500000 elements"},
        {"an entity bomb", lol, 2, "refers to other entities; nested entities are not expanded"},
        {"an external entity", "<!DOCTYPE svg [\n<!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n<svg/>", 1,
         "comes from outside the file"},
        {"an entity holding markup, used between elements (renderers paint it: not silently dropped)",
         "<!DOCTYPE svg [\n<!ENTITY shape \"<rect width='10' height='10'/>\">\n]>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g>\n&shape;</g></svg>",
         5, "entity \"&shape;\" holds markup (elements), which is not expanded"},
        {"an entity nobody declared", svgDoc("\n<rect id=\"r\" width=\"&w;\" height=\"1\"/>"), 3,
         "uses the entity \"&w;\", which is not declared"},
        {"a use of itself", svgDoc("\n\n<use id=\"u\" xlink:href=\"#u\"/>"), 4, "<use> refers to itself"},
        {"a cycle of uses", svgDoc("\n<g id=\"g\"><use xlink:href=\"#h\"/></g>\n<g id=\"h\"><use xlink:href=\"#g\"/></g>"),
         3, "(a cycle)"},
        {"a clip path that clips itself",
         svgDoc("\n<clipPath id=\"k\">\n<rect clip-path=\"url(#k)\" width=\"1\" height=\"1\"/></clipPath>\n"
                "<rect clip-path=\"url(#k)\" width=\"1\" height=\"1\"/>"),
         4, "a clip path that clips itself"},
        {"1e308 in a path", svgDoc("\n<path d=\"M0 0 L 1e308 5\"/>"), 3,
         "a coordinate in the path data is 1e+308, beyond the +-1e+09"},
        {"a huge scale", svgDoc("\n<path transform=\"scale(1e300)\" d=\"M0 0 L 10 5\"/>"), 3, "transform's number"},
    };
    for (const auto& c : cases) {
        svg::Error e;
        auto d = svg::Drawing::parse(c.text, "bad.svg", &e);
        // A refused file gives no drawing at all, not one made of what was read before the fault.
        EXPECT_FALSE(d) << c.what;
        // The name passed to the parser has to come back in the error, as the commands print it in
        // front of the line.
        EXPECT_EQ(e.file, "bad.svg") << c.what;
        if (c.line) EXPECT_EQ(e.line, c.line) << c.what << ": " << e.text();
        EXPECT_NE(e.what.find(c.message), std::string::npos) << c.what << ": " << e.text();
    }
}

// Each limit at its edge: a drawing exactly at the limit is read, one a step past it is refused with the limit's
// message (small limits, so that the drawings stay small).
TEST(SvgBadInput, EachLimitHoldsAtItsEdge) {
    // The root counts as a level: `nested(3)` is 4 deep and just passes a limit of 4, `nested(4)`
    // is 5 deep.
    auto nested = [](int levels) {  // the root and `levels` groups, each inside the one before
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<g>";
        for (int i = 0; i < levels; ++i) s += "</g>";
        return svgDoc(s);
    };
    // The loop starts at 1 to leave room for the root, so `n` is the count the limit is compared
    // with.
    auto elements = [](int n) {  // the root and n - 1 elements beside each other
        std::string s;
        for (int i = 1; i < n; ++i) s += "<g/>";
        return svgDoc(s);
    };
    // The entities are declared and never used, so both of their limits have to be applied when a
    // declaration is read. With `n` of 1 the length is tested alone, with a length of 1 the
    // number.
    auto entities = [](int n, size_t length) {
        std::string s = "<!DOCTYPE svg [\n";
        for (int i = 0; i < n; ++i) s += "<!ENTITY e" + std::to_string(i) + " \"" + std::string(length, 'x') + "\">\n";
        return s + "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    };
    // The rects inside `defs` paint nothing where they stand; they count once for each use that
    // shows them. So 2 uses x 2 shapes make 4, and the plain rect is the fifth.
    auto uses = [](int n, bool oneMore) {  // two uses of a group of two shapes: four painted, or five with a rect
        return svgDoc(R"x(<defs><g id="two"><rect width="1" height="1"/><rect width="1" height="1"/></g></defs>)x"
                      R"x(<use xlink:href="#two"/><use xlink:href="#two"/>)x" +
                      std::string(oneMore ? R"x(<rect width="1" height="1"/>)x" : "")) ;
    };
    // The uses stand beside each other, so the elements are at most 3 deep (root, `defs`, rect)
    // and stay below the limit of 4. What goes past it is the chain of references: in `chain(5)`,
    // u0 leads to u1 and on to u4, which shows the rect.
    auto chain = [](int n) {  // u0 shows u1, ..., the last one the rect: n uses one inside the other
        std::string s = R"x(<defs><rect id="r" width="1" height="1"/></defs>)x";
        for (int i = 0; i < n; ++i)
            s += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#" + (i + 1 < n ? "u" + std::to_string(i + 1) : "r") + "\"/>";
        return svgDoc(s);
    };
    const struct {
        const char* what;
        // Changes one field of the default limits, so no other limit can be the one that refuses
        // the case.
        std::function<void(svg::Limits&)> limit;
        std::string atLimit, pastLimit;
        const char* message;
    } cases[] = {
        {"elements nested", [](svg::Limits& l) { l.maxDepth = 4; }, nested(3), nested(4), "elements nested more than 4 deep"},
        {"elements", [](svg::Limits& l) { l.maxElements = 5; }, elements(5), elements(6), "more than 5 elements"},
        {"entities declared", [](svg::Limits& l) { l.maxEntities = 3; }, entities(3, 1), entities(4, 1),
         "more than 3 entities declared"},
        {"an entity's length", [](svg::Limits& l) { l.maxEntityLength = 8; }, entities(1, 8), entities(1, 9),
         "is 9 bytes long, more than 8"},
        {"shapes painted, each repetition by a use counted", [](svg::Limits& l) { l.maxInstances = 4; }, uses(4, false),
         uses(4, true), "more than 4 painted shapes"},
        {"uses nested", [](svg::Limits& l) { l.maxDepth = 4; }, chain(4), chain(5), "<use> references nested more than 4 deep"},
    };
    for (const auto& c : cases) {
        svg::Limits limits;
        c.limit(limits);
        svg::Error e;
        EXPECT_TRUE(svg::Drawing::parse(c.atLimit, "edge.svg", &e, limits)) << c.what << " at the limit: " << e.text();
        // Cleared before the second parse, so the message checked below can come from that parse
        // alone.
        e = svg::Error();
        EXPECT_FALSE(svg::Drawing::parse(c.pastLimit, "edge.svg", &e, limits)) << c.what << " past the limit";
        EXPECT_NE(e.what.find(c.message), std::string::npos) << c.what << ": " << e.text();
    }
}

// Faults renderers draw around: the file opens, drawn as they draw it, and each part left out is reported by
// its line (what used to refuse the whole file).
TEST(SvgBadInput, ReadAsRenderersDrawItWithWhatWasLeftOut) {
    // The points show how far each faulty part is drawn. The path cut at NaN keeps (0, 0), (10,
    // 0), (10, 10) and is filled as a triangle: (8, 2) is in it, (2, 8) is not. In the next case
    // the broken second subpath keeps a single horizontal line, which has no area, so (25, 5) hits
    // nothing. A rect whose transform is ignored stays at x 100 and is hit at 105.
    const struct {
        const char* what;
        std::string body;
        int line;
        const char* message;
        // There is no backdrop in these drawings, so a miss is "nothing".
        std::vector<std::pair<std::pair<double, double>, const char*>> points;
    } cases[] = {
        {"a use of a missing element: paints nothing", "\n<use id=\"u\" xlink:href=\"#nowhere\"/>", 3,
         "<use> href refers to \"#nowhere\", which is not in the drawing", {{{5, 5}, "nothing"}}},
        {"a missing clip path: no clipping",
         "\n<rect id=\"r\" clip-path=\"url(#k)\" width=\"10\" height=\"10\"/>", 3,
         "clip-path refers to \"#k\", which is not in the drawing", {{{5, 5}, "r"}}},
        {"NaN in a path: drawn up to it", "\n<path id=\"p\" d=\"M0 0 H10 V10 L NaN 5\"/>", 3,
         "path data \"M0 0 H10 V10 L NaN 5\" is not valid", {{{8, 2}, "p"}, {{2, 8}, "nothing"}}},
        {"a bad number in a path after a whole subpath", "\n<path id=\"p\" d=\"M0 0 H10 V10 H0 Z M20 0 H30 V1e\"/>",
         3, "drawn up to its first error", {{{5, 5}, "p"}, {{25, 5}, "nothing"}}},
        {"a bad transform: as if absent",
         "\n<rect id=\"r\" transform=\"rotate(1 2)\" x=\"100\" width=\"10\" height=\"10\"/>", 3,
         "rotate with 2 numbers is not a transform (taken as absent)", {{{105, 5}, "r"}}},
        {"a transform that is not a list", "\n<rect id=\"r\" transform=\"qwe\" width=\"10\" height=\"10\"/>", 3,
         "not a list of transforms", {{{5, 5}, "r"}}},
        {"an odd polygon: the last number left out", "\n<polygon id=\"p\" points=\"0 0 10 0 0 10 7\"/>", 3,
         "odd number of coordinates", {{{2, 2}, "p"}}},
        {"a polygon's points up to one that is not a number", "\n<polygon id=\"p\" points=\"0 0 10 0 0 10 x 20\"/>",
         3, "holds something that is not a number", {{{2, 2}, "p"}}},
        {"a length that is not one: as if absent (x is 0)", "\n<rect id=\"r\" x=\"inherit\" width=\"10\" height=\"10\"/>",
         3, "x \"inherit\" is not a number (taken as absent)", {{{5, 5}, "r"}}},
        {"a viewBox that is not four numbers: as if absent",
         "\n<svg viewBox=\"0 0 x\"><rect id=\"r\" width=\"10\" height=\"10\"/></svg>", 3,
         "viewBox \"0 0 x\" is not four numbers (taken as absent)", {{{5, 5}, "r"}, {{15, 5}, "nothing"}}},
        {"a length of an unknown unit: as if absent (no width: nothing drawn)",
         "\n<rect id=\"r\" width=\"44mmx\" height=\"10\"/>", 3, "width \"44mmx\" has an unknown unit",
         {{{5, 5}, "nothing"}}},
    };
    for (const auto& c : cases) {
        svg::Error e;
        auto d = svg::Drawing::parse(svgDoc(c.body), "odd.svg", &e);
        ASSERT_TRUE(d) << c.what << ": " << e.text();
        // Exactly one report per drawing: a fault may not be told twice, and nothing else in the
        // small body may be reported. It has to stop the test, because the first report is read
        // next.
        ASSERT_EQ(d->skipped().size(), 1u) << c.what;
        EXPECT_EQ(d->skipped()[0].line, c.line) << c.what;
        EXPECT_EQ(d->skipped()[0].file, "odd.svg") << c.what;
        EXPECT_NE(d->skipped()[0].what.find(c.message), std::string::npos) << c.what << ": " << d->skipped()[0].text();
        for (const auto& p : c.points)
            EXPECT_EQ(hitName(*d, p.first.first, p.first.second), p.second)
                << c.what << ", at (" << p.first.first << ", " << p.first.second << ")";
    }
    // A file read whole has nothing skipped.
    EXPECT_TRUE(read(svgDoc("<rect width=\"1\" height=\"1\"/>"))->skipped().empty());
}

// Lengths each within the limits whose sum is not: x + width, cx - r overflow to infinity where the limits
// allow every double. The shape is refused by its line, before lib2geom sees the infinite point.
TEST(SvgBadInput, AShapeWhoseSideOverflowsIsRefused) {
    // The coordinate limit is raised to the largest double, about 1.798e308, so each number in the
    // cases passes it and the sum alone is at fault: 1e308 + 1e308 is 2e308, which is infinity,
    // and -1.7e308 - 1.7e308 is minus infinity.
    svg::Limits limits;
    limits.maxCoordinate = std::numeric_limits<double>::max();
    const struct {
        const char* shape;
        const char* message;
    } cases[] = {
        {R"x(<rect x="1e308" y="0" width="1e308" height="1"/>)x", "a coordinate of the rect is inf"},
        {R"x(<rect x="0" y="1e308" width="1" height="1e308" rx="0.25"/>)x", "a coordinate of the rect is inf"},
        {R"x(<circle cx="-1.7e308" cy="0" r="1.7e308"/>)x", "a coordinate of the circle is -inf"},
        {R"x(<ellipse cx="1.7e308" cy="0" rx="1.7e308" ry="1"/>)x", "a coordinate of the ellipse is inf"},
    };
    for (const auto& c : cases) {
        svg::Error e;
        auto d = svg::Drawing::parse(svgDoc("\n" + std::string(c.shape)), "big.svg", &e, limits);
        EXPECT_FALSE(d) << c.shape;
        EXPECT_EQ(e.line, 3) << c.shape << ": " << e.text();
        EXPECT_NE(e.what.find(c.message), std::string::npos) << c.shape << ": " << e.text();
    }
    // Within the limits the same shape is read.
    svg::Error e;
    // The control: 1e307 + 1e307 is 2e307, still finite. It shows that large numbers as such are
    // not what the cases above are refused for.
    EXPECT_TRUE(svg::Drawing::parse(svgDoc(R"x(<rect x="1e307" y="0" width="1e307" height="1" rx="0.5"/>)x"),
                                    "big.svg", &e, limits))
        << e.text();
}

TEST(SvgBadInput, TheCommandsExitTwoAndAFileTooLargeIsNotRead) {
    char dir[] = "/tmp/svg-bad-XXXXXX";
    // Replaces the X's in `dir` in place. Stops the test on failure, since all the paths below are
    // built from it.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string big = std::string(dir) + "/big.svg";
    {
        // 100 MB of elements.
        std::ofstream out(big, std::ios::binary);
        // The stream lives in a block of its own, so it is closed and written out before the table
        // below asks for the file's size.
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
        // A row of 1000 rects is about 28 KB, so the loop passes 100 x 2^20 bytes after a few
        // thousand writes. That also makes far more than 500,000 elements; the message expected is
        // about the bytes, so the size has to be checked before the content is parsed.
        std::string row;
        for (int i = 0; i < 1000; ++i) row += "<rect width=\"1\" height=\"1\"/>";
        row += "\n";
        while (static_cast<size_t>(out.tellp()) < (size_t(100) << 20)) out << row;
        out << "</svg>\n";
    }
    std::string bad = std::string(dir) + "/bad.svg";
    std::ofstream(bad) << "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<path d=\"M 0 0 L 1e308 1\"/>\n</svg>\n";
    std::string missing = std::string(dir) + "/missing.svg";
    // In the last case the file is one the test never makes, yet the complaint is about "a", so
    // the point's numbers are checked before the file is. The case with "1" and "2" shows that the
    // hit command reports a bad drawing just as the open command does.
    const struct {
        std::vector<std::string> args;
        // For the large file the size is asked from the file itself, by opening it at its end,
        // because it depends on where the last whole row fell.
        std::string message;
    } cases[] = {
        {{big}, big + ": " + std::to_string(static_cast<long long>(std::ifstream(big, std::ios::ate).tellg())) +
                    " bytes, more than the 64 MB a drawing may have"},
        {{bad}, bad + ":2: a coordinate in the path data"},
        {{missing}, missing + ": cannot read the file: No such file or directory"},
        {{std::string(dir)}, std::string(dir) + ": cannot read the file: not a regular file"},
        {{bad, "1", "2"}, bad + ":2: a coordinate in the path data"},
        {{std::string(dir) + "/../" + dir + "/x", "a", "2"}, "\"a\" is not a number"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The cast serves the commands' `char*` arguments. The strings belong to the table and
        // outlive the call.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        std::ostringstream out, err;
        int status = c.args.size() == 1 ? svg::openCommand(static_cast<int>(argv.size()), argv.data(), out, err)
                                        : svg::hitCommand(static_cast<int>(argv.size()), argv.data(), out, err);
        // Status 2 stands for each kind of failure here: a file too large, a bad drawing, a
        // missing file, a directory and a bad number.
        EXPECT_EQ(status, 2) << c.message;
        // The message goes to the error stream and nothing to the output, so a script reading the
        // output never takes an error for a result.
        EXPECT_EQ(out.str(), "") << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    std::remove(big.c_str());
    std::remove(bad.c_str());
    // `rmdir` removes an empty directory only, so both files have to be gone first.
    rmdir(dir);
}

}  // namespace
}  // namespace host

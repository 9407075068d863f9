// Writing drawings back (host/svg): the file's own bytes with only the moved elements and changed locks touched,
// and a save that is whole or nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>

#include "svg/Svg.h"

namespace host {
namespace {

// Layers, a run of objects under the root between them, nested groups, text between elements that must stay,
// a CDATA section, CRLF line ends and a byte order mark.
const char* const kDrawing =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE svg [ <!ENTITY ns_svg \"http://www.w3.org/2000/svg\"> ]>\r\n"
    "<svg xmlns=\"&ns_svg;\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\">\r\n"
    "  <!-- first -->\r\n"
    "  <rect id=\"r0\" width=\"10\" height=\"10\"/>\r\n"
    "  <g inkscape:groupmode=\"layer\" inkscape:label=\"A\" id=\"A\">\r\n"
    "    <g id=\"g1\">\r\n"
    "      <rect id=\"a1\" width=\"10\" height=\"10\"/>\r\n"
    "      <g id=\"g2\"><rect id=\"a2\" width=\"10\" height=\"10\"/><rect id=\"a3\" width=\"10\" height=\"10\"/></g>\r\n"
    "    </g>\r\n"
    "    <style><![CDATA[ .x > .y { fill: red } ]]></style>\r\n"
    "    <rect id=\"a4\" width=\"10\" height=\"10\"/>\r\n"
    "    <rect width=\"20\" height=\"10\"/>\r\n"
    "  </g>\r\n"
    "  <circle id=\"r1\" r=\"5\"/>\r\n"
    "  <g inkscape:groupmode=\"layer\" inkscape:label=\"B\" id=\"B\">\r\n"
    "    <text id=\"t\" x=\"0\" y=\"10\">a &lt; b</text>\r\n"
    "    <g id=\"g3\"/>\r\n"
    "  </g>\r\n"
    "</svg>\r\n";

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::unique_ptr<svg::Drawing> open(const std::string& text) {
    svg::Error e;
    auto d = svg::Drawing::parse(text, "w.svg", &e);
    EXPECT_TRUE(d) << e.text();
    return d;
}

std::string written(const svg::Drawing& d, const Document& doc) {
    std::string out, error;
    EXPECT_TRUE(d.write(doc, &out, &error)) << error;
    return out;
}

// The layers and their objects; a run of objects under the root is a layer only while it has objects, and
// its name is its place among such runs.
std::string orders(const Document& doc) {
    std::string s;
    for (size_t l = 0; l < doc.layers().size(); ++l) {
        bool run = doc.layers()[l].name.rfind("(root", 0) == 0;
        if (run && doc.layers()[l].children.empty()) continue;
        s += (run ? std::string("(root)") : doc.layers()[l].name) + ": " + doc.order(static_cast<int>(l), true) + "\n";
    }
    return s;
}

TEST(SvgWrite, NoChangeIsTheSameBytes) {
    for (const std::string& file : {std::string(PELLISTRA_SOURCE_DIR) + "/tests/scenarios/drawings/layers.svg",
                                    std::string(PELLISTRA_SOURCE_DIR) + "/tests/scenarios/drawings/geometry.svg"}) {
        svg::Error e;
        auto d = svg::Drawing::open(file, &e);
        ASSERT_TRUE(d) << e.text();
        EXPECT_EQ(written(*d, d->document()), d->bytes()) << file;
    }
    auto d = open(kDrawing);
    EXPECT_EQ(written(*d, d->document()), kDrawing);
}

TEST(SvgWrite, AMovedObjectIsCutAndPutBackWholeAndNothingElseChanges) {
    auto d = open(kDrawing);
    Document doc = d->document();
    ASSERT_EQ(orders(doc), "(root): r0\nA: g1 { a1 g2 { a2 a3 } } a4 " + doc.art(doc.findArt("a4") + 1).name +
                               "\n(root): r1\nB: t g3 { }\n");
    // g2 with its members directly above a4, out of g1.
    ASSERT_EQ(doc.reorder(doc.findArt("g2"), kPlacementAbove, doc.findArt("a4")), "");
    std::string out = written(*d, doc);
    std::string expected = kDrawing;
    std::string g2 = "\r\n      <g id=\"g2\"><rect id=\"a2\" width=\"10\" height=\"10\"/><rect id=\"a3\" width=\"10\" height=\"10\"/></g>";
    size_t at = expected.find(g2);
    expected.erase(at, g2.size());
    std::string a4 = "<rect id=\"a4\" width=\"10\" height=\"10\"/>";
    expected.insert(expected.find(a4) + a4.size(), g2);
    EXPECT_EQ(out, expected);
}

// Two objects swapped under the root: whichever of them moves, both stay after the definitions and the metadata.
TEST(SvgWrite, ASwapKeepsTheObjectsWhereTheyWere) {
    const std::string text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <metadata id=\"m\"/>\n  <defs id=\"d\"/>\n"
        "  <rect id=\"p\" width=\"10\" height=\"10\"/>\n  <rect id=\"q\" width=\"10\" height=\"10\"/>\n</svg>\n";
    auto d = open(text);
    Document doc = d->document();
    ASSERT_EQ(doc.reorder(doc.findArt("p"), kPlacementAbove, doc.findArt("q")), "");
    std::string out = written(*d, doc);
    EXPECT_LT(out.find("id=\"d\""), out.find("id=\"q\"")) << out;
    EXPECT_LT(out.find("id=\"q\""), out.find("id=\"p\"")) << out;
}

TEST(SvgWrite, LocksBecomeSodipodiInsensitiveWithItsNamespace) {
    auto d = open(kDrawing);
    Document doc = d->document();
    doc.art(doc.findArt("a2")).attrs |= kAttrLocked;
    doc.layer(doc.findLayer("B")).editable = false;
    std::string out = written(*d, doc);
    EXPECT_NE(out.find("<rect id=\"a2\" width=\"10\" height=\"10\" sodipodi:insensitive=\"true\"/>"), std::string::npos);
    EXPECT_NE(out.find("id=\"B\" sodipodi:insensitive=\"true\">"), std::string::npos);
    EXPECT_NE(out.find("inkscape\" xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\">"),
              std::string::npos);
    // Read back, unlocked again: the attribute goes, the namespace stays (it harms nothing).
    auto back = open(out);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->document().art(back->document().findArt("a2")).attrs & kAttrLocked);
    EXPECT_FALSE(back->document().layers()[static_cast<size_t>(back->document().findLayer("B"))].editable);
    Document again = back->document();
    again.art(again.findArt("a2")).attrs &= ~static_cast<uint32_t>(kAttrLocked);
    std::string unlocked = written(*back, again);
    EXPECT_NE(unlocked.find("<rect id=\"a2\" width=\"10\" height=\"10\"/>"), std::string::npos);
    EXPECT_EQ(unlocked.size(), out.size() - std::string(" sodipodi:insensitive=\"true\"").size());
}

// A lock changed on an element touches its sodipodi:insensitive attribute and nothing else of the start tag: the
// attributes before and after it, their quotes and the blanks between them stay as they were.
TEST(SvgWrite, ALockChangesOnlyItsOwnAttribute) {
    const std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
        "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\">\n";
    const struct {
        const char* what;
        std::string body;
        const char* object;  // null: the layer "L"
        bool lock;
        std::string expected;
    } cases[] = {
        {"unlocked, with attributes after the lock",
         "<rect id=\"p\" sodipodi:insensitive=\"true\" fill='red'  width=\"10\" height=\"10\"/>", "p", false,
         "<rect id=\"p\" fill='red'  width=\"10\" height=\"10\"/>"},
        {"unlocked, the lock first",
         "<rect sodipodi:insensitive='true' id=\"p\" width=\"10\" height=\"10\"/>", "p", false,
         "<rect id=\"p\" width=\"10\" height=\"10\"/>"},
        {"a layer unlocked, its label after the lock",
         "<g inkscape:groupmode=\"layer\" id=\"L\" sodipodi:insensitive=\"true\" inkscape:label=\"L\">"
         "<rect id=\"p\" width=\"10\" height=\"10\"/></g>",
         nullptr, false,
         "<g inkscape:groupmode=\"layer\" id=\"L\" inkscape:label=\"L\"><rect id=\"p\" width=\"10\" height=\"10\"/></g>"},
        {"locked, after the last attribute",
         "<rect id=\"p\" fill=\"red\"\n  width=\"10\" height=\"10\" />", "p", true,
         "<rect id=\"p\" fill=\"red\"\n  width=\"10\" height=\"10\" sodipodi:insensitive=\"true\" />"},
    };
    for (const auto& c : cases) {
        auto d = open(head + c.body + "\n</svg>\n");
        ASSERT_TRUE(d) << c.what;
        Document doc = d->document();
        if (c.object) {
            uint32_t& attrs = doc.art(doc.findArt(c.object)).attrs;
            attrs = c.lock ? attrs | kAttrLocked : attrs & ~static_cast<uint32_t>(kAttrLocked);
        } else {
            doc.layer(doc.findLayer("L")).editable = !c.lock;
        }
        EXPECT_EQ(written(*d, doc), head + c.expected + "\n</svg>\n") << c.what;
    }
}

// Any sequence of re-stackings, across groups, layers and the runs of objects under the root, is written so
// that the file reads back with the same order, and the names stay.
TEST(SvgWrite, RandomRestackingsReadBackInTheSameOrder) {
    auto d = open(kDrawing);
    std::mt19937 rng(20);
    for (int round = 0; round < 200; ++round) {
        Document doc = d->document();
        int n = static_cast<int>(doc.arts().size());
        for (int k = 0; k < 1 + round % 6; ++k) {
            int a = static_cast<int>(rng() % n), ref = static_cast<int>(rng() % n);
            doc.reorder(a, rng() % 2 ? kPlacementAbove : kPlacementBelow, ref);  // refused moves change nothing
            if (rng() % 3 == 0) doc.art(static_cast<int>(rng() % n)).attrs ^= kAttrLocked;
        }
        std::string out = written(*d, doc);
        auto back = open(out);
        ASSERT_TRUE(back) << out;
        ASSERT_EQ(orders(back->document()), orders(doc)) << out;
        // The text of what stays is the original's: every line of the original is still there.
        std::istringstream lines(kDrawing);
        std::string line;
        while (std::getline(lines, line)) {
            line = line.substr(0, line.find('\r'));  // the line end may go with the element after it
            if (line.find("<!--") != std::string::npos || line.find("CDATA") != std::string::npos)
                EXPECT_NE(out.find(line), std::string::npos) << line;
        }
    }
}

TEST(SvgWrite, AnEditThatWouldNotReadBackIsNotSaved) {
    // The use shows the group; moved into it, it would show itself.
    auto d = open("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
                  "<g id=\"g\"><rect id=\"r\" width=\"1\" height=\"1\"/></g>\n"
                  "<use id=\"u\" xlink:href=\"#g\" x=\"5\"/>\n</svg>\n");
    Document doc = d->document();
    ASSERT_EQ(doc.reorder(doc.findArt("u"), kPlacementAbove, doc.findArt("r")), "");
    char dir[] = "/tmp/svg-cycle-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/out.svg", error;
    EXPECT_FALSE(d->save(doc, path, &error));
    EXPECT_EQ(error, "not saved: the drawing as it would be written does not read back (its line 3: <use> refers to "
                     "\"#g\", which holds or uses this <use> again (a cycle))");
    EXPECT_FALSE(exists(path));
    rmdir(dir);
}

TEST(SvgWrite, AForeignDocumentIsRefused) {
    auto d = open(kDrawing);
    Document other;
    other.addLayer("x");
    std::string out, error;
    EXPECT_FALSE(d->write(other, &out, &error));
    EXPECT_EQ(error, "the document does not hold the drawing's objects and layers");
}

TEST(SvgWrite, ASaveIsWholeOrNothing) {
    char dir[] = "/tmp/svg-save-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d(dir);
    auto drawing = open(kDrawing);
    std::string error;
    // A plain save; then one over it.
    ASSERT_TRUE(drawing->save(drawing->document(), d + "/out.svg", &error)) << error;
    std::ifstream in(d + "/out.svg", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), kDrawing);
    // A save that cannot be renamed into place (a folder stands there) fails, leaves the folder and no
    // temporary file; a save into a missing folder fails too.
    ASSERT_EQ(mkdir((d + "/taken").c_str(), 0755), 0);
    ASSERT_TRUE(std::ofstream(d + "/taken/keep"));
    EXPECT_FALSE(drawing->save(drawing->document(), d + "/taken", &error));
    EXPECT_NE(error.find("cannot write " + d + "/taken: rename"), std::string::npos) << error;
    EXPECT_TRUE(exists(d + "/taken/keep"));
    EXPECT_FALSE(drawing->save(drawing->document(), d + "/none/out.svg", &error));
    EXPECT_NE(error.find("cannot make a temporary file"), std::string::npos) << error;
    int files = 0;
    DIR* dd = opendir(dir);
    while (dirent* e = readdir(dd)) files += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
    closedir(dd);
    EXPECT_EQ(files, 2);  // out.svg and taken/: nothing left behind
    std::remove((d + "/taken/keep").c_str());
    rmdir((d + "/taken").c_str());
    std::remove((d + "/out.svg").c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace host

// Scenarios on SVG drawings (the `drawing` line; Linux only, as the SVG reader is).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ScenarioPlay.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// A drawing whose layers share a name: the file opens, each such layer is named by its id, and the shared name
// alone is a mistake, found before anything runs, that lists them.
TEST(ScenarioDrawing, LayersOfOneNameAreNamedByTheirIds) {
    std::string svg = ::testing::TempDir() + "same_names_" + std::to_string(::getpid()) + ".svg";
    {
        std::ofstream f(svg);
        f << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""
             " viewBox=\"0 0 200 100\">\n"
             "<g inkscape:groupmode=\"layer\" id=\"a\" inkscape:label=\"L\"><rect id=\"r\" width=\"100\" height=\"100\"/></g>\n"
             "<g inkscape:groupmode=\"layer\" id=\"b\" inkscape:label=\"L\"><rect id=\"s\" x=\"100\" width=\"100\" height=\"100\"/></g>\n"
             "</svg>\n";
    }
    const std::string drawing = "drawing " + svg + "\n";
    const struct {
        std::string text;
        int status;
        const char* says;
    } cases[] = {
        {drawing + "expect order a: r\nexpect order b: s\nexpect layer b editable\n", 0, "PASS t.scn"},
        {drawing + "expect layer L editable\n", 2,
         "t.scn:2: 2 layers are named \"L\": name one by its id (a, b)"},
        {drawing + "startup\nuser lock-layer b\nexpect layer a editable\nexpect layer b locked\n", 0, "PASS t.scn"},
    };
    for (const auto& c : cases) {
        Outcome o = play(c.text);
        EXPECT_EQ(o.status, c.status) << c.text << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    }
    std::remove(svg.c_str());
}

}  // namespace
}  // namespace scenario
}  // namespace host

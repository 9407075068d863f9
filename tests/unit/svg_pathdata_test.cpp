// The path-data reader (host/svg/PathData.h): what it reads is what lib2geom's parser reads (tests/svg/PathDataDiff.h
// compares both on the same text), a fault is reported by its offset with the commands before it, and the bounds
// made without lib2geom's paths are theirs.
#include <gtest/gtest.h>

#include <cstring>

#include "PathDataDiff.h"
#include "svg/PathData.h"

namespace {

using host::svg::PathData;

TEST(SvgPathData, ReadsWhatLib2geomReads) {
    const char* texts[] = {
        // every command, absolute and relative, with implicit repeats
        "M10 10 L20 20 H30 V40 C1 2 3 4 5 6 S7 8 9 10 Q11 12 13 14 T15 16 A5 5 0 0 1 30 30 Z",
        "m10 10 l20 20 h30 v40 c1 2 3 4 5 6 s7 8 9 10 q11 12 13 14 t15 16 a5 5 0 0 1 30 30 z",
        "M0 0 10 10 20 0", "m 0 0 m 1 1 2 2", "M0 0 L1 1 2 2 3 3",
        // smooth curves after other commands and after a close
        "M0 0 S 1 1 2 2", "M0 0 T 5 5 T 10 0", "M0 0 C1 1 2 2 3 3 z S 1 1 2 2", "M0 0 Q1 1 2 2 z T 5 5",
        "M0 0 Q 10 0 10 10 S 20 20 30 30 T 40 40", "M 24.917296,81.260648 L 27296,81.2606.3,62.24 t 27296,81.2606.3,62.5 14.7,325 14.7,32.0 33.2,19.2 z",
        "M0 0 C 0 0 54592.3 1 27296.3 5 S 1 1 2 2",
        // after Z: a command without M starts at the subpath's start
        "M0 0 L10 0 Z L 5 5", "m 1 1 z l 1 1", "M0 0 Z Z", "M 5 5 L 5 5 z L 7 7",
        // numbers
        "M01.5-.5e+1 2 1. .5", "M+1-2", "M 1.5.5 2.5.5", "M1E2 1e-2", "M1e999 0 L1e-400 2",
        // arcs: packed flags, a radius of zero, radii too short, a negative radius, the end at the start
        "M0 0 A5 5 0 1020 0", "M0 0 A0 5 30 1 0 20 0", "M0 0 A 1 1 0 0 1 100 0", "M0 0 A -5 5 0 0 1 3 3",
        "M0 0 A 5 5 0 0 1 0 0 L 1 1", "M0 0 a 10 20 45 1 1 30 0", "M0 0 Q -2 -40 20 0 A 1 1 5 0 1 20 0 t 0 10",
        // blanks and commas
        " \t\r\nM 1 , 2 L3,4", "M1,2L3,4", "",
        // refused
        "M1e 2", "M .e1 2", "M0,0,L1,1", "L 10 10", "M0 0 z 1 1", "M0 0 A 5 5 0 2 1 3 3", "M0\f0", "M0 0 L1 1e",
        "M0 0 c 1 1 2 2", "M 0 0 L 1 1 x", "M 1 2 3", "M0 0 L 1,, 2", "M", "z", "M0 0 L10 0 M0 0~5 5",
        // bounds: a subpath of one line back to its start, closed, has none; open, or with more, it has
        "M 24.9,81.2 L 24.9,81.2 z M 18.6,50.9 C 33.3,62.5 14.7,32.0 33.2,19.2 z", "M5 5 L5 5", "M5 5 L5 5 L5 5 z",
        "M5 5 C5 5 5 5 5 5 z", "M0 0 C 0 -50 100 -50 100 0 Q 50 80 0 0",
    };
    for (const char* t : texts) EXPECT_EQ(pathdiff::compare(t, std::strlen(t)), "") << t;
}

TEST(SvgPathData, AFaultIsReportedByItsOffsetWithTheCommandsBeforeIt) {
    struct Case {
        const char* text;
        size_t offset;
        size_t commands;
    } cases[] = {
        {"M0 0 L10 10 x", 12, 2},  // a letter that is no command
        {"M 1 2 3", 7, 1},         // a pair cut short: the moveto stays
        {"M0 0 L1 1e", 8, 1},      // an exponent without digits: the line is not read
        {"L 1 1", 0, 0},           // not starting with a moveto
        {"M0 0 c 1 1 2 2", 14, 1},
        {"M0 0 A 5 5 0 2 1 3 3", 13, 1},  // a flag other than 0 or 1
        {"M0 0 z 1 1", 7, 2},             // numbers after a close
        {"M0,0,L1,1", 4, 1},              // a comma before a command
    };
    for (const Case& c : cases) {
        PathData d;
        size_t at = 12345;
        EXPECT_FALSE(host::svg::readPathData(c.text, std::strlen(c.text), &d, &at)) << c.text;
        EXPECT_EQ(at, c.offset) << c.text;
        EXPECT_EQ(d.ops.size(), c.commands) << c.text;
    }
}

TEST(SvgPathData, PointsAreNumbersApartByBlanksAndCommas) {
    std::vector<double> v;
    size_t at = 0;
    ASSERT_TRUE(host::svg::readNumberList(" 1,2 ,, +3 -4e1\t", 16, &v, &at));
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, -40}));
    EXPECT_FALSE(host::svg::readNumberList("1 2 x 4", 7, &v, &at));
    EXPECT_EQ(at, 4u);
    EXPECT_EQ(v, (std::vector<double>{1, 2}));  // the numbers before the fault
    PathData polygon = host::svg::polylineData({0, 0, 10, 0, 10, 10}, true);
    EXPECT_EQ(pathdiff::show(polygon), "M 0 0; L 10 0; L 10 10; Z; ");
}

}  // namespace

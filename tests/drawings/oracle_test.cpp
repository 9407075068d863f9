// The colour-per-leaf oracle on a drawing made for it: each point's answer is known by construction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Oracle.h"

namespace {

// 200 x 100 user units drawn at 400 x 200 pixels. Back to front:
//   back    a rect over everything, gradient fill, opacity 0.3, a filter, dashed stroke
//   ring    a circle at (40, 50) r 20, stroke only (width 6): its middle shows `back`
//   clipped a rect 100..140 clipped to x < 120
//   twice   a use of the group `pair` (two squares, one with fill none from its group) at +0 +0
//   gone    display:none, over everything
//   glass   opacity 0 and fill-opacity 0, but painted all the same (it is there to be clicked)
//   faded   in a group with fill:none: paints nothing, stroke none
//   word    text at (150, 90)
const char* kDrawing = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 200 100"
     width="10cm" height="5cm">
  <defs>
    <linearGradient id="grad"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>
    <filter id="blur"><feGaussianBlur stdDeviation="5"/></filter>
    <clipPath id="half"><rect x="0" y="0" width="120" height="100"/></clipPath>
    <marker id="m" markerWidth="50" markerHeight="50"><rect width="50" height="50"/></marker>
    <symbol id="dot" viewBox="0 0 10 10"><rect width="10" height="10"/></symbol>
    <g id="pair"><rect x="160" y="10" width="10" height="10"/><rect x="180" y="10" width="10" height="10" style="fill:none;stroke:none"/></g>
  </defs>
  <rect id="back" x="0" y="0" width="200" height="100" fill="url(#grad)" opacity="0.3" filter="url(#blur)"
        stroke="#000" stroke-dasharray="1 50" stroke-width="2" marker-start="url(#m)"/>
  <circle id="ring" cx="40" cy="50" r="20" fill="none" stroke="#123456" stroke-width="6"/>
  <rect id="clipped" x="100" y="20" width="40" height="20" clip-path="url(#half)" fill="#0f0"/>
  <use id="twice" xlink:href="#pair"/>
  <rect id="gone" x="0" y="0" width="200" height="100" style="display:none"/>
  <rect id="glass" x="60" y="80" width="20" height="10" style="opacity:0;fill-opacity:0"/>
  <g style="fill:none"><rect id="faded" x="90" y="80" width="20" height="10"/></g>
  <use id="small" xlink:href="#dot" x="10" y="80" width="10" height="10"/>
  <text id="word" x="150" y="90" font-size="12">Hi</text>
</svg>
)svg";

class OracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One file per process: ctest runs this fixture's tests side by side, and one's TearDown must not remove
        // the file another is opening.
        path_ = ::testing::TempDir() + "oracle_fixture." + std::to_string(::getpid()) + ".svg";
        std::ofstream(path_) << kDrawing;
        std::string error;
        ASSERT_TRUE(r_.open(path_, 400, error)) << error;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string at(double x, double y) {
        oracle::Answer a = r_.at(x, y);
        if (a.kind == oracle::Answer::Nothing) return "nothing";
        if (a.kind == oracle::Answer::Ambiguous) return std::string("ambiguous ") + a.why;
        return r_.leaves()[a.leaf].id;
    }
    std::string path_;
    oracle::Render r_;
};

TEST_F(OracleTest, EachPointShowsTheFrontmostLeafThatPaintsThere) {
    EXPECT_EQ(r_.width(), 400);
    EXPECT_EQ(r_.height(), 200);
    struct Case {
        double x, y;
        const char* leaf;
        const char* why;
    } cases[] = {
        {5, 5, "back", "opacity, gradient, filter, dashes and markers do not change the area"},
        {40, 50, "back", "inside the ring's stroke: the fill is none"},
        {60, 50, "ring", "on the stroke, on the right"},
        {40, 31, "ring", "on the stroke, at the top (half width 3 either side of r 20)"},
        {110, 30, "clipped", "inside its clip path"},
        {130, 30, "back", "clipped away"},
        {165, 15, "twice", "a use's copy paints in the use's colour"},
        {185, 15, "back", "the copy's member with fill and stroke none paints nothing"},
        {70, 85, "glass", "opacity 0 still counts"},
        {100, 85, "back", "fill none from its group"},
        {15, 85, "small", "a use of a symbol fills the use's width and height"},
        {25, 85, "back", "... and no more"},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.leaf) << c.x << " " << c.y << ": " << c.why;
}

TEST_F(OracleTest, EdgesOutsideAndTextAreToldApart) {
    EXPECT_EQ(at(60 - 3, 50), "ambiguous edge");  // the ring's inner edge
    EXPECT_EQ(at(120, 30), "ambiguous edge");     // the clip's edge
    EXPECT_EQ(at(-5, 50), "ambiguous outside");
    EXPECT_EQ(at(199.9, 50), "ambiguous outside");  // too near the border for the neighbourhood
    int word = -1, hidden = -1;
    for (size_t i = 0; i < r_.leaves().size(); ++i) {
        if (r_.leaves()[i].id == "word") word = static_cast<int>(i);
        if (r_.leaves()[i].id == "gone") hidden = static_cast<int>(i);
    }
    ASSERT_GE(word, 0);
    EXPECT_TRUE(r_.leaves()[word].text);
    EXPECT_EQ(r_.leaves()[word].line, 21);
    // A hidden leaf is a leaf of the file, but paints nowhere.
    ASSERT_GE(hidden, 0);
    EXPECT_EQ(r_.leaves().size(), 9u);
}

TEST(Oracle, RefusesWhatItCannotRender) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<svg", "not XML"},
        {"<html xmlns='http://www.w3.org/1999/xhtml'/>", "not SVG"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='50%' height='10'/>", "no size"},
    };
    for (const Case& c : cases) {
        std::string path = ::testing::TempDir() + "oracle_bad.svg";
        std::ofstream(path) << c.text;
        oracle::Render r;
        std::string error;
        EXPECT_FALSE(r.open(path, 100, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        std::remove(path.c_str());
    }
}

}  // namespace

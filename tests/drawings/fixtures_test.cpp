// The reader's small drawings (tests/svg/hits/*.svg), each checked three ways at the points its comments name:
// librsvg draws the file as it is (the colour under the point is the one the comment says), the host's hit is
// the element the comment names, and the colour-per-leaf oracle, where it answers, names the same leaf.
//
// A drawing's expectations, one comment each:
//   <!-- hit X Y ID #RRGGBB -->   at (X, Y) librsvg paints #RRGGBB and the host hits ID ("nothing": no leaf,
//                                 and librsvg paints nothing there, colour "none")
//   <!-- hit-chromium X Y ID #RRGGBB -->   the same where librsvg draws the case wrongly and Chromium draws it
//                                 as SVG defines it (tests/svg/check_chromium.py checks both
//                                 kinds there): the host's hit is checked, librsvg and the oracle are not
//   <!-- hit-librsvg X Y ID #RRGGBB -->    the same where Chromium draws otherwise and librsvg and Inkscape 1.2
//                                 agree with the comment: checked here as `hit` is, not by check_chromium.py
//   <!-- skipped TEXT -->         the host opens the file and reports a skipped part whose text holds TEXT
//   <!-- no oracle: WHY -->       the oracle's rewrite does not keep what the drawing shows (WHY): not compared
#include <gtest/gtest.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "Oracle.h"
#include "svg/Svg.h"

namespace {

struct Expected {
    double x, y;
    std::string id, colour;
    bool librsvg = true;  // false: librsvg is known to draw this point wrongly
};

std::string fixtureDir() { return std::string(PELLISTRA_SOURCE_DIR) + "/tests/svg/hits"; }

std::vector<std::string> fixtures() {
    std::vector<std::string> out;
    if (DIR* d = opendir(fixtureDir().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0) out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// librsvg's colour at each point of the file as it is, "#rrggbb" or "none" (transparent).
std::vector<std::string> rendered(const std::string& file, const std::vector<Expected>& points, std::string* error) {
    GError* gerr = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_file(file.c_str(), &gerr);
    if (!h) {
        *error = gerr ? gerr->message : "librsvg cannot read it";
        if (gerr) g_error_free(gerr);
        return {};
    }
    const int side = 400;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    RsvgRectangle viewport{0, 0, double(side), double(side)};
    if (!rsvg_handle_render_document(h, cr, &viewport, &gerr)) {
        *error = gerr ? gerr->message : "librsvg cannot render it";
        if (gerr) g_error_free(gerr);
    }
    cairo_destroy(cr);
    g_object_unref(h);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::string> out;
    for (const Expected& p : points) {
        int px = static_cast<int>(std::floor(p.x)), py = static_cast<int>(std::floor(p.y));
        uint32_t v = 0;
        if (px >= 0 && py >= 0 && px < side && py < side)
            std::memcpy(&v, data + static_cast<size_t>(py) * stride + static_cast<size_t>(px) * 4, 4);
        char text[8];
        std::snprintf(text, sizeof text, "#%06x", v & 0xffffff);
        out.push_back((v >> 24) == 0 ? "none" : (v >> 24) != 0xff ? "partly " + std::string(text) : text);
    }
    cairo_surface_destroy(surface);
    return out;
}

TEST(SvgFixtures, EachPointAsLibrsvgDrawsIt) {
    std::vector<std::string> files = fixtures();
    ASSERT_FALSE(files.empty());
    const std::regex hit(R"(<!-- hit(-chromium|-librsvg)? ([-0-9.]+) ([-0-9.]+) (\S+) (#[0-9a-f]{6}|none) -->)");
    const std::regex skipped(R"(<!-- skipped (.*?) -->)");
    const std::regex noOracle(R"(<!-- no oracle: )");
    for (const std::string& name : files) {
        std::string file = fixtureDir() + "/" + name;
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        std::vector<Expected> points;
        for (std::sregex_iterator m(text.begin(), text.end(), hit), e; m != e; ++m)
            points.push_back({std::stod((*m)[2]), std::stod((*m)[3]), (*m)[4], (*m)[5], (*m)[1] != "-chromium"});
        ASSERT_FALSE(points.empty()) << name << ": no point to check";

        std::string error;
        std::vector<std::string> colours = rendered(file, points, &error);
        ASSERT_EQ(colours.size(), points.size()) << name << ": " << error;

        host::svg::Error herr;
        auto d = host::svg::Drawing::open(file, &herr);
        ASSERT_TRUE(d) << name << ": " << herr.text();
        for (std::sregex_iterator m(text.begin(), text.end(), skipped), e; m != e; ++m) {
            std::string want = (*m)[1];
            bool found = false;
            for (const host::svg::Error& s : d->skipped()) found |= s.text().find(want) != std::string::npos;
            EXPECT_TRUE(found) << name << ": no skipped part says \"" << want << "\"";
        }

        oracle::Render r;
        bool oracle = !std::regex_search(text, noOracle) && r.open(file, 400, error);
        for (size_t i = 0; i < points.size(); ++i) {
            const Expected& p = points[i];
            std::string where = name + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
            if (p.librsvg)
                EXPECT_EQ(colours[i], p.colour) << where << ": librsvg draws another colour (the fixture is wrong)";
            int leaf = d->document().hitTest(static_cast<float>(p.x), static_cast<float>(p.y));
            EXPECT_EQ(leaf < 0 ? "nothing" : d->document().art(leaf).name, p.id) << where << ": the host's hit";
            if (!oracle || !p.librsvg) continue;
            oracle::Answer a = r.at(p.x, p.y);
            if (a.kind == oracle::Answer::Ambiguous) continue;
            std::string said = a.kind == oracle::Answer::Nothing ? "nothing" : r.leaves()[a.leaf].id;
            EXPECT_EQ(said, p.id) << where << ": the oracle";
        }
    }
}

}  // namespace

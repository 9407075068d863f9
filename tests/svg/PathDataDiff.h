// The host's path-data reader beside lib2geom's parser on the same bytes: the same commands in the same order with
// the same numbers (each within 1e-12 of its size, at least 1e-12), the same texts refused, and, for data the host
// keeps (every coordinate finite), the same exact bounds (within 1e-9 of the coordinates' size). For a refused
// text, the commands the host keeps before the fault are those lib2geom reads from the text before the fault's
// offset, where lib2geom reads that text (it does not for a command cut short: "M0 0 L1 1e"). lib2geom's own
// commands before a fault are not compared: it passes a subpath's segments on only as a later one begins and
// drops them at a fault, where renderers draw up to it.
// Used by the corpus check (pathdata_corpus.cpp), the unit tests and the fuzz target.
#pragma once

#include <2geom/pathvector.h>
#include <2geom/svg-path-parser.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "svg/PathData.h"

namespace pathdiff {

using host::svg::PathData;

// lib2geom's parser as a list of commands.
struct Recorder : Geom::PathSink {
    PathData d;
    void put(PathData::Op op, std::initializer_list<double> v) {
        d.ops.push_back(op);
        d.nums.insert(d.nums.end(), v);
    }
    void moveTo(Geom::Point const& p) override { put(PathData::Move, {p[0], p[1]}); }
    void lineTo(Geom::Point const& p) override { put(PathData::Line, {p[0], p[1]}); }
    void quadTo(Geom::Point const& c, Geom::Point const& p) override { put(PathData::Quad, {c[0], c[1], p[0], p[1]}); }
    void curveTo(Geom::Point const& a, Geom::Point const& b, Geom::Point const& p) override {
        put(PathData::Cubic, {a[0], a[1], b[0], b[1], p[0], p[1]});
    }
    void arcTo(double rx, double ry, double angle, bool large, bool sweep, Geom::Point const& p) override {
        put(PathData::Arc, {rx, ry, angle, large ? 1.0 : 0.0, sweep ? 1.0 : 0.0, p[0], p[1]});
        d.hasArcs = true;
    }
    void closePath() override { d.ops.push_back(PathData::Close); }
    void flush() override {}
};

inline bool near(double a, double b, double rel) {
    if (a == b) return true;
    if (std::isnan(a) && std::isnan(b)) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b)});
}

inline std::string show(const PathData& d, size_t max = 12) {
    std::string s;
    const double* v = d.nums.data();
    for (size_t i = 0; i < d.ops.size(); ++i) {
        int op = d.ops[i], k = op == PathData::Move || op == PathData::Line ? 2 : op == PathData::Quad ? 4
                                : op == PathData::Cubic ? 6 : op == PathData::Arc ? 7 : 0;
        if (i < max) {
            s += "MLQCAZ"[op];
            for (int j = 0; j < k; ++j) {
                char b[40];
                std::snprintf(b, sizeof b, " %.17g", v[j]);
                s += b;
            }
            s += "; ";
        }
        v += k;
    }
    if (d.ops.size() > max) s += "... (" + std::to_string(d.ops.size()) + " commands)";
    return s;
}

// Empty when both agree, else what differs.
inline std::string compare(const char* text, size_t n) {
    std::string copy(text, n);  // lib2geom reads a C string: the text to its first NUL
    Recorder rec;
    bool theirsOk = true;
    try {
        Geom::SVGPathParser parser(rec);
        parser.parse(copy.c_str());
    } catch (const std::exception&) {
        theirsOk = false;
    }
    PathData mine;
    size_t at = 0;
    bool mineOk = host::svg::readPathData(copy.c_str(), std::strlen(copy.c_str()), &mine, &at);
    if (theirsOk != mineOk)
        return std::string("lib2geom ") + (theirsOk ? "reads it" : "refuses it") + ", the host " +
               (mineOk ? "reads it" : "refuses it at offset " + std::to_string(at));
    if (!mineOk) {
        Recorder before;
        try {
            Geom::SVGPathParser parser(before);
            parser.parse(copy.substr(0, at));
        } catch (const std::exception&) {
            return std::string();  // the text before the fault ends in a command cut short
        }
        rec.d = before.d;
    }
    if (rec.d.ops != mine.ops || rec.d.nums.size() != mine.nums.size())
        return "commands differ:\n  lib2geom: " + show(rec.d) + "\n  host:     " + show(mine);
    for (size_t i = 0; i < mine.nums.size(); ++i)
        if (!near(rec.d.nums[i], mine.nums[i], 1e-12))
            return "number " + std::to_string(i) + " differs:\n  lib2geom: " + show(rec.d) + "\n  host:     " + show(mine);
    // Bounds, where the host keeps the paths: every number finite and within the coordinates a drawing may use.
    if (!mineOk || mine.hasArcs) return std::string();
    for (double v : mine.nums)
        if (!std::isfinite(v) || std::fabs(v) > 1e9) return std::string();
    Geom::PathBuilder b;
    host::svg::feed(mine, b);
    Geom::OptRect theirs = b.peek().boundsExact(), ours = host::svg::exactBounds(mine);
    if (bool(theirs) != bool(ours)) return std::string("bounds: one is empty: ") + (theirs ? "lib2geom's" : "the host's") + " is not";
    if (!theirs) return std::string();
    double size = 1;
    for (double v : mine.nums) size = std::max(size, std::fabs(v));
    for (int k = 0; k < 2; ++k)
        if (std::fabs(theirs->min()[k] - ours->min()[k]) > 1e-9 * size ||
            std::fabs(theirs->max()[k] - ours->max()[k]) > 1e-9 * size) {
            char m[200];
            std::snprintf(m, sizeof m, "bounds differ: lib2geom %.17g %.17g %.17g %.17g, host %.17g %.17g %.17g %.17g",
                          theirs->left(), theirs->top(), theirs->right(), theirs->bottom(), ours->left(), ours->top(),
                          ours->right(), ours->bottom());
            return m;
        }
    return std::string();
}

}  // namespace pathdiff

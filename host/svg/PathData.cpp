// Path data by the SVG grammar: commands, numbers (sign, digits, fraction, exponent: "1." is a number, ".e1" and
// "1e" are not), a comma only between numbers, flags of one digit, implicit repeats (a moveto's further pairs are
// linetos), Z back to the subpath's start. Reads what lib2geom's parser reads, as lib2geom reads it: the same
// commands in the same order with the same numbers, and the same texts refused (fuzz/pathdata_fuzz.cpp checks both
// on the same bytes).
#include "svg/PathData.h"

#include <2geom/angle.h>
#include <2geom/elliptical-arc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace host {
namespace svg {

namespace {

inline bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Scanner {
    const char* b;
    const char* s;
    const char* e;

    void skipWsp() {
        while (s < e && isWsp(*s)) ++s;
    }
    // Between two numbers: blanks, at most one comma, blanks.
    void skipCommaWsp() {
        skipWsp();
        if (s < e && *s == ',') {
            ++s;
            skipWsp();
        }
    }
    bool startsNumber() const {
        return s < e && (isDigit(*s) || *s == '.' || *s == '-' || *s == '+');
    }
    // A number by the grammar, converted as strtod converts it. False (s unmoved) when the text there is none.
    // Most numbers of a drawing have few digits and a small exponent: those are the digits as an integer, exact
    // in a double, times or over an exact power of ten, one correctly rounded operation (Clinger's fast path).
    // The rest go to from_chars.
    bool number(double* v) {
        static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* p = s;
        bool neg = false;
        if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
        const char* m = p;
        uint64_t digits = 0;
        int significant = 0, scale = 0;  // digits taken into `digits`, and the power of ten they are short of
        bool any = false, exact = true;
        auto take = [&](char c, bool fraction) {
            any = true;
            if (significant == 0 && c == '0') {
                if (fraction) --scale;  // leading zeros of a fraction only move the point
                return;
            }
            if (significant < 19) {
                digits = digits * 10 + static_cast<unsigned>(c - '0');
                ++significant;
                if (fraction) --scale;
            } else {
                exact = false;
            }
        };
        while (p < e && isDigit(*p)) take(*p++, false);
        if (p < e && *p == '.') {
            ++p;
            while (p < e && isDigit(*p)) take(*p++, true);
        }
        if (!any) return false;
        if (p < e && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            bool negExp = false;
            if (q < e && (*q == '+' || *q == '-')) negExp = *q++ == '-';
            if (q >= e || !isDigit(*q)) return false;  // an exponent marker without digits: no number
            int x = 0;
            while (q < e && isDigit(*q)) {
                if (x < 100000) x = x * 10 + (*q - '0');
                ++q;
            }
            scale += negExp ? -x : x;
            p = q;
        }
        double x;
        if (exact && digits < (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            x = static_cast<double>(digits);
            x = scale < 0 ? x / kPow10[-scale] : x * kPow10[scale];
        } else {
            auto r = std::from_chars(m, p, x);
            if (r.ec == std::errc::result_out_of_range) {
                // Too large or too small for a double: strtod's answer (infinite, or zero), which from_chars
                // leaves.
                x = std::strtod(std::string(m, p).c_str(), nullptr);
            } else if (r.ptr != p) {
                return false;
            }
        }
        *v = neg ? -x : x;
        s = p;
        return true;
    }
    bool flag(double* v) {
        if (s < e && (*s == '0' || *s == '1')) {
            *v = *s++ == '1';
            return true;
        }
        return false;
    }
};

}  // namespace

bool readPathData(const char* text, size_t n, PathData* out, size_t* errorAt) {
    out->clear();
    Scanner sc{text, text, text + n};
    double cx = 0, cy = 0;        // the current point
    double sx = 0, sy = 0;        // the subpath's start
    double tx = 0, ty = 0;        // the control point a smooth curve reflects
    char last = 0;                // the previous command, upper case ('C', 'Q' or another)
    bool started = false;
    auto fail = [&](const char* at) {
        *errorAt = static_cast<size_t>(at - text);
        return false;
    };
    sc.skipWsp();
    while (sc.s < sc.e) {
        const char* cmdAt = sc.s;
        char c = *sc.s;
        bool rel = c >= 'a' && c <= 'z';
        char C = rel ? static_cast<char>(c - 32) : c;
        int count;
        switch (C) {
            case 'M': case 'L': case 'T': count = 2; break;
            case 'H': case 'V': count = 1; break;
            case 'S': case 'Q': count = 4; break;
            case 'C': count = 6; break;
            case 'A': count = 7; break;
            case 'Z': count = 0; break;
            default: return fail(cmdAt);
        }
        if (!started && C != 'M') return fail(cmdAt);
        started = true;
        ++sc.s;
        sc.skipWsp();
        if (C == 'Z') {
            out->ops.push_back(PathData::Close);
            cx = sx, cy = sy;
            last = 'Z';
            continue;
        }
        bool first = true;
        for (;;) {
            // One group of numbers; the command repeats while numbers follow.
            double a[7];
            const char* groupAt = sc.s;
            if (!first) {
                if (!sc.startsNumber()) break;
            }
            for (int i = 0; i < count; ++i) {
                if (i > 0) sc.skipCommaWsp();
                bool ok = C == 'A' && (i == 3 || i == 4) ? sc.flag(&a[i]) : sc.number(&a[i]);
                if (!ok) return fail(sc.s);
            }
            double ox = rel ? cx : 0, oy = rel ? cy : 0;
            auto push = [&](PathData::Op op, std::initializer_list<double> v) {
                out->ops.push_back(op);
                for (double x : v) out->nums.push_back(x);
            };
            switch (C) {
                case 'M':
                    if (first) {
                        cx = a[0] + ox, cy = a[1] + oy;
                        sx = cx, sy = cy;
                        push(PathData::Move, {cx, cy});
                        last = 'M';
                        break;
                    }
                    [[fallthrough]];
                case 'L':
                    cx = a[0] + ox, cy = a[1] + oy;
                    push(PathData::Line, {cx, cy});
                    last = 'L';
                    break;
                case 'H':
                    cx = a[0] + ox;
                    push(PathData::Line, {cx, cy});
                    last = 'L';
                    break;
                case 'V':
                    cy = a[0] + (rel ? cy : 0);
                    push(PathData::Line, {cx, cy});
                    last = 'L';
                    break;
                case 'C':
                case 'S': {
                    double x1, y1;
                    int k = 0;
                    if (C == 'C') x1 = a[0] + ox, y1 = a[1] + oy, k = 2;
                    else if (last == 'C') x1 = cx + (cx - tx), y1 = cy + (cy - ty);  // as lib2geom rounds it
                    else x1 = cx, y1 = cy;
                    double x2 = a[k] + ox, y2 = a[k + 1] + oy, x = a[k + 2] + ox, y = a[k + 3] + oy;
                    push(PathData::Cubic, {x1, y1, x2, y2, x, y});
                    tx = x2, ty = y2, cx = x, cy = y;
                    last = 'C';
                    break;
                }
                case 'Q':
                case 'T': {
                    double x1, y1;
                    int k = 0;
                    if (C == 'Q') x1 = a[0] + ox, y1 = a[1] + oy, k = 2;
                    else if (last == 'Q') x1 = cx + (cx - tx), y1 = cy + (cy - ty);
                    else x1 = cx, y1 = cy;
                    double x = a[k] + ox, y = a[k + 1] + oy;
                    push(PathData::Quad, {x1, y1, x, y});
                    tx = x1, ty = y1, cx = x, cy = y;
                    last = 'Q';
                    break;
                }
                case 'A': {
                    // As lib2geom's parser passes an arc on: none where it ends where it starts, else the arc
                    // made from the numbers given, by the radii, angle and flags that arc has (radii too short
                    // for the end point enlarged, a radius of zero made a flat arc).
                    double x = a[5] + ox, y = a[6] + oy;
                    if (x == cx && y == cy) break;  // not even a command: a smooth curve next reflects as before
                    last = 'A';
                    try {
                        Geom::EllipticalArc arc(Geom::Point(cx, cy), a[0], a[1], Geom::rad_from_deg(a[2]), a[3] != 0,
                                                a[4] != 0, Geom::Point(x, y));
                        push(PathData::Arc, {arc.ray(Geom::X), arc.ray(Geom::Y), arc.rotationAngle(),
                                             arc.largeArc() ? 1.0 : 0.0, arc.sweep() ? 1.0 : 0.0, x, y});
                    } catch (const std::exception&) {
                        return fail(groupAt);
                    }
                    cx = x, cy = y;
                    out->hasArcs = true;
                    break;
                }
            }
            first = false;
            // A comma after a group must be followed by the next group's number.
            sc.skipWsp();
            if (sc.s < sc.e && *sc.s == ',') {
                const char* comma = sc.s;
                ++sc.s;
                sc.skipWsp();
                if (!sc.startsNumber()) return fail(comma);
            }
        }
    }
    return true;
}

bool readNumberList(const char* s, size_t n, std::vector<double>* out, size_t* errorAt) {
    const char* p = s;
    const char* end = s + n;
    out->clear();
    for (;;) {
        while (p < end && (isWsp(*p) || *p == ',')) ++p;
        if (p >= end) return true;
        const char* b = *p == '+' ? p + 1 : p;  // from_chars takes no plus sign
        double x;
        auto r = std::from_chars(b, end, x);
        if (r.ec != std::errc()) {
            *errorAt = static_cast<size_t>(p - s);
            return false;
        }
        out->push_back(x);
        p = r.ptr;
    }
}

PathData polylineData(std::vector<double> xy, bool close) {
    PathData data;
    data.ops.assign(xy.size() / 2, PathData::Line);
    data.ops[0] = PathData::Move;
    if (close) data.ops.push_back(PathData::Close);
    data.nums = std::move(xy);
    return data;
}

void feed(const PathData& d, Geom::PathSink& sink) {
    const double* v = d.nums.data();
    for (uint8_t op : d.ops) {
        switch (op) {
            case PathData::Move: sink.moveTo(Geom::Point(v[0], v[1])); v += 2; break;
            case PathData::Line: sink.lineTo(Geom::Point(v[0], v[1])); v += 2; break;
            case PathData::Quad: sink.quadTo(Geom::Point(v[0], v[1]), Geom::Point(v[2], v[3])); v += 4; break;
            case PathData::Cubic:
                sink.curveTo(Geom::Point(v[0], v[1]), Geom::Point(v[2], v[3]), Geom::Point(v[4], v[5]));
                v += 6;
                break;
            case PathData::Arc:
                sink.arcTo(v[0], v[1], v[2], v[3] != 0, v[4] != 0, Geom::Point(v[5], v[6]));
                v += 7;
                break;
            case PathData::Close: sink.closePath(); break;
        }
    }
    sink.flush();
}

namespace {

// The extrema of one coordinate of a Bézier of order 2 or 3 (control values p[0..order]) inside (0, 1).
void curveExtent(const double* p, int order, double* lo, double* hi) {
    auto take = [&](double t) {
        if (!(t > 0 && t < 1)) return;
        double u = 1 - t, x;
        if (order == 2) x = u * u * p[0] + 2 * u * t * p[1] + t * t * p[2];
        else x = u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
        *lo = std::min(*lo, x), *hi = std::max(*hi, x);
    };
    if (order == 2) {
        double den = p[0] - 2 * p[1] + p[2];
        if (den != 0) take((p[0] - p[1]) / den);
        return;
    }
    // The derivative's roots: a t^2 + b t + c = 0.
    double a = -p[0] + 3 * p[1] - 3 * p[2] + p[3], b = 2 * (p[0] - 2 * p[1] + p[2]), c = p[1] - p[0];
    if (a == 0) {
        if (b != 0) take(-c / b);
        return;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    double r = std::sqrt(disc);
    // The stable pair of roots.
    double q = -0.5 * (b + (b < 0 ? -r : r));
    take(q / a);
    if (q != 0) take(c / q);
}

}  // namespace

Geom::OptRect exactBounds(const PathData& d) {
    double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;  // of the subpaths done
    double sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;                             // of the subpath under way
    size_t segments = 0;       // of the subpath under way
    bool onlyLineHome = false; // its one segment is a line that ends at its start
    bool any = false;
    double mx = 0, my = 0, cx = 0, cy = 0;  // the subpath's start, the current point
    auto point = [&](double x, double y) {
        sx1 = std::min(sx1, x), sx2 = std::max(sx2, x), sy1 = std::min(sy1, y), sy2 = std::max(sy2, y);
    };
    auto segment = [&] {
        if (segments++ == 0) sx1 = sx2 = mx, sy1 = sy2 = my;
    };
    // A subpath counts when it has a segment; closing it turns a last line back to its start into the closing
    // segment, so one made of that line alone has none.
    auto done = [&](bool closed) {
        if (segments == 0 || (closed && segments == 1 && onlyLineHome)) {
            segments = 0;
            return;
        }
        x1 = std::min(x1, sx1), x2 = std::max(x2, sx2), y1 = std::min(y1, sy1), y2 = std::max(y2, sy2);
        any = true;
        segments = 0;
    };
    const double* v = d.nums.data();
    for (uint8_t op : d.ops) {
        switch (op) {
            case PathData::Move:
                done(false);
                mx = cx = v[0], my = cy = v[1];
                v += 2;
                break;
            case PathData::Line:
                segment();
                onlyLineHome = segments == 1 && v[0] == mx && v[1] == my;
                point(v[0], v[1]);
                cx = v[0], cy = v[1];
                v += 2;
                break;
            case PathData::Quad: {
                segment();
                onlyLineHome = false;
                double px[3] = {cx, v[0], v[2]}, py[3] = {cy, v[1], v[3]};
                curveExtent(px, 2, &sx1, &sx2);
                curveExtent(py, 2, &sy1, &sy2);
                point(v[2], v[3]);
                cx = v[2], cy = v[3];
                v += 4;
                break;
            }
            case PathData::Cubic: {
                segment();
                onlyLineHome = false;
                double px[4] = {cx, v[0], v[2], v[4]}, py[4] = {cy, v[1], v[3], v[5]};
                curveExtent(px, 3, &sx1, &sx2);
                curveExtent(py, 3, &sy1, &sy2);
                point(v[4], v[5]);
                cx = v[4], cy = v[5];
                v += 6;
                break;
            }
            case PathData::Arc:
                // Not for data with arcs (their geometry is lib2geom's); counted by their ends only.
                segment();
                onlyLineHome = false;
                point(v[5], v[6]);
                cx = v[5], cy = v[6];
                v += 7;
                break;
            case PathData::Close:
                done(true);
                cx = mx, cy = my;  // a later command without M starts a new subpath here
                break;
        }
    }
    done(false);
    if (!any) return Geom::OptRect();
    return Geom::Rect(x1, y1, x2, y2);
}

}  // namespace svg
}  // namespace host

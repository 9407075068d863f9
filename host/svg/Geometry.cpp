// Painted areas on lib2geom: fills by the winding number of the path (nonzero or evenodd), strokes as the points
// within half the stroke width of the path, both in the shape's own user space so that transforms scale the stroke
// as they scale the shape; clip paths as further areas the point must lie in.
#include <2geom/bezier-curve.h>
#include <2geom/elliptical-arc.h>
#include <2geom/path-intersection.h>
#include <2geom/sbasis-to-bezier.h>

#include <algorithm>
#include <cmath>

#include "svg/Internal.h"

namespace host {
namespace svg {

namespace {

// One coordinate of a Bézier of order n (n + 1 control values) at t.
double bezierAt(const double* v, int n, double t) {
    double u = 1 - t;
    switch (n) {
        case 1: return u * v[0] + t * v[1];
        case 2: return u * u * v[0] + 2 * u * t * v[1] + t * t * v[2];
        default: return u * u * u * v[0] + 3 * u * u * t * v[1] + 3 * u * t * t * v[2] + t * t * t * v[3];
    }
}

// The crossings of a Bézier with the ray from p to the right, each +1 or -1 by its direction in y. The curve is cut
// where y turns (its derivative's roots), and each piece that moves in y counts where min(y) <= p.y < max(y): at a
// node shared by two pieces, the one that ends there and the one that starts there are counted alike, so a line
// through a turning point (the highest or lowest point of the outline) counts both pieces or neither: they cancel.
int bezierWinding(const double* x, const double* y, int n, Geom::Point p) {
    double lo = *std::min_element(y, y + n + 1), hi = *std::max_element(y, y + n + 1);
    if (p[Geom::Y] < lo || p[Geom::Y] >= hi) return 0;
    if (*std::max_element(x, x + n + 1) <= p[Geom::X]) return 0;
    double cuts[4] = {0, 1, 1, 1};
    int k = 1;
    auto cut = [&](double t) {
        if (t > 0 && t < 1) cuts[k++] = t;
    };
    if (n == 2) {
        double den = y[0] - 2 * y[1] + y[2];
        if (den != 0) cut((y[0] - y[1]) / den);
    } else if (n == 3) {
        double a = -y[0] + 3 * y[1] - 3 * y[2] + y[3], b = 2 * (y[0] - 2 * y[1] + y[2]), c = y[1] - y[0];
        if (a == 0) {
            if (b != 0) cut(-c / b);
        } else {
            double disc = b * b - 4 * a * c;
            if (disc > 0) {
                double r = std::sqrt(disc), q = -0.5 * (b + (b < 0 ? -r : r));
                cut(q / a);
                if (q != 0) cut(c / q);
            }
        }
    }
    if (k == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    cuts[k++] = 1;
    int w = 0;
    for (int i = 0; i + 1 < k; ++i) {
        double t0 = cuts[i], t1 = cuts[i + 1];
        double y0 = bezierAt(y, n, t0), y1 = bezierAt(y, n, t1);
        if (y0 == y1) continue;
        bool down = y1 > y0;
        if (p[Geom::Y] < std::min(y0, y1) || p[Geom::Y] >= std::max(y0, y1)) continue;
        // Where the piece meets the line: by halving (y is monotone on the piece).
        double a = t0, b = t1;
        for (int it = 0; it < 60 && a < b; ++it) {
            double m = 0.5 * (a + b);
            if (m <= a || m >= b) break;
            double ym = bezierAt(y, n, m);
            if ((ym <= p[Geom::Y]) == down) a = m;
            else b = m;
        }
        if (bezierAt(x, n, 0.5 * (a + b)) > p[Geom::X]) w += down ? 1 : -1;
    }
    return w;
}

}  // namespace

int winding(const Geom::PathVector& paths, Geom::Point p) {
    int w = 0;
    for (const Geom::Path& path : paths) {
        // Every curve, the closing segment too: a fill closes an open subpath.
        for (size_t i = 0; i < path.size_closed(); ++i) {
            const Geom::Curve& c = path[i];
            if (auto b = dynamic_cast<const Geom::BezierCurve*>(&c); b && b->order() >= 1 && b->order() <= 3) {
                int n = static_cast<int>(b->order());
                double x[4], y[4];
                for (int k = 0; k <= n; ++k) {
                    Geom::Point q = b->controlPoint(static_cast<unsigned>(k));
                    x[k] = q[Geom::X], y[k] = q[Geom::Y];
                }
                w += bezierWinding(x, y, n, p);
            } else {
                w += c.winding(p);
            }
        }
    }
    return w;
}

Geom::PathVector withoutArcs(const Geom::PathVector& pv) {
    Geom::PathVector out;
    for (const Geom::Path& p : pv) {
        bool arcs = false;
        for (const Geom::Curve& c : p) arcs |= dynamic_cast<const Geom::EllipticalArc*>(&c) != nullptr;
        if (!arcs) {
            out.push_back(p);
            continue;
        }
        Geom::Path q(p.initialPoint());
        for (const Geom::Curve& c : p) {
            if (auto arc = dynamic_cast<const Geom::EllipticalArc*>(&c)) {
                if (arc->isLineSegment() || arc->isDegenerate()) {
                    q.appendNew<Geom::LineSegment>(arc->finalPoint());
                    continue;
                }
                Geom::Path piece = Geom::path_from_sbasis(arc->toSBasis(), 0.01, true);
                for (const Geom::Curve& k : piece) q.append(k);
            } else {
                q.append(c);
            }
        }
        q.close(p.closed());
        out.push_back(q);
    }
    return out;
}

ShapeOutline::ShapeOutline(Geom::PathVector paths) : made_(true), paths_(withoutArcs(paths)) {}

ShapeOutline::ShapeOutline(PathData data) : data_(std::move(data)) {}

void ShapeOutline::makePaths() const {
    std::call_once(pathsOnce_, [this] {
        if (made_) return;
        try {
            Geom::PathBuilder b;
            feed(data_, b);
            paths_ = withoutArcs(b.peek());
        } catch (const std::exception&) {
            paths_.clear();  // no geometry lib2geom cannot make: nothing to hit
        }
    });
}

void ShapeOutline::makeCurves() const {
    std::call_once(curvesOnce_, [this] {
        double top = HUGE_VAL, bottom = -HUGE_VAL;
        auto add = [&](int order, const double* x, const double* y) {
            Curve c{order, {}, {}};
            for (int k = 0; k <= order; ++k) {
                c.x[k] = x[k], c.y[k] = y[k];
                top = std::min(top, y[k]), bottom = std::max(bottom, y[k]);
            }
            curves_.push_back(c);
        };
        if (!made_ && !data_.hasArcs) {
            curves_.reserve(data_.ops.size() + 1);
            // From the commands: each subpath closed for the fill, as lib2geom's paths count their closing segment.
            double sx = 0, sy = 0, cx = 0, cy = 0;
            bool open = false;  // the subpath under way has a segment
            auto close = [&] {
                if (open && (cx != sx || cy != sy)) {
                    double x[2] = {cx, sx}, y[2] = {cy, sy};
                    add(1, x, y);
                }
                open = false;
                cx = sx, cy = sy;
            };
            const double* v = data_.nums.data();
            for (uint8_t op : data_.ops) {
                switch (op) {
                    case PathData::Move:
                        close();
                        sx = cx = v[0], sy = cy = v[1];
                        v += 2;
                        break;
                    case PathData::Line: {
                        double x[2] = {cx, v[0]}, y[2] = {cy, v[1]};
                        add(1, x, y);
                        cx = v[0], cy = v[1], open = true;
                        v += 2;
                        break;
                    }
                    case PathData::Quad: {
                        double x[3] = {cx, v[0], v[2]}, y[3] = {cy, v[1], v[3]};
                        add(2, x, y);
                        cx = v[2], cy = v[3], open = true;
                        v += 4;
                        break;
                    }
                    case PathData::Cubic: {
                        double x[4] = {cx, v[0], v[2], v[4]}, y[4] = {cy, v[1], v[3], v[5]};
                        add(3, x, y);
                        cx = v[4], cy = v[5], open = true;
                        v += 6;
                        break;
                    }
                    case PathData::Close: close(); break;
                    default: v += 7; break;  // no arcs here
                }
            }
            close();
        } else {
            makePaths();
            for (const Geom::Path& path : paths_)
                for (size_t i = 0; i < path.size_closed(); ++i) {
                    auto b = dynamic_cast<const Geom::BezierCurve*>(&path[i]);
                    if (!b || b->order() < 1 || b->order() > 3) {
                        others_.push_back(static_cast<int>(i));
                        continue;
                    }
                    double x[4], y[4];
                    int order = static_cast<int>(b->order());
                    for (int k = 0; k <= order; ++k) {
                        Geom::Point q = b->controlPoint(static_cast<unsigned>(k));
                        x[k] = q[Geom::X], y[k] = q[Geom::Y];
                    }
                    add(order, x, y);
                }
        }
        if (!others_.empty()) return;  // the plain winding over the paths then (not made by this reader)
        size_t bands = std::max<size_t>(1, std::min<size_t>(curves_.size() / 2, 1 << 16));
        if (curves_.empty() || !(bottom > top)) bands = 1, top = 0, bottom = 1;
        bandTop_ = top;
        bandHeight_ = (bottom - top) / static_cast<double>(bands);
        auto band = [&](double y) {
            double b = std::floor((y - bandTop_) / bandHeight_);
            return static_cast<size_t>(std::min(std::max(b, 0.0), static_cast<double>(bands - 1)));
        };
        // Each curve's first and last band, then the curves of each band in one array.
        std::vector<std::pair<uint32_t, uint32_t>> spans(curves_.size());
        bandStart_.assign(bands + 1, 0);
        for (size_t i = 0; i < curves_.size(); ++i) {
            const Curve& c = curves_[i];
            auto [lo, hi] = std::minmax_element(c.y, c.y + c.order + 1);
            spans[i] = {static_cast<uint32_t>(band(*lo)), static_cast<uint32_t>(band(*hi))};
            for (uint32_t b = spans[i].first; b <= spans[i].second; ++b) ++bandStart_[b + 1];
        }
        for (size_t b = 0; b < bands; ++b) bandStart_[b + 1] += bandStart_[b];
        bandCurves_.resize(bandStart_[bands]);
        std::vector<uint32_t> fill(bandStart_.begin(), bandStart_.end() - 1);
        for (size_t i = 0; i < curves_.size(); ++i)
            for (uint32_t b = spans[i].first; b <= spans[i].second; ++b) bandCurves_[fill[b]++] = static_cast<uint32_t>(i);
    });
}

int ShapeOutline::winding(Geom::Point p) const {
    makeCurves();
    if (!others_.empty()) return host::svg::winding(paths_, p);
    if (bandStart_.size() < 2) return 0;
    // The band as makeCurves() placed the curves (the first and last take what lies beyond, which no curve counts).
    double last = static_cast<double>(bandStart_.size() - 2);
    double b = std::floor((p[Geom::Y] - bandTop_) / bandHeight_);
    if (std::isnan(b)) return 0;
    size_t k = static_cast<size_t>(std::min(std::max(b, 0.0), last));
    int w = 0;
    for (uint32_t i = bandStart_[k]; i < bandStart_[k + 1]; ++i) {
        const Curve& c = curves_[bandCurves_[i]];
        w += bezierWinding(c.x, c.y, c.order, p);
    }
    return w;
}

const Geom::PathVector& ShapeOutline::paths() const {
    makePaths();
    return paths_;
}

Geom::OptRect ShapeOutline::bounds() const {
    if (made_ || data_.hasArcs) return paths().boundsExact();
    return exactBounds(data_);
}

bool Clip::contains(Geom::Point doc) const {
    if (bounds && !bounds->contains(doc)) return false;
    for (const Area& a : areas) {
        int w = a.shape->winding(doc * a.fromDocument);
        if (a.evenOdd ? (w % 2) == 0 : w == 0) continue;
        bool clipped = false;
        for (const auto& c : a.clips) clipped = clipped || !c->contains(doc);
        if (!clipped) return true;
    }
    return false;
}

bool Piece::contains(Geom::Point doc) const {
    if (!bounds || !bounds->contains(doc)) return false;
    for (const auto& c : clips)
        if (!c->contains(doc)) return false;
    Geom::Point p = doc * fromDocument;
    if (fill) {
        int w = shape->winding(p);
        if (evenOdd ? (w % 2) != 0 : w != 0) return true;
    }
    if (stroke && halfWidth > 0) {
        const Geom::PathVector& path = shape->paths();
        Geom::OptRect b = path.boundsFast();
        if (!b) return false;
        b->expandBy(halfWidth);
        if (!b->contains(p)) return false;
        std::optional<Geom::PathVectorTime> t = path.nearestTime(p);
        if (t && Geom::distance(path.pointAt(*t), p) <= halfWidth) return true;
    }
    return false;
}

PaintedArea::PaintedArea(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    for (const Piece& p : pieces_) bounds_.unionWith(p.bounds);
}

bool PaintedArea::contains(double x, double y) const {
    Geom::Point p(x, y);
    for (const Piece& piece : pieces_)
        if (piece.contains(p)) return true;
    return false;
}

}  // namespace svg
}  // namespace host

// Geometry: path data, the basic shapes as paths, text as boxes, and the painted pieces of a leaf.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

void TreeReader::checkPath(const pugi::xml_node& n, const Geom::PathVector& pv, const char* what) {
    for (const Geom::Path& path : pv)
        for (const Geom::Curve& curve : path)
        {
            // Every point that shapes the curve: ends, control points, an arc's radii. (lib2geom loops without
            // end on the bounds of a Bézier with a control point at infinity.)
            auto check = [&](Geom::Point p) {
                finite(n, p[Geom::X], what);
                finite(n, p[Geom::Y], what);
            };
            if (auto b = dynamic_cast<const Geom::BezierCurve*>(&curve)) {
                for (unsigned i = 0; i <= b->order(); ++i) check(b->controlPoint(i));
                continue;
            }
            check(curve.initialPoint());
            check(curve.finalPoint());
            if (auto a = dynamic_cast<const Geom::EllipticalArc*>(&curve)) check(a->rays());
        }
}

// Path data: every point and radius within the limits (an arc's angle only finite). Its paths are made now
// when it has arcs (their radii as lib2geom enlarges them are checked too), else at the first click on it.
std::shared_ptr<ShapeOutline> TreeReader::pathData(const pugi::xml_node& n, const std::string& d) {
    PathData data;
    size_t at = 0;
    // As renderers draw it: every command before the first error (a bad number or command, NaN among them).
    if (!readPathData(d.data(), d.size(), &data, &at))
        skip(n, "path data \"" + shortText(d) + "\" is not valid (bad number or command): drawn up to its first error");
    // A subpath's start is checked when a segment follows it (lib2geom's paths keep no lone moveto).
    const char* what = "a coordinate in the path data";
    const double* v = data.nums.data();
    const double* start = nullptr;
    for (uint8_t op : data.ops) {
        int k = op == PathData::Move || op == PathData::Line ? 2 : op == PathData::Quad ? 4
                : op == PathData::Cubic ? 6 : op == PathData::Arc ? 7 : 0;
        if (op == PathData::Move) {
            start = v;
        } else if (op != PathData::Close) {
            if (start) finite(n, start[0], what), finite(n, start[1], what);
            start = nullptr;
            for (int i = 0; i < k; ++i) {
                if (op == PathData::Arc && i == 2) {
                    if (!std::isfinite(v[i])) finite(n, v[i], "the angle of an arc");
                } else if (op != PathData::Arc || i < 2 || i > 4) {
                    finite(n, v[i], what);
                }
            }
        }
        v += k;
    }
    if (!data.hasArcs) return std::make_shared<ShapeOutline>(std::move(data));
    Geom::PathBuilder b;
    feed(data, b);
    checkPath(n, b.peek(), what);
    return std::make_shared<ShapeOutline>(b.peek());
}

// The outline of a basic shape in its user space, as SVG defines it by path data ("M x+rx y H x+w-rx A rx ry 0
// 0 1 x+w y+ry V ..." for a rounded rect), built as lib2geom builds that path data: the same points, curves and
// closing, an arc whose ends coincide left out. Empty when it has none. Every point is checked before a curve
// is made of it: x + width may overflow where the lengths themselves are in the limits. The lengths and the
// polygon's numbers are checked as they are read.
std::shared_ptr<ShapeOutline> TreeReader::shapePath(const pugi::xml_node& n, const std::string& kind, const Context& c) {
    auto L = [&](const char* k, double dflt = 0) { return lengthAttr(n, k, c, dflt); };
    if (kind == "path") return pathData(n, attr(n, "d"));
    std::string what = "a coordinate of the " + kind;
    // rx or ry: -1 when absent, auto or negative.
    auto radius = [&](const char* k) {
        if (!has(n, k) || trim(attr(n, k)) == "auto") return -1.0;
        double r = L(k, -1);
        return r < 0 ? -1.0 : r;
    };
    auto at = [&](double x, double y) {
        return Geom::Point(finite(n, x, what.c_str()), finite(n, y, what.c_str()));
    };
    Geom::Path path;
    bool hasArcs = false;
    // An arc as lib2geom reads "A rx ry 0 0 1 x y": made from the radii given, then made again from the
    // radii that arc has (enlarged where the given ones fall short of the end point), which moves its centre
    // by a hair. Made the same way here, a shape's area is exactly the one its path data has.
    auto arcTo = [&](double rx, double ry, Geom::Point p) {
        if (p == path.finalPoint()) return;
        hasArcs = true;
        Geom::EllipticalArc given(path.finalPoint(), rx, ry, 0, false, true, p);
        path.appendNew<Geom::EllipticalArc>(given.ray(Geom::X), given.ray(Geom::Y), given.rotationAngle(),
                                            given.largeArc(), given.sweep(), p);
    };
    if (kind == "rect") {
        double x = L("x"), y = L("y"), w = L("width"), h = L("height");
        if (w <= 0 || h <= 0) return nullptr;
        // A radius that is absent, auto or negative is the other one.
        double rx = radius("rx"), ry = radius("ry");
        bool hasRx = rx >= 0, hasRy = ry >= 0;
        if (!hasRx) rx = ry;
        if (!hasRy) ry = rx;
        rx = std::min(std::max(rx, 0.0), w / 2), ry = std::min(std::max(ry, 0.0), h / 2);
        if (rx > 0 && ry > 0) {
            Geom::Point top0 = at(x + rx, y), top1 = at(x + w - rx, y), right0 = at(x + w, y + ry),
                        right1 = at(x + w, y + h - ry), bottom0 = at(x + w - rx, y + h),
                        bottom1 = at(x + rx, y + h), left0 = at(x, y + h - ry), left1 = at(x, y + ry);
            path.start(top0);
            path.appendNew<Geom::LineSegment>(top1);
            arcTo(rx, ry, right0);
            path.appendNew<Geom::LineSegment>(right1);
            arcTo(rx, ry, bottom0);
            path.appendNew<Geom::LineSegment>(bottom1);
            arcTo(rx, ry, left0);
            path.appendNew<Geom::LineSegment>(left1);
            arcTo(rx, ry, top0);
        } else {
            Geom::Point p0 = at(x, y), p1 = at(x + w, y), p2 = at(x + w, y + h), p3 = at(x, y + h);
            path.start(p0);
            path.appendNew<Geom::LineSegment>(p1);
            path.appendNew<Geom::LineSegment>(p2);
            path.appendNew<Geom::LineSegment>(p3);
        }
        path.close(true);
    } else if (kind == "circle" || kind == "ellipse") {
        double cx = L("cx"), cy = L("cy"), rx, ry;
        if (kind == "circle") rx = ry = L("r");
        else {
            rx = radius("rx"), ry = radius("ry");
            if (rx < 0) rx = ry;
            if (ry < 0) ry = rx;
        }
        if (rx <= 0 || ry <= 0) return nullptr;
        Geom::Point right = at(cx + rx, cy), left = at(cx - rx, cy);
        path.start(right);
        arcTo(rx, ry, left);
        arcTo(rx, ry, right);
        path.close(true);
    } else if (kind == "line") {
        double x1 = L("x1"), y1 = L("y1"), x2 = L("x2"), y2 = L("y2");
        path.start(Geom::Point(x1, y1));
        path.appendNew<Geom::LineSegment>(Geom::Point(x2, y2));
    } else if (kind == "polyline" || kind == "polygon") {
        std::string pts = attr(n, "points");
        std::vector<double> v;
        size_t at = 0;
        bool read = readNumberList(pts.data(), pts.size(), &v, &at);
        for (double x : v) finite(n, x, "a point of the polygon");  // the numbers before a fault first
        // Renderers draw the points up to the first that cannot be read, and leave out an odd last number.
        if (!read)
            skip(n, "points \"" + shortText(pts) + "\" holds something that is not a number: drawn up to it");
        if (v.size() % 2) {
            skip(n, "points holds an odd number of coordinates: the last one left out");
            v.pop_back();
        }
        if (v.size() < 4) return nullptr;
        return std::make_shared<ShapeOutline>(polylineData(std::move(v), kind == "polygon"));
    } else {
        return nullptr;
    }
    Geom::PathVector pv(path);
    // Line segments only: their points were checked as they were read. Arcs are checked as lib2geom made them.
    if (hasArcs) checkPath(n, pv, what.c_str());
    return std::make_shared<ShapeOutline>(pv);
}

// Text: a box per line, from the anchor point, font-size high (0.8 of it above the baseline) and 0.6 em wide per
// character: an estimate, not the font's metrics. A tspan with its own x or y starts a line.
Geom::PathVector TreeReader::textBox(const pugi::xml_node& n, const Context& c) {
    struct Line {
        double x, y, size;
        int anchor;
        size_t chars = 0;
    };
    auto first = [&](const pugi::xml_node& e, const char* k, double dflt) {
        if (!has(e, k)) return dflt;
        std::string t = attr(e, k);
        const char* s = t.c_str();
        double v;
        if (!number(s, s + t.size(), &v)) return dflt;
        return finite(e, v, k);
    };
    std::vector<Line> lines;
    lines.push_back({first(n, "x", 0), first(n, "y", 0), c.style.fontSize, c.style.anchor});
    auto count = [](const char* s) {
        size_t k = 0;
        for (; *s; ++s)
            if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80 && !isSpace(*s)) ++k;
        return k;
    };
    // Depth-first over the text's content, without recursion (tspans nest).
    std::vector<std::pair<pugi::xml_node, Context>> stack;
    for (pugi::xml_node k = n.last_child(); k; k = k.previous_sibling()) stack.push_back({k, c});
    while (!stack.empty()) {
        auto [k, ctx] = stack.back();
        stack.pop_back();
        if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) {
            lines.back().chars += count(k.value());
        } else if (k.type() == pugi::node_element && (svgName(k) == "tspan" || svgName(k) == "textPath")) {
            Context inner = enter(k, ctx);
            if (inner.displayNone) continue;
            if (has(k, "x") || has(k, "y"))
                lines.push_back({first(k, "x", lines.back().x), first(k, "y", lines.back().y),
                                 inner.style.fontSize, inner.style.anchor});
            for (pugi::xml_node g = k.last_child(); g; g = g.previous_sibling()) stack.push_back({g, inner});
        }
    }
    Geom::PathVector pv;
    for (const Line& l : lines) {
        if (l.chars == 0) continue;
        double w = 0.6 * l.size * static_cast<double>(l.chars);
        double x = l.anchor == 1 ? l.x - w / 2 : l.anchor == 2 ? l.x - w : l.x;
        pv.push_back(Geom::Path(Geom::Rect(x, l.y - 0.8 * l.size, x + w, l.y + 0.2 * l.size)));
    }
    return pv;
}

void TreeReader::addPiece(const pugi::xml_node& n, std::shared_ptr<const ShapeOutline> shape, const Context& c,
                          bool fill, bool stroke, std::vector<Piece>* out) {
    if (!shape || shape->empty() || (!fill && !stroke) || !c.style.visible) return;
    if (++instances_ > limits_.maxInstances)
        fail(n, "more than " + std::to_string(limits_.maxInstances) +
                    " painted shapes (counting each repetition by <use>)");
    if (!invertible(c.ctm)) return;  // flattened to nothing
    Piece p;
    p.shape = std::move(shape);
    p.toDocument = c.ctm;
    p.fromDocument = c.ctm.inverse();
    p.fill = fill;
    p.evenOdd = c.style.evenOdd;
    p.stroke = stroke;
    p.halfWidth = c.style.strokeWidth / 2;
    p.clips = c.clips;
    Geom::OptRect local = p.shape->bounds();
    if (!local) return;
    if (stroke) local->expandBy(p.halfWidth);
    Geom::Rect doc = *local * c.ctm;
    for (int k = 0; k < 2; ++k) {
        finite(n, doc.min()[k], "a coordinate in the drawing");
        finite(n, doc.max()[k], "a coordinate in the drawing");
    }
    p.bounds = doc;
    for (const auto& clip : c.clips) p.bounds.intersectWith(clip->bounds);
    if (!p.bounds) return;  // clipped away
    out->push_back(std::move(p));
}

// The painted pieces of a leaf element n (already entered as c). In a clip path only the shapes' outlines
// count (clipping): there, everything is "filled" with the clip-rule.
void TreeReader::leaf(const pugi::xml_node& n, const Context& parent, std::vector<Piece>* out, bool clipping) {
    entered(n, enter(n, parent), out, clipping);
}

// The same for an element already entered.
void TreeReader::entered(const pugi::xml_node& n, Context c, std::vector<Piece>* out, bool clipping) {
    std::string kind = svgName(n);
    if (c.displayNone) return;
    if (clipping && !boxing_) c.style.evenOdd = c.style.clipEvenOdd;  // a hidden child does not clip
    if (boxing_) c.style.visible = true;                              // a box counts what is hidden too
    bool fill = clipping || c.style.fill, stroke = !clipping && c.style.stroke && c.style.strokeWidth > 0;
    if (kind == "use") {
        use(n, c, out, clipping);
    } else if (kind == "text") {
        addPiece(n, std::make_shared<ShapeOutline>(textBox(n, c)), c, fill || stroke, false, out);
    } else if (kind == "image") {
        double w = lengthAttr(n, "width", c), h = lengthAttr(n, "height", c);
        if (w > 0 && h > 0) {
            double x = lengthAttr(n, "x", c), y = lengthAttr(n, "y", c);
            addPiece(n, std::make_shared<ShapeOutline>(Geom::PathVector(Geom::Path(Geom::Rect(x, y, x + w, y + h)))), c,
                     true, false, out);
        }
    } else {
        addPiece(n, shapePath(n, kind, c), c, fill && kind != "line", stroke, out);
    }
}

}  // namespace reader
}  // namespace svg
}  // namespace host

// Painted areas on lib2geom: fills by the winding number of the path (nonzero or evenodd), strokes as the points
// within half the stroke width of the path, both in the shape's own user space so that transforms scale the stroke
// as they scale the shape; clip paths as further areas the point must lie in.
#include <2geom/path-intersection.h>

#include "svg/Internal.h"

namespace host {
namespace svg {

namespace {
bool inArea(const Geom::PathVector& path, bool evenOdd, Geom::Point p) {
    int w = path.winding(p);
    return evenOdd ? (w % 2) != 0 : w != 0;
}
}  // namespace

bool Clip::contains(Geom::Point doc) const {
    if (bounds && !bounds->contains(doc)) return false;
    Geom::Point p = doc * fromDocument;
    for (const Area& a : areas) {
        if (!inArea(a.path, a.evenOdd, p)) continue;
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
    if (fill && inArea(path, evenOdd, p)) return true;
    if (stroke && halfWidth > 0) {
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

// What the SVG reader, writer and the painted areas share inside host/svg.
#pragma once

#include <2geom/affine.h>
#include <2geom/pathvector.h>
#include <2geom/rect.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "svg/PathData.h"
#include "svg/Svg.h"

namespace host {
namespace svg {

class ShapeOutline;

// A clip path as it applies to one object: the document point mapped into the clip path's user space must lie
// in one of its areas.
struct Clip {
    // One shape of the clip path's content, in its own user space: its outline is shared with where the shape
    // is drawn, so its curves are made only when a click first needs them.
    struct Area {
        std::shared_ptr<const ShapeOutline> shape;
        Geom::Affine fromDocument;  // document coordinates to the shape's user space
        bool evenOdd = false;
        std::vector<std::shared_ptr<const Clip>> clips;  // the clip paths of the clip path's own child
    };
    Geom::Affine fromDocument;  // document coordinates to the clip path's user space
    std::vector<Area> areas;
    Geom::OptRect bounds;       // in document coordinates
    bool contains(Geom::Point doc) const;
};

// Elliptical arcs as cubic Béziers (within 0.01 of the arc), the rest as it is.
Geom::PathVector withoutArcs(const Geom::PathVector& pv);

// The winding number of the paths around p, each path counted as closed. A point on the horizontal line through
// a node where the outline turns back up or down (the shape's highest or lowest point, a horizontal tangent) is
// counted by the curves on either side of it, which cancel: only a crossing counts.
int winding(const Geom::PathVector& paths, Geom::Point p);

// A shape's outline in its own user space: paths made already (basic shapes, text boxes), or path data as read,
// made into what a hit test needs only when it first needs it, then kept: the curves and their index for the
// fill (straight from the data when it has no arcs), lib2geom's paths (arcs as Béziers) for the stroke and clips.
// Shared by the copies of a document; each is made once, whichever thread asks first.
class ShapeOutline {
public:
    explicit ShapeOutline(Geom::PathVector paths);
    explicit ShapeOutline(PathData data);
    bool empty() const { return made_ ? paths_.empty() : data_.empty(); }
    Geom::OptRect bounds() const;              // exact
    const Geom::PathVector& paths() const;     // arcs as Béziers
    int winding(Geom::Point p) const;          // as winding(paths(), p), by the index of the curves

private:
    // The curves (closing segments included) as control points, and which of them cross each band of y: a
    // winding number looks at the curves of the point's band only.
    struct Curve {
        int order;
        double x[4], y[4];
    };
    void makePaths() const;
    void makeCurves() const;
    PathData data_;
    bool made_ = false;
    mutable std::once_flag pathsOnce_, curvesOnce_;
    mutable Geom::PathVector paths_;
    mutable std::vector<Curve> curves_;
    mutable std::vector<uint32_t> bandStart_, bandCurves_;  // band b's curves: bandCurves_[bandStart_[b] ..]
    mutable double bandTop_ = 0, bandHeight_ = 1;
    mutable std::vector<int> others_;  // curves of another kind, by their index in the paths (none after withoutArcs)
};

// One painted shape: a path in its own user space, filled and/or stroked, limited by clip paths.
struct Piece {
    std::shared_ptr<const ShapeOutline> shape;  // in the shape's own user space
    Geom::Affine toDocument;    // its user space to the document's
    Geom::Affine fromDocument;  // the inverse
    bool fill = false, evenOdd = false;
    bool stroke = false;
    double halfWidth = 0;       // half the stroke width, in the shape's own user space
    std::vector<std::shared_ptr<const Clip>> clips;
    Geom::OptRect bounds;       // of the painted area in document coordinates, clips applied
    bool contains(Geom::Point doc) const;
};

// A leaf's painted area: one piece, or several for a `use` of a group.
class PaintedArea : public Outline {
public:
    explicit PaintedArea(std::vector<Piece> pieces);
    bool contains(double x, double y) const override;
    const Geom::OptRect& bounds() const { return bounds_; }

private:
    std::vector<Piece> pieces_;
    Geom::OptRect bounds_;
};

// Where an element sits in the file.
struct Source {
    size_t start = std::string::npos;  // offset of its '<'
};

struct Drawing::Impl {
    std::string file, bytes;
    Document doc;
    ViewBox viewBox;
    std::vector<size_t> lineStarts;
    std::vector<Source> art;    // per object
    std::vector<Source> layer;  // per layer; npos for a run of objects directly under the root
    size_t rootStart = 0;       // offset of the root element's '<'
    std::vector<Error> skipped; // parts left out, in the order read
    int lineOf(size_t offset) const;
};

}  // namespace svg
}  // namespace host

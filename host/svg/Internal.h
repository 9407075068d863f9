// What the SVG reader, writer and the painted areas share inside host/svg.
#pragma once

#include <2geom/affine.h>
#include <2geom/pathvector.h>
#include <2geom/rect.h>

#include <string>
#include <vector>

#include "svg/Svg.h"

namespace host {
namespace svg {

// A clip path as it applies to one object: the document point mapped into the clip path's user space must lie
// in one of its areas.
struct Clip {
    struct Area {
        Geom::PathVector path;
        bool evenOdd = false;
        std::vector<std::shared_ptr<const Clip>> clips;  // the clip paths of the clip path's own child
    };
    Geom::Affine fromDocument;  // document coordinates to the clip path's user space
    std::vector<Area> areas;
    Geom::OptRect bounds;       // in document coordinates
    bool contains(Geom::Point doc) const;
};

// One painted shape: a path in its own user space, filled and/or stroked, limited by clip paths.
struct Piece {
    Geom::PathVector path;      // in the shape's own user space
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

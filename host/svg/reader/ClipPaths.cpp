// Clip paths as they apply to the element that refers to one.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

// The style a clip path's content inherits: from the clipPath and its ancestors, not from the element it clips.
Style TreeReader::styleOf(const pugi::xml_node& n) {
    std::vector<pugi::xml_node> chain;
    for (pugi::xml_node a = n; a && a.type() == pugi::node_element; a = a.parent()) chain.push_back(a);
    Context c;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Props p = props(*it);
        c.style = inherit(*it, c, p).style;
    }
    return c.style;
}

// The bounding box of element n's geometry (fill areas, no strokes, no clips) in its own user space.
Geom::OptRect TreeReader::objectBox(const pugi::xml_node& n, const Context& c) {
    Context own = c;
    own.ctm = Geom::identity();
    own.clips.clear();
    own.displayNone = false;
    std::vector<Piece> pieces;
    ++boxing_;  // no clip paths while the box is measured
    if (isLeafKind(svgName(n))) {
        entered(n, own, &pieces, true);
    } else {
        for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling())
            if (k.type() == pugi::node_element) paintSubtree(k, own, &pieces, true);
    }
    --boxing_;
    Geom::OptRect box;
    for (const Piece& p : pieces)
        if (Geom::OptRect b = p.shape->bounds()) box.unionWith(*b * p.toDocument);
    return box;
}

// What may make a clip path's area: shapes and text, and a use of one of those.
bool TreeReader::clipContent(const pugi::xml_node& k) {
    std::string kind = svgName(k);
    if (kind == "image" || !isLeafKind(kind)) return false;
    if (kind != "use") return true;
    auto it = ids_.find(reference(k).size() > 1 ? reference(k).substr(1) : std::string());
    if (it == ids_.end()) return true;  // nothing to paint: skipped where the use is read
    std::string shown = svgName(it->second);
    return isLeafKind(shown) && shown != "image" && shown != "use";
}

std::shared_ptr<const Clip> TreeReader::clipPath(const pugi::xml_node& n, const std::string& ref, const Context& c) {
    if (boxing_) return nullptr;
    pugi::xml_node cp = target(n, ref, "clip-path");
    if (!cp) return nullptr;
    if (svgName(cp) != "clipPath") {
        skip(n, "clip-path refers to a <" + std::string(cp.name()) + ">, not a <clipPath>: no clipping");
        return nullptr;
    }
    if (std::find(clipping_.begin(), clipping_.end(), cp) != clipping_.end())
        fail(n, "clip-path refers to \"" + trim(ref) + "\", which is being built: a clip path that clips itself");
    auto clip = std::make_shared<Clip>();
    Context inside;  // the clip path's user space is the referring element's
    inside.ctm = transform(cp) * c.ctm;
    if (attr(cp, "clipPathUnits") == "objectBoundingBox") {
        // Its units are fractions of the referring element's box; an element with no box shows nothing.
        Geom::OptRect box = objectBox(n, c);
        if (!box || box->width() <= 0 || box->height() <= 0) {
            clip->bounds = Geom::Rect(0, 0, 0, 0);
            return clip;
        }
        inside.ctm = transform(cp) * Geom::Affine(box->width(), 0, 0, box->height(), box->left(), box->top()) *
                     c.ctm;
    }
    inside.style = styleOf(cp);
    inside.viewportWidth = c.viewportWidth, inside.viewportHeight = c.viewportHeight;
    if (!invertible(inside.ctm)) {  // nothing shows through a flat clip
        clip->bounds = Geom::Rect(0, 0, 0, 0);
        return clip;
    }
    clipping_.push_back(cp);
    clip->fromDocument = inside.ctm.inverse();
    for (pugi::xml_node k = cp.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element || !clipContent(k)) continue;
        std::vector<Piece> pieces;
        leaf(k, inside, &pieces, true);
        for (Piece& piece : pieces) {
            // Tested in the shape's own user space, as where it is drawn; its own clip-rule decides, and its own
            // clip path (beyond the ones every piece inside has: the clip path's own) limits it by its real area.
            clip->areas.push_back({piece.shape, piece.fromDocument, piece.evenOdd, piece.clips});
            clip->bounds.unionWith(piece.bounds);
        }
    }
    // A clip-path on the clipPath itself limits its whole area, in the clipped element's user space.
    Props own = props(cp);
    auto ref2 = own.find("clip-path");
    std::shared_ptr<const Clip> outer;
    if (ref2 != own.end() && ref2->second != "none" && ref2->second.rfind("url(", 0) == 0)
        outer = clipPath(n, ref2->second, c);
    clipping_.pop_back();
    if (outer) {
        for (Clip::Area& a : clip->areas) a.clips.push_back(outer);
        clip->bounds.intersectWith(outer->bounds);
    }
    if (!clip->bounds) clip->bounds = Geom::Rect(0, 0, 0, 0);  // an empty clip: nothing shows
    return clip;
}

}  // namespace reader
}  // namespace svg
}  // namespace host

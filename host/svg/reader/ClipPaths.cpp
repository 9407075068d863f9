// Clip paths as they apply to the element that refers to one.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

std::shared_ptr<const Clip> TreeReader::clipPath(const pugi::xml_node& n, const std::string& ref, const Context& c) {
    pugi::xml_node cp = target(n, ref, "clip-path");
    if (svgName(cp) != "clipPath")
        fail(n, "clip-path refers to a <" + std::string(cp.name()) + ">, not a <clipPath>");
    if (attr(cp, "clipPathUnits") == "objectBoundingBox")
        fail(cp, "clipPathUnits=\"objectBoundingBox\" is not handled");
    if (std::find(clipping_.begin(), clipping_.end(), cp) != clipping_.end())
        fail(n, "clip-path refers to \"" + trim(ref) + "\", which is being built: a clip path that clips itself");
    clipping_.push_back(cp);
    auto clip = std::make_shared<Clip>();
    Context inside;  // the clip path's user space is the referring element's
    inside.ctm = transform(cp) * c.ctm;
    inside.style = c.style;
    if (!invertible(inside.ctm)) {  // nothing shows through a flat clip
        clipping_.pop_back();
        clip->bounds = Geom::Rect(0, 0, 0, 0);
        return clip;
    }
    clip->fromDocument = inside.ctm.inverse();
    for (pugi::xml_node k = cp.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element || !isLeafKind(svgName(k))) continue;
        std::vector<Piece> pieces;
        leaf(k, inside, &pieces, true);
        for (Piece& piece : pieces) {
            // Into the clip path's user space; its own clip-rule decides.
            Geom::Affine toClip = piece.toDocument * clip->fromDocument;
            clip->areas.push_back({piece.path * toClip, piece.evenOdd});
            clip->bounds.unionWith(piece.bounds);
        }
    }
    clipping_.pop_back();
    if (!clip->bounds) clip->bounds = Geom::Rect(0, 0, 0, 0);  // an empty clip: nothing shows
    return clip;
}

}  // namespace reader
}  // namespace svg
}  // namespace host

// `use` and `symbol`: painting what a use refers to, in the symbol's viewport.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

// The use's reference: xlink:href, href, or the xlink namespace under another prefix (xl:href).
std::string TreeReader::reference(const pugi::xml_node& n) {
    if (has(n, "xlink:href")) return attr(n, "xlink:href");
    if (has(n, "href")) return attr(n, "href");
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* colon = std::strchr(a.name(), ':');
        if (colon && std::strcmp(colon, ":href") == 0) return attr(n, a.name());
    }
    return std::string();
}

// A use paints what it refers to, moved by its x and y, inheriting from the use.
void TreeReader::use(const pugi::xml_node& n, const Context& c, std::vector<Piece>* out, bool clipping) {
    std::string href = reference(n);
    pugi::xml_node t = target(n, href, "<use> href");
    if (t == n) fail(n, "<use> refers to itself");
    for (const pugi::xml_node& u : using_)
        if (u == t) fail(n, "<use> refers to \"" + trim(href) + "\", which holds or uses this <use> again (a cycle)");
    if (using_.size() >= static_cast<size_t>(limits_.maxDepth))
        fail(n, "<use> references nested more than " + std::to_string(limits_.maxDepth) + " deep");
    using_.push_back(n);
    Context moved = c;
    moved.ctm = Geom::Translate(lengthAttr(n, "x", c), lengthAttr(n, "y", c)) * c.ctm;
    if (svgName(t) == "symbol" && has(t, "viewBox")) symbolViewport(n, t, &moved);
    paintSubtree(t, moved, out, clipping);
    using_.pop_back();
}

// A use of a symbol with a viewBox: the symbol's viewBox is fitted into the use's width and height (100 % of
// the root's viewBox when the use gives none, the symbol's own size without either) as its
// preserveAspectRatio says (xMidYMid meet unless told otherwise), and what falls outside that viewport is
// clipped, as renderers draw it.
void TreeReader::symbolViewport(const pugi::xml_node& use, const pugi::xml_node& symbol, Context* c) {
    ViewBox v = viewBoxOf(symbol);
    auto nothingShows = [&] {
        c->clips.push_back(std::make_shared<Clip>(Clip{Geom::identity(), {}, Geom::Rect(0, 0, 0, 0)}));
    };
    if (v.width <= 0 || v.height <= 0) return nothingShows();  // a viewBox of no size
    double w = lengthAttr(use, "width", *c, d_.viewBox.given ? d_.viewBox.width : v.width);
    double h = lengthAttr(use, "height", *c, d_.viewBox.given ? d_.viewBox.height : v.height);
    if (w <= 0 || h <= 0) return nothingShows();
    std::istringstream words(attr(symbol, "preserveAspectRatio"));
    std::string align = "xMidYMid", fit = "meet";
    words >> align >> fit;
    if (align == "defer") words >> align >> fit;
    double sx = w / v.width, sy = h / v.height;
    double tx = 0, ty = 0;
    if (align != "none") {
        sx = sy = fit == "slice" ? std::max(sx, sy) : std::min(sx, sy);
        double rx = w - v.width * sx, ry = h - v.height * sy;  // the room left, shared as the alignment says
        if (align.compare(0, 4, "xMid") == 0) tx = rx / 2;
        else if (align.compare(0, 4, "xMax") == 0) tx = rx;
        if (align.size() >= 8 && align.compare(4, 4, "YMid") == 0) ty = ry / 2;
        else if (align.size() >= 8 && align.compare(4, 4, "YMax") == 0) ty = ry;
    }
    Geom::Affine viewport = c->ctm;  // the use's space, moved by its x and y
    if (invertible(viewport)) {
        auto clip = std::make_shared<Clip>();
        clip->fromDocument = viewport.inverse();
        clip->areas.push_back({Geom::PathVector(Geom::Path(Geom::Rect(0, 0, w, h))), false});
        clip->bounds = Geom::Rect(0, 0, w, h) * viewport;
        c->clips.push_back(clip);
    }
    c->ctm = Geom::Translate(-v.x, -v.y) * Geom::Scale(sx, sy) * Geom::Translate(tx, ty) * viewport;
}

// Every leaf in and below t (a leaf, a group, a symbol, a nested svg), as pieces of one outline.
void TreeReader::paintSubtree(const pugi::xml_node& t, const Context& c, std::vector<Piece>* out, bool clipping) {
    std::string kind = svgName(t);
    if (isLeafKind(kind)) {
        leaf(t, c, out, clipping);
        return;
    }
    if (!isGroupKind(kind) && kind != "symbol" && kind != "svg") return;
    Context inside = enter(t, c);
    if (inside.displayNone) return;
    using_.push_back(t);  // a group that holds a use of itself is a cycle too
    for (pugi::xml_node k = t.first_child(); k; k = k.next_sibling())
        if (k.type() == pugi::node_element) paintSubtree(k, inside, out, clipping);
    using_.pop_back();
}

}  // namespace reader
}  // namespace svg
}  // namespace host

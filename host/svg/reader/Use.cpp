// Viewports: `use` of a `symbol` or an `svg`, nested `svg`; painting what a use refers to.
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
    if (!t) return;  // nothing to paint
    if (t == n) fail(n, "<use> refers to itself");
    for (const pugi::xml_node& u : using_)
        if (u == t) fail(n, "<use> refers to \"" + trim(href) + "\", which holds or uses this <use> again (a cycle)");
    if (using_.size() >= static_cast<size_t>(limits_.maxDepth))
        fail(n, "<use> references nested more than " + std::to_string(limits_.maxDepth) + " deep");
    using_.push_back(n);
    Context moved = c;
    moved.ctm = Geom::Translate(lengthAttr(n, "x", c), lengthAttr(n, "y", c)) * c.ctm;
    std::string kind = svgName(t);
    if (kind == "symbol" || kind == "svg") {
        // The use's width and height, where it gives them, are the viewport's.
        Context inside = enter(t, moved, kind == "svg");  // an svg's transform as a nested svg's
        if (!inside.displayNone) {
            bool shows = true;
            if (kind == "svg") {
                double x = lengthAttr(t, "x", moved), y = lengthAttr(t, "y", moved);
                inside.ctm = Geom::Translate(x, y) * inside.ctm;
            }
            // A symbol without a viewBox: its content as it is, not clipped.
            if (kind == "svg" || viewBoxOf(t).given) {
                double w = has(n, "width") ? lengthAttr(n, "width", c) : viewportLength(t, "width", moved);
                double h = has(n, "height") ? lengthAttr(n, "height", c) : viewportLength(t, "height", moved);
                shows = viewport(t, w, h, &inside);
            }
            // A symbol's own transform applies inside its viewport (Inkscape and Chromium draw it so).
            if (kind == "symbol") inside.ctm = transform(t) * inside.ctm;
            if (shows) {
                using_.push_back(t);
                for (pugi::xml_node k = t.first_child(); k; k = k.next_sibling())
                    if (k.type() == pugi::node_element) paintSubtree(k, inside, out, clipping);
                using_.pop_back();
            }
        }
    } else {
        paintSubtree(t, moved, out, clipping);
    }
    using_.pop_back();
}

// A viewport's width or height as an svg or symbol element gives it: 100 % of the nearest viewport (a symbol
// used without a size: the root's viewBox, or its own viewBox's size without one).
double TreeReader::viewportLength(const pugi::xml_node& e, const char* name, const Context& c) {
    bool width = name[0] == 'w';
    double whole = width ? c.viewportWidth : c.viewportHeight;
    if (svgName(e) == "symbol") {
        if (d_.viewBox.given) whole = width ? d_.viewBox.width : d_.viewBox.height;
        else if (ViewBox v = viewBoxOf(e); v.given) {
            whole = width ? v.width : v.height;
        }
    }
    return lengthAttr(e, name, c, whole);
}

// A new viewport of w x h at the origin of c's user space (an svg's x and y, a use's, already applied): e's
// viewBox fitted into it as its preserveAspectRatio says (xMidYMid meet unless told otherwise), and what falls
// outside it clipped unless e's overflow is visible, as renderers draw it. False when nothing can show.
bool TreeReader::viewport(const pugi::xml_node& e, double w, double h, Context* c) {
    auto nothingShows = [&] {
        c->clips.push_back(std::make_shared<Clip>(Clip{Geom::identity(), {}, Geom::Rect(0, 0, 0, 0)}));
        return false;
    };
    if (w <= 0 || h <= 0) return nothingShows();
    Geom::Affine space = c->ctm;
    Props p = props(e);
    auto overflow = p.find("overflow");
    bool clip = overflow == p.end() || (overflow->second != "visible" && overflow->second != "auto");
    if (clip && invertible(space)) {
        auto k = std::make_shared<Clip>();
        k->fromDocument = space.inverse();
        k->areas.push_back({std::make_shared<ShapeOutline>(Geom::PathVector(Geom::Path(Geom::Rect(0, 0, w, h)))),
                            k->fromDocument, false, {}});
        k->bounds = Geom::Rect(0, 0, w, h) * space;
        c->clips.push_back(k);
    }
    c->viewportWidth = w, c->viewportHeight = h;
    ViewBox v = viewBoxOf(e);
    if (!v.given) return true;
    if (v.width <= 0 || v.height <= 0) return nothingShows();  // a viewBox of no size
    std::istringstream words(attr(e, "preserveAspectRatio"));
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
    c->ctm = Geom::Translate(-v.x, -v.y) * Geom::Scale(sx, sy) * Geom::Translate(tx, ty) * space;
    c->viewportWidth = v.width, c->viewportHeight = v.height;
    return true;
}

// The context inside a nested svg element: its x, y, width and height (100 % unless given) a viewport in its
// parent's user space, moved by its own transform. False when nothing of it can show.
bool TreeReader::nestedSvg(const pugi::xml_node& e, const Context& parent, Context* c) {
    *c = enter(e, parent);  // its transform too (librsvg and Chromium apply it; Inkscape 1.2 does not)
    double x = lengthAttr(e, "x", parent), y = lengthAttr(e, "y", parent);
    c->ctm = Geom::Translate(x, y) * c->ctm;
    return viewport(e, viewportLength(e, "width", parent), viewportLength(e, "height", parent), c);
}

// Every leaf in and below t (a leaf, a group, a symbol, a nested svg), as pieces of one outline.
void TreeReader::paintSubtree(const pugi::xml_node& t, const Context& c, std::vector<Piece>* out, bool clipping) {
    std::string kind = svgName(t);
    if (isLeafKind(kind)) {
        leaf(t, c, out, clipping);
        return;
    }
    if (!isGroupKind(kind) && kind != "symbol" && kind != "svg") return;
    Context inside;
    if (kind == "svg") {
        if (!nestedSvg(t, c, &inside)) return;
    } else {
        inside = enter(t, c);
    }
    if (inside.displayNone) return;
    using_.push_back(t);  // a group that holds a use of itself is a cycle too
    for (pugi::xml_node k = t.first_child(); k; k = k.next_sibling())
        if (k.type() == pugi::node_element && (kind != "switch" || k == chosen(t))) paintSubtree(k, inside, out, clipping);
    using_.pop_back();
}

}  // namespace reader
}  // namespace svg
}  // namespace host

// The colour-per-leaf rendering (Oracle.h). pugixml reads and rewrites the copy; librsvg renders it with Cairo.
#include "Oracle.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include <pugixml.hpp>

namespace oracle {
namespace {

// Properties that change how a leaf looks but not which area it covers: taken out everywhere in the copy.
const std::set<std::string> kLooks = {
    "opacity", "fill-opacity", "stroke-opacity", "filter", "mask", "marker", "marker-start", "marker-mid",
    "marker-end", "stroke-dasharray", "stroke-dashoffset", "shape-rendering", "text-rendering", "mix-blend-mode",
    "isolation", "color-rendering", "image-rendering"};

// The elements that get a colour and an entry in leaves(). "use" is among them, so whatever it
// refers to counts as one leaf. An element of neither this set nor kNotRendered, such as a g or a
// nested svg, is descended into.
const std::set<std::string> kLeaves = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
                                       "text", "image", "use"};
// Containers whose content is painted only when referred to (or never): no leaves in them.
const std::set<std::string> kNotRendered = {
    "defs", "clipPath", "mask", "marker", "pattern", "symbol", "linearGradient", "radialGradient", "filter",
    "style", "script", "metadata", "title", "desc", "foreignObject", "font", "font-face", "glyph",
    "missing-glyph", "cursor", "view", "animate", "set", "animateTransform", "animateMotion", "animateColor"};

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    // For a string of white space alone both searches give npos; the test on a returns an empty
    // string before the length b - a + 1 is worked out.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The SVG name of an element: its name without an "svg:" prefix; empty for an element of another vocabulary
// (inkscape:, sodipodi:, ...).
std::string svgName(pugi::xml_node n) {
    const char* name = n.name();
    const char* colon = std::strchr(name, ':');
    // "svg:path" gives "path" and a plain "path" stays as it is; "sodipodi:namedview" gives the
    // empty string, at which walk and colourCopy leave the element without a colour.
    if (!colon) return name;
    if (std::strncmp(name, "svg:", 4) == 0) return colon + 1;
    return "";
}

using Style = std::vector<std::pair<std::string, std::string>>;

// Splits a style attribute into name and value pairs in their written order, repeats included,
// because own() lets the last one win. Names go to lower case for the comparisons. "Fill: red ;
// stroke" gives just ("fill", "red"), since a piece without a colon is dropped.
Style parseStyle(const char* text) {
    Style out;
    std::stringstream in(text);
    std::string decl;
    while (std::getline(in, decl, ';')) {
        size_t c = decl.find(':');
        if (c == std::string::npos) continue;
        std::string k = trim(decl.substr(0, c)), v = trim(decl.substr(c + 1));
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (!k.empty()) out.emplace_back(k, v);
    }
    return out;
}

// Joins pairs as "fill:red;stroke:none". There is no semicolon at the end, since addStyle puts its
// own in front of what it adds.
std::string styleText(const Style& s) {
    std::string out;
    for (const auto& kv : s) out += (out.empty() ? "" : ";") + kv.first + ":" + kv.second;
    return out;
}

// The element's own value of a property: the style attribute wins over the presentation attribute. Empty when
// it gives none.
std::string own(pugi::xml_node n, const std::string& prop) {
    std::string v;
    if (pugi::xml_attribute a = n.attribute(prop.c_str())) v = trim(a.value());
    // Runs to the end instead of stopping at the first match, so that the last of several
    // declarations of the property decides.
    for (const auto& kv : parseStyle(n.attribute("style").value()))
        if (kv.first == prop) v = kv.second;
    // With the mark left on, "none !important" would differ from "none" and paints() would take it
    // for a colour.
    if (v.size() >= 10 && v.compare(v.size() - 10, 10, "!important") == 0) v = trim(v.substr(0, v.size() - 10));
    return v;
}

// Takes the listed properties out of an element, as attributes and from its style.
void strip(pugi::xml_node n, const std::set<std::string>& props) {
    for (const std::string& p : props) n.remove_attribute(p.c_str());
    pugi::xml_attribute st = n.attribute("style");
    if (!st) return;
    Style s = parseStyle(st.value()), kept;
    for (const auto& kv : s)
        if (!props.count(kv.first)) kept.push_back(kv);
    // An emptied style goes as a whole, so that no blank attribute stays in the copy.
    if (kept.empty()) n.remove_attribute(st);
    else st.set_value(styleText(kept).c_str());
}

// Puts declarations at the end of the style attribute, which is created when absent. There they
// win over earlier ones of the same property and over presentation attributes; the leaf's flat
// colour and the root's crisp edges depend on that.
void addStyle(pugi::xml_node n, const std::string& decls) {
    pugi::xml_attribute st = n.attribute("style");
    if (!st) st = n.append_attribute("style");
    std::string v = st.value();
    st.set_value((v.empty() ? decls : v + ";" + decls).c_str());
}

std::string hrefOf(pugi::xml_node n) {
    if (pugi::xml_attribute a = n.attribute("xlink:href")) return a.value();
    if (pugi::xml_attribute a = n.attribute("href")) return a.value();
    return "";
}

// Reads a length in pixels at 96 to the inch: "72pt" gives 96 and "2in" gives 192. `ok` becomes
// false when there is no number in front, when it is not finite, or when the unit is not in the
// table; a unit such as "%" or "em" also makes the result 0.
double length(const std::string& text, bool& ok) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    ok = end != text.c_str() && std::isfinite(v);
    std::string unit = trim(end ? end : "");
    static const std::map<std::string, double> units = {{"", 1},       {"px", 1},      {"pt", 96.0 / 72},
                                                        {"pc", 16},    {"mm", 96 / 25.4}, {"cm", 96 / 2.54},
                                                        {"in", 96}};
    auto u = units.find(unit);
    if (u == units.end()) {
        ok = false;
        return 0;
    }
    return v * u->second;
}

// Turns the parsed document in place into the flat-colour copy and fills `leaves` on the way,
// starting from walk(). The ids are gathered before anything changes, so that a use can refer to
// an element further down. Only references are held: the document, the leaves and the line starts
// must outlive the object.
class Rewrite {
public:
    Rewrite(pugi::xml_document& doc, std::vector<Leaf>& leaves, const std::vector<size_t>& lineStarts)
        : doc_(doc), leaves_(leaves), lineStarts_(lineStarts) {
        collectIds(doc.document_element());
    }

    // The painted state inherited from above: the cascaded fill and stroke values.
    struct Paint {
        // SVG's initial values, which hold until an element on the way down sets its own.
        std::string fill = "black", stroke = "none";
    };

    // Goes down from n with the inherited paint and numbers the rendered leaves in document order;
    // the number is the index in leaves_ and decides the colour. A `colour` below zero asks for a
    // new number at each leaf: open() passes -1 and the recursion hands it on. `path` is pushed
    // and popped around each child, so it returns to the caller unchanged.
    void walk(pugi::xml_node n, const Paint& above, std::vector<int>& path, int colour) {
        std::string name = svgName(n);
        // Has to be read before the leaf is painted, because paintLeaf takes fill and stroke out
        // of the element.
        Paint here = cascade(n, above);
        if (kLeaves.count(name)) {
            int leaf = colour;
            if (leaf < 0) {
                Leaf l;
                l.id = n.attribute("id").value();
                l.tag = name;
                l.path = path;
                l.line = lineOf(n);
                // pugixml gives the position of the element's name, one byte after the '<': with
                // the '<' at byte 40 it reports 41, and 40 is stored.
                l.offset = n.offset_debug() > 0 ? static_cast<long>(n.offset_debug()) - 1 : -1;
                l.text = name == "text";
                leaf = static_cast<int>(leaves_.size());
                leaves_.push_back(l);
            }
            paintLeaf(n, name, here, leaf, 0);
            return;
        }
        // Opacity or a filter on a container would mix the flat colours of the leaves inside, and
        // at() could no longer match them.
        strip(n, kLooks);
        // Collected first: inlining a use replaces it in the list.
        std::vector<pugi::xml_node> kids;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) kids.push_back(c);
        int index = 0;
        for (pugi::xml_node c : kids) {
            std::string cn = svgName(c);
            // Counts every element child, the ones passed over below included, so that the path
            // matches the positions in the file.
            path.push_back(index++);
            // These get no number but stay in the copy: a clipPath still cuts the leaves that name
            // it, and a use can still copy from defs.
            if (cn.empty() || kNotRendered.count(cn)) stripAll(c);
            else walk(c, here, path, colour);
            path.pop_back();
        }
    }

    // Strips the looks from an element and everything in it (definitions, clip paths' content, ...).
    void stripAll(pugi::xml_node n) {
        strip(n, kLooks);
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) stripAll(c);
    }

private:
    void collectIds(pugi::xml_node n) {
        // emplace keeps the first element when an id occurs twice.
        if (pugi::xml_attribute id = n.attribute("id")) ids_.emplace(id.value(), n);
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) collectIds(c);
    }

    int lineOf(pugi::xml_node n) const {
        ptrdiff_t off = n.offset_debug();
        if (off < 0) return 0;
        // lineStarts_ holds where lines 2, 3, ... start.
        return 1 + static_cast<int>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), static_cast<size_t>(off)) -
                                    lineStarts_.begin());
    }

    Paint cascade(pugi::xml_node n, const Paint& above) const {
        Paint p = above;
        std::string f = own(n, "fill"), s = own(n, "stroke");
        // A missing value and "inherit" both leave what came from above.
        if (!f.empty() && f != "inherit") p.fill = f;
        if (!s.empty() && s != "inherit") p.stroke = s;
        return p;
    }

    // Whether a fill or stroke value paints: a colour does, "none" does not, a paint server does when it exists
    // (else its fallback decides).
    bool paints(const std::string& value) const {
        std::string v = trim(value);
        if (v.empty() || v == "none") return false;
        // "url(#grad)" paints when some element has the id grad. "url(#gone) red" goes on with
        // "red" and paints; "url(#gone)" goes on with an empty string and does not.
        if (v.compare(0, 4, "url(") == 0) {
            size_t close = v.find(')');
            if (close == std::string::npos) return false;
            std::string ref = trim(v.substr(4, close - 4));
            if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
            if (!ref.empty() && ref[0] == '#' && ids_.count(ref.substr(1))) return true;
            return paints(v.substr(close + 1));
        }
        return true;
    }

    void paintLeaf(pugi::xml_node n, const std::string& name, const Paint& p, int leaf, int depth) {
        char colour[8];
        // The buffer just holds '#', six digits and the closing null; colourOf stays within 24
        // bits, and %06x keeps leading zeros.
        std::snprintf(colour, sizeof colour, "#%06x", Render::colourOf(leaf));
        if (name == "use") {
            inlineUse(n, p, leaf, depth);
            return;
        }
        // Only whether each of the two paints is kept, not with what. A leaf with neither keeps
        // its entry in leaves_ but leaves no pixel.
        bool fill = paints(p.fill), stroke = paints(p.stroke);
        if (name == "image") {
            // Painted over its box.
            n.set_name("rect");
            n.remove_attribute("xlink:href");
            n.remove_attribute("href");
            n.remove_attribute("preserveAspectRatio");
            fill = true;
            stroke = false;
        }
        // The order matters: stripPaint after addStyle would take the leaf's flat colour out
        // again.
        stripAll(n);
        stripPaint(n);
        addStyle(n, std::string("fill:") + (fill ? colour : "none") + ";stroke:" + (stroke ? colour : "none"));
    }

    // Fill and stroke out of an element and everything in it (a text's spans), so that the leaf's own colour holds.
    void stripPaint(pugi::xml_node n) {
        strip(n, {"fill", "stroke"});
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) stripPaint(c);
    }

    // A use becomes a group holding a copy of what it refers to, every leaf of it in the use's colour.
    void inlineUse(pugi::xml_node n, const Paint& p, int leaf, int depth) {
        std::string href = hrefOf(n);
        pugi::xml_node target;
        if (href.size() > 1 && href[0] == '#') {
            auto t = ids_.find(href.substr(1));
            if (t != ids_.end()) target = t->second;
        }
        bool ok = true;
        double x = length(n.attribute("x").value(), ok), y = length(n.attribute("y").value(), ok);
        if (!n.attribute("x")) x = 0;
        if (!n.attribute("y")) y = 0;
        std::string transform = n.attribute("transform").value();
        // Written after the use's own transform, the offset applies to the content first: with
        // "scale(2)" and x = 10 the content moves by 20 in the parent's units.
        transform += " translate(" + std::to_string(x) + "," + std::to_string(y) + ")";
        // The group goes in right beside the use, so the painting order among the siblings stays
        // the same.
        pugi::xml_node g = n.parent().insert_child_before("g", n);
        for (pugi::xml_attribute a : n.attributes()) {
            std::string an = a.name();
            // The offset and the transform are joined in the group's transform, and width and
            // height are read from n below for a symbol. What remains, such as clip-path, style
            // and id, passes to the group.
            if (an == "x" || an == "y" || an == "width" || an == "height" || an == "xlink:href" || an == "href" ||
                an == "transform")
                continue;
            g.append_attribute(a.name()).set_value(a.value());
        }
        g.append_attribute("transform").set_value(transform.c_str());
        stripAll(g);
        // A use of itself or of something that holds it: librsvg draws nothing, and neither does the copy.
        bool cycle = !target || depth > 16;
        // Also keeps append_copy from copying a tree that contains the group it copies into.
        // Copies are new nodes this comparison does not recognise, so a chain running through them
        // is ended by `depth`, which grows by one with each nested use.
        for (pugi::xml_node up = n; up && !cycle; up = up.parent())
            if (up == target) cycle = true;
        if (cycle) {
            n.parent().remove_child(n);
            return;
        }
        std::string tn = svgName(target);
        pugi::xml_node copy;
        if (tn == "symbol") {
            // A nested svg instead of a symbol element, because colourCopy passes over symbols as
            // not rendered.
            copy = g.append_child("svg");
            for (const char* a : {"viewBox", "preserveAspectRatio", "style", "class"})
                if (target.attribute(a)) copy.append_attribute(a).set_value(target.attribute(a).value());
            // The symbol's viewport is the use's width and height (100% of the viewport when not given).
            for (const char* a : {"width", "height"})
                if (n.attribute(a)) copy.append_attribute(a).set_value(n.attribute(a).value());
            copy.append_attribute("overflow").set_value("hidden");
            for (pugi::xml_node c = target.first_child(); c; c = c.next_sibling()) copy.append_copy(c);
        } else {
            copy = g.append_copy(target);
        }
        // Not earlier, since the width and height for a symbol's viewport are still read from n
        // above.
        n.parent().remove_child(n);
        // Ids in the copy would stand twice in the document.
        removeIds(copy);
        // The group has taken over the use's fill and stroke, which content without values of its
        // own inherits.
        Paint here = cascade(g, p);
        colourCopy(copy, here, leaf, depth + 1);
    }

    void removeIds(pugi::xml_node n) {
        n.remove_attribute("id");
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) removeIds(c);
    }

    // Does for inlined content what walk() does for the document, with the same cascade and the
    // same exceptions, but all leaves take the one given colour and nothing is added to leaves_. A
    // use found in here is inlined in its turn through paintLeaf, which is why `depth` is handed
    // on.
    void colourCopy(pugi::xml_node n, const Paint& above, int leaf, int depth) {
        std::string name = svgName(n);
        if (name.empty() || kNotRendered.count(name)) {
            stripAll(n);
            return;
        }
        Paint here = cascade(n, above);
        if (kLeaves.count(name)) {
            paintLeaf(n, name, here, leaf, depth);
            return;
        }
        strip(n, kLooks);
        std::vector<pugi::xml_node> kids;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) kids.push_back(c);
        for (pugi::xml_node c : kids) colourCopy(c, here, leaf, depth);
    }

    pugi::xml_document& doc_;
    std::vector<Leaf>& leaves_;
    const std::vector<size_t>& lineStarts_;
    std::unordered_map<std::string, pugi::xml_node> ids_;
};

bool hasStyleRules(pugi::xml_node n) {
    if (svgName(n) == "style" && trim(n.child_value()).size() > 0) return true;
    // child_value() looks at the first text or CDATA child alone, so a section that follows a
    // blank piece is searched for separately.
    if (svgName(n) == "style") {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_cdata && !trim(c.value()).empty()) return true;
    }
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && hasStyleRules(c)) return true;
    return false;
}

}  // namespace

// Leaf 0 gives 0x9E3779; leaf 1 gives 0x13C6EF2, cut to 0x3C6EF2. The result depends on the number
// alone, not on the drawing, and the table in at() relies on that.
uint32_t Render::colourOf(int leaf) {
    // An odd multiplier is a bijection on 24 bits: every leaf its own colour, neighbours far apart.
    return (static_cast<uint32_t>(leaf + 1) * 0x9E3779u) & 0xFFFFFFu;
}

// Parses the file, settles the viewBox, rewrites the document, saves it to copy_, renders that
// text and keeps the pixels. Each way out with false sets `error` first.
bool Render::open(const std::string& file, int longSide, std::string& error) {
    // Binary, so that no line end is converted and offsets count the file's own bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read";
        return false;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> lineStarts;
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i] == '\n') lineStarts.push_back(i + 1);

    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(data.data(), data.size(), pugi::parse_default);
    if (!r) {
        error = std::string("not XML: ") + r.description();
        return false;
    }
    pugi::xml_node root = doc.document_element();
    if (svgName(root) != "svg") {
        error = "not SVG";
        return false;
    }
    styleSheet_ = hasStyleRules(root);

    // The user units: the viewBox, or the size in pixels when there is none.
    std::string vb = root.attribute("viewBox").value();
    std::replace(vb.begin(), vb.end(), ',', ' ');
    std::istringstream vbs(vb);
    // Written as !(w > 0) so that a NaN is turned down too, which w <= 0 would let through.
    if (!(vbs >> viewBox_.x >> viewBox_.y >> viewBox_.w >> viewBox_.h) || !(viewBox_.w > 0) || !(viewBox_.h > 0)) {
        bool okW = false, okH = false;
        viewBox_ = ViewBox{0, 0, length(root.attribute("width").value(), okW),
                           length(root.attribute("height").value(), okH)};
        if (!okW || !okH || !(viewBox_.w > 0) || !(viewBox_.h > 0)) {
            error = "no size (neither a viewBox nor width and height in absolute units)";
            return false;
        }
        char text[128];
        // Seventeen digits bring a double through text without loss, so librsvg works with the
        // same viewBox as at().
        std::snprintf(text, sizeof text, "0 0 %.17g %.17g", viewBox_.w, viewBox_.h);
        if (!root.attribute("viewBox")) root.append_attribute("viewBox");
        root.attribute("viewBox").set_value(text);
    }
    if (!std::isfinite(viewBox_.w * viewBox_.h)) {
        error = "viewBox out of range";
        return false;
    }
    // The whole viewBox onto the whole picture.
    root.remove_attribute("preserveAspectRatio");
    root.append_attribute("preserveAspectRatio").set_value("none");

    leaves_.clear();
    Rewrite rw(doc, leaves_, lineStarts);
    std::vector<int> path;
    rw.walk(root, Rewrite::Paint{}, path, -1);
    // Comes after the walk, which would strip both properties again as they are in kLooks. The
    // leaves inherit them from the root; a smoothed edge would show mixtures that belong to no
    // leaf.
    addStyle(root, "shape-rendering:crispEdges;text-rendering:optimizeSpeed");

    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    copy_ = out.str();

    double side = std::max(viewBox_.w, viewBox_.h);
    // With a longSide of 800, a viewBox of 300 x 100 gives 800 x 267 pixels. The minimum of 1
    // keeps a very flat drawing from losing its short side.
    width_ = std::max(1, static_cast<int>(std::lround(longSide * viewBox_.w / side)));
    height_ = std::max(1, static_cast<int>(std::lround(longSide * viewBox_.h / side)));

    GError* gerr = nullptr;
    RsvgHandle* h = rsvg_handle_new_with_flags(RSVG_HANDLE_FLAG_UNLIMITED);
    std::string base = "file://" + file;
    rsvg_handle_set_base_uri(h, base.c_str());
    // The stream reads straight from copy_ and does not take it over, so copy_ must stay unchanged
    // until the reading is done.
    GInputStream* stream = g_memory_input_stream_new_from_data(copy_.data(), static_cast<gssize>(copy_.size()), nullptr);
    bool read = rsvg_handle_read_stream_sync(h, stream, nullptr, &gerr);
    g_object_unref(stream);
    if (!read) {
        error = std::string("librsvg: ") + (gerr ? gerr->message : "cannot read the copy");
        if (gerr) g_error_free(gerr);
        g_object_unref(h);
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    RsvgRectangle viewport{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
    bool drawn = rsvg_handle_render_document(h, cr, &viewport, &gerr);
    // No return here: a failed rendering goes through the same releases below, and `drawn` is
    // returned at the end.
    if (!drawn) {
        error = std::string("librsvg: ") + (gerr ? gerr->message : "cannot render");
        if (gerr) g_error_free(gerr);
    }
    cairo_destroy(cr);
    g_object_unref(h);
    cairo_surface_flush(surface);
    pixels_.assign(static_cast<size_t>(width_) * height_, 0);
    const unsigned char* data8 = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Row by row, because cairo may pad its rows beyond width * 4 bytes while pixels_ is packed.
    // An ARGB32 pixel is a 32-bit word in the machine's byte order with alpha on top, so the bytes
    // can be copied as they are.
    for (int y = 0; y < height_; ++y)
        std::memcpy(&pixels_[static_cast<size_t>(y) * width_], data8 + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(width_) * 4);
    cairo_surface_destroy(surface);
    return drawn;
}

Answer Render::at(double x, double y, int radius) const {
    Answer a;
    // With a viewBox 400 units wide from 0 and 800 pixels, x = 100.3 gives 200.6 and so column
    // 200. floor sends -0.3 to -1, where a plain cast would give 0.
    double px = (x - viewBox_.x) * width_ / viewBox_.w, py = (y - viewBox_.y) * height_ / viewBox_.h;
    int cx = static_cast<int>(std::floor(px)), cy = static_cast<int>(std::floor(py));
    // The whole square must lie in the picture (25 pixels for a radius of 2), which also keeps the
    // indices below in range.
    if (cx - radius < 0 || cy - radius < 0 || cx + radius >= width_ || cy + radius >= height_) {
        a.why = "outside";
        return a;
    }
    uint32_t first = pixels_[static_cast<size_t>(cy) * width_ + cx];
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (pixels_[static_cast<size_t>(cy + dy) * width_ + cx + dx] != first) {
                a.why = "edge";
                return a;
            }
    uint32_t alpha = first >> 24;
    if (alpha == 0) {
        a.kind = Answer::Nothing;
        return a;
    }
    if (alpha != 0xFF) {
        a.why = "unknown colour";
        return a;
    }
    // One table from colour to number for all Renders of a thread; it only grows. After a drawing
    // of 50 leaves, one of 10 still finds numbers 10 to 49 in it, and the comparison with
    // leaves_.size() turns those away.
    static thread_local std::unordered_map<uint32_t, int> inverse;
    static thread_local size_t known = 0;
    while (known < leaves_.size()) {
        inverse[colourOf(static_cast<int>(known))] = static_cast<int>(known);
        ++known;
    }
    auto f = inverse.find(first & 0xFFFFFFu);
    if (f == inverse.end() || f->second >= static_cast<int>(leaves_.size())) {
        a.why = "unknown colour";
        return a;
    }
    a.kind = Answer::Leaf;
    a.leaf = f->second;
    return a;
}

bool Render::paintedBox(ViewBox& box) const {
    // Starts as an inside-out box: the first painted pixel sets all four sides, and x2 still below
    // 0 at the end means there was none.
    int x1 = width_, y1 = height_, x2 = -1, y2 = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (pixels_[static_cast<size_t>(y) * width_ + x] >> 24) {
                x1 = std::min(x1, x), x2 = std::max(x2, x);
                y1 = std::min(y1, y), y2 = std::max(y2, y);
            }
    if (x2 < 0) return false;
    double sx = viewBox_.w / width_, sy = viewBox_.h / height_;
    // The + 1 takes in the whole last pixel. At half a unit a pixel and a viewBox from 0, columns
    // 10 to 19 give x = 5 and a width of 5.
    box = ViewBox{viewBox_.x + x1 * sx, viewBox_.y + y1 * sy, (x2 + 1 - x1) * sx, (y2 + 1 - y1) * sy};
    return true;
}

bool Render::writePng(const std::string& file) const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    cairo_surface_flush(s);
    for (int y = 0; y < height_; ++y)
        std::memcpy(d + static_cast<size_t>(y) * stride, &pixels_[static_cast<size_t>(y) * width_],
                    static_cast<size_t>(width_) * 4);
    // The pixels were written past cairo's drawing calls, so it has to be told before it uses the
    // surface.
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace oracle

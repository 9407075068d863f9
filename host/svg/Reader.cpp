// Reading an SVG file into the document model: pugixml for the XML (no DTD processing: only the simple internal
// entities Illustrator declares are expanded, see readEntities), lib2geom for path data, transforms and areas.
#include <2geom/elliptical-arc.h>
#include <2geom/sbasis-to-bezier.h>
#include <2geom/svg-path-parser.h>
#include <2geom/transforms.h>
#include <pugixml.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "svg/Application.h"
#include "svg/Internal.h"

namespace host {
namespace svg {

std::string Error::text() const {
    return line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what;
}

int Drawing::Impl::lineOf(size_t offset) const {
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    return static_cast<int>(it - lineStarts.begin());
}

Drawing::Drawing() : impl_(new Impl) {}
Drawing::~Drawing() = default;
const std::string& Drawing::file() const { return impl_->file; }
const std::string& Drawing::bytes() const { return impl_->bytes; }
const Document& Drawing::document() const { return impl_->doc; }
int Drawing::line(int art) const { return impl_->lineOf(impl_->art[static_cast<size_t>(art)].start); }
size_t Drawing::offset(int art) const { return impl_->art[static_cast<size_t>(art)].start; }
int Drawing::layerLine(int layer) const {
    size_t s = impl_->layer[static_cast<size_t>(layer)].start;
    return s == std::string::npos ? 0 : impl_->lineOf(s);
}
ViewBox Drawing::viewBox() const { return impl_->viewBox; }

namespace {

// A reading failure at an offset of the file (npos: the file as a whole).
struct Failed {
    size_t offset;
    std::string what;
};

bool invertible(const Geom::Affine& m) {
    double det = m.det();
    return det != 0 && std::isfinite(det) && std::isfinite(1 / det);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string shortText(const std::string& s) { return s.size() > 40 ? s.substr(0, 37) + "..." : s; }

// "svg:path" and "path" are SVG elements; any other prefix is a foreign one (sodipodi:namedview, i:pgf, ...).
std::string svgName(const pugi::xml_node& n) {
    const char* name = n.name();
    if (std::strncmp(name, "svg:", 4) == 0) return name + 4;
    if (std::strchr(name, ':') != nullptr) return std::string();
    return name;
}

bool isLeafKind(const std::string& k) {
    static const std::set<std::string> kinds = {"path",     "rect",    "circle", "ellipse", "line",
                                                "polyline", "polygon", "text",   "image",   "use"};
    return kinds.count(k) > 0;
}
bool isGroupKind(const std::string& k) { return k == "g" || k == "a" || k == "switch"; }

// Inherited paint properties, as far as hit testing needs them.
struct Style {
    bool fill = true, stroke = false;  // paint other than none
    bool evenOdd = false, clipEvenOdd = false;
    double strokeWidth = 1;
    bool visible = true;  // visibility
    double fontSize = 16;
    int anchor = 0;  // text-anchor: 0 start, 1 middle, 2 end
};

struct Context {
    Geom::Affine ctm;  // user space to document
    Style style;
    std::vector<std::shared_ptr<const Clip>> clips;
    bool displayNone = false;  // this element itself
};

typedef std::map<std::string, std::string> Props;

class TreeReader {
public:
    TreeReader(Drawing::Impl& impl, const Limits& limits) : d_(impl), limits_(limits) {}

    void read() {
        Drawing::Impl& d = d_;
        if (d.bytes.size() > limits_.maxBytes)
            throw Failed{std::string::npos, std::to_string(d.bytes.size()) + " bytes, more than the " +
                                                std::to_string(limits_.maxBytes >> 20) + " MB a drawing may have"};
        d.lineStarts.push_back(0);
        const char* begin = d.bytes.data();
        const char* end = begin + d.bytes.size();
        for (const char* nl = begin; (nl = static_cast<const char*>(std::memchr(nl, '\n', end - nl))) != nullptr;)
            d.lineStarts.push_back(static_cast<size_t>(++nl - begin));
        pugi::xml_parse_result r =
            xml_.load_buffer(d.bytes.data(), d.bytes.size(), pugi::parse_default | pugi::parse_doctype,
                             pugi::encoding_utf8);
        if (!r) {
            std::string what = r.description();
            if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
            size_t at = static_cast<size_t>(std::max<ptrdiff_t>(r.offset, 0));
            if (!d.bytes.empty() && d.bytes.find('>', at + 1) == std::string::npos)
                what += " (the file ends too early: cut short?)";
            throw Failed{std::min(at, d.bytes.size()), "not well-formed XML: " + what};
        }
        for (pugi::xml_node n = xml_.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_doctype) readEntities(n);
        pugi::xml_node root = xml_.document_element();
        if (!root) throw Failed{std::string::npos, "not SVG: the file holds no element"};
        if (svgName(root) != "svg")
            throw Failed{start(root), std::string("not SVG: the root element is <") + root.name() + ">, not <svg>"};
        scan(root);
        readStyleSheets(root);
        d.rootStart = start(root);
        readViewBox(root);
        readRoot(root);
    }

private:
    // Offset of an element's '<'.
    static size_t start(const pugi::xml_node& n) {
        ptrdiff_t o = n.offset_debug();
        return o > 0 ? static_cast<size_t>(o - 1) : 0;
    }
    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) { throw Failed{start(n), what}; }

    // ---- the DOCTYPE's internal subset ----
    // Illustrator declares namespaces as entities (<!ENTITY ns_svg "http://www.w3.org/2000/svg">) and writes
    // xmlns="&ns_svg;". Such an entity, a plain text, is expanded where the reader looks at an attribute. One whose
    // text refers to other entities is refused (that is how an entity bomb grows), and so is one from outside
    // the file (SYSTEM / PUBLIC) and a parameter entity.
    void readEntities(const pugi::xml_node& doctype) {
        std::string s = doctype.value();
        size_t at = start(doctype);
        size_t i = 0;
        while ((i = s.find("<!ENTITY", i)) != std::string::npos) {
            i += 8;
            while (i < s.size() && isSpace(s[i])) ++i;
            if (i < s.size() && s[i] == '%') throw Failed{at, "a parameter entity in the DOCTYPE is not handled"};
            size_t b = i;
            while (i < s.size() && !isSpace(s[i]) && s[i] != '"' && s[i] != '\'' && s[i] != '>') ++i;
            std::string name = s.substr(b, i - b);
            while (i < s.size() && isSpace(s[i])) ++i;
            if (i >= s.size() || (s[i] != '"' && s[i] != '\''))
                throw Failed{at, "entity \"" + name + "\" comes from outside the file (SYSTEM or PUBLIC): not read"};
            char q = s[i++];
            size_t e = s.find(q, i);
            if (e == std::string::npos) throw Failed{at, "entity \"" + name + "\" has no closing quote"};
            std::string value = s.substr(i, e - i);
            i = e + 1;
            if (value.find('&') != std::string::npos || value.find('%') != std::string::npos)
                throw Failed{at, "entity \"" + name +
                                     "\" refers to other entities; nested entities are not expanded (an entity "
                                     "bomb grows that way)"};
            if (value.size() > limits_.maxEntityLength)
                throw Failed{at, "entity \"" + name + "\" is " + std::to_string(value.size()) +
                                     " bytes long, more than " + std::to_string(limits_.maxEntityLength)};
            if (entities_.size() >= limits_.maxEntities)
                throw Failed{at, "more than " + std::to_string(limits_.maxEntities) + " entities declared"};
            entities_.emplace(name, value);
        }
    }

    // An attribute's value with the declared entities expanded; an entity nobody declared is a mistake.
    std::string attr(const pugi::xml_node& n, const char* name) {
        const char* v = n.attribute(name).value();
        if (std::strchr(v, '&') == nullptr) return v;
        std::string s = v, out;
        for (size_t i = 0; i < s.size();) {
            if (s[i] != '&') {
                out += s[i++];
                continue;
            }
            size_t e = s.find(';', i);
            std::string ent = e == std::string::npos ? s.substr(i) : s.substr(i + 1, e - i - 1);
            auto it = entities_.find(ent);
            if (e == std::string::npos || it == entities_.end())
                fail(n, std::string("attribute ") + name + " uses the entity \"&" + ent + ";\", which is not declared");
            out += it->second;
            i = e + 1;
        }
        return out;
    }
    bool has(const pugi::xml_node& n, const char* name) { return static_cast<bool>(n.attribute(name)); }

    // Every element once, without recursion (nesting may be as deep as the file is long): the ids, the
    // number of elements and the depth.
    void scan(const pugi::xml_node& root) {
        size_t count = 0;
        int depth = 0;
        pugi::xml_node n = root;
        while (n) {
            if (n.type() == pugi::node_element) {
                if (++count > limits_.maxElements)
                    fail(n, "more than " + std::to_string(limits_.maxElements) + " elements");
                if (depth >= limits_.maxDepth)
                    fail(n, "elements nested more than " + std::to_string(limits_.maxDepth) + " deep");
                if (has(n, "id")) ids_.emplace(attr(n, "id"), n);
                if (n.first_child()) {
                    n = n.first_child();
                    ++depth;
                    continue;
                }
            }
            while (n && !n.next_sibling() && n != root) {
                n = n.parent();
                --depth;
            }
            if (!n || n == root) break;
            n = n.next_sibling();
        }
    }

    // ---- style ----
    // `<style>` sheets: rules whose selectors are simple classes (".st0, .st1 { fill: none }"), as Illustrator
    // writes them; other selectors are ignored.
    void readStyleSheets(const pugi::xml_node& root) {
        for (const pugi::xpath_node& x : root.select_nodes("//*[local-name()='style']")) {
            std::string css;
            for (pugi::xml_node c = x.node().first_child(); c; c = c.next_sibling()) css += c.value();
            size_t i = 0;
            while (i < css.size()) {
                size_t open = css.find('{', i);
                if (open == std::string::npos) break;
                size_t close = css.find('}', open);
                if (close == std::string::npos) break;
                std::string selectors = css.substr(i, open - i);
                // Comments and @-rules: drop what comes before the last comment end / skip the block.
                size_t cend = selectors.rfind("*/");
                if (cend != std::string::npos) selectors = selectors.substr(cend + 2);
                std::string body = css.substr(open + 1, close - open - 1);
                i = close + 1;
                if (trim(selectors).rfind("@", 0) == 0) {
                    if (body.find('{') != std::string::npos) {  // a nested block: skip to its end
                        size_t end = css.find('}', i);
                        i = end == std::string::npos ? css.size() : end + 1;
                    }
                    continue;
                }
                std::stringstream ss(selectors);
                std::string sel;
                while (std::getline(ss, sel, ',')) {
                    sel = trim(sel);
                    if (sel.size() > 1 && sel[0] == '.' &&
                        sel.find_first_of(" .#:[>+~*", 1) == std::string::npos)
                        classes_[sel.substr(1)] += ";" + body;
                }
            }
        }
    }

    // The properties the reader looks at; others an element sets (fill-opacity, font-family, ...) are not kept.
    static constexpr const char* kProperties[] = {"fill",      "stroke",     "stroke-width", "fill-rule", "clip-rule",
                                                  "display",   "visibility", "clip-path",    "font-size", "text-anchor"};

    static std::string_view trimmed(std::string_view s) {
        size_t b = 0, e = s.size();
        while (b < e && isSpace(s[b])) ++b;
        while (e > b && isSpace(s[e - 1])) --e;
        return s.substr(b, e - b);
    }

    static void declarations(std::string_view text, Props& p) {
        size_t i = 0;
        while (i <= text.size()) {
            size_t e = text.find(';', i);
            if (e == std::string::npos) e = text.size();
            std::string_view decl = text.substr(i, e - i);
            i = e + 1;
            size_t colon = decl.find(':');
            if (colon == std::string::npos) continue;
            std::string_view k = trimmed(decl.substr(0, colon));
            if (std::none_of(std::begin(kProperties), std::end(kProperties), [&](const char* q) { return k == q; }))
                continue;
            std::string_view v = trimmed(decl.substr(colon + 1));
            size_t imp = v.find("!important");
            if (imp != std::string::npos) v = trimmed(v.substr(0, imp));
            p[std::string(k)] = std::string(v);
        }
    }

    // The properties an element sets: presentation attributes, then class rules, then its style attribute.
    Props props(const pugi::xml_node& n) {
        Props p;
        for (const char* k : kProperties)
            if (has(n, k)) p[k] = trim(attr(n, k));
        if (has(n, "class")) {
            std::stringstream ss(attr(n, "class"));
            std::string c;
            while (ss >> c) {
                auto it = classes_.find(c);
                if (it != classes_.end()) declarations(it->second, p);
            }
        }
        if (has(n, "style")) declarations(attr(n, "style"), p);
        return p;
    }

    // ---- numbers, lengths, transforms ----
    bool number(const char*& s, const char* end, double* v) {
        while (s < end && (isSpace(*s) || *s == ',')) ++s;
        if (s >= end) return false;
        const char* b = s;
        if (*b == '+') ++b;  // from_chars takes no plus sign
        auto r = std::from_chars(b, end, *v);
        if (r.ec != std::errc()) return false;
        s = r.ptr;
        return true;
    }

    double finite(const pugi::xml_node& n, double v, const char* what) {
        if (!std::isfinite(v) || std::fabs(v) > limits_.maxCoordinate) {
            std::ostringstream o;
            o << what << " is " << v << ", beyond the +-" << limits_.maxCoordinate << " a drawing may use";
            fail(n, o.str());
        }
        return v;
    }

    // A length in user units: a number with px, pt, pc, mm, cm, in, em or ex (or none).
    double length(const pugi::xml_node& n, const std::string& text, const char* what, double fontSize,
                  double ifEmpty = 0) {
        std::string t = trim(text);
        if (t.empty()) return ifEmpty;
        const char* s = t.c_str();
        const char* end = s + t.size();
        double v;
        if (!number(s, end, &v))
            fail(n, std::string(what) + " \"" + shortText(t) + "\" is not a number");
        std::string unit(s, end);
        double scale = 1;
        if (unit.empty() || unit == "px") scale = 1;
        else if (unit == "pt") scale = 96.0 / 72;
        else if (unit == "pc") scale = 16;
        else if (unit == "mm") scale = 96 / 25.4;
        else if (unit == "cm") scale = 96 / 2.54;
        else if (unit == "in") scale = 96;
        else if (unit == "em") scale = fontSize;
        else if (unit == "ex") scale = fontSize / 2;
        else if (unit == "%")
            fail(n, std::string(what) + " \"" + t + "\": lengths in percent are not handled");
        else
            fail(n, std::string(what) + " \"" + shortText(t) + "\" has an unknown unit");
        return finite(n, v * scale, what);
    }

    double lengthAttr(const pugi::xml_node& n, const char* name, const Context& c, double ifMissing = 0) {
        if (!has(n, name)) return ifMissing;
        return length(n, attr(n, name), name, c.style.fontSize, ifMissing);
    }

    // "translate(10) rotate(45 5 5) matrix(...)": the element's user space into its parent's (lib2geom's order:
    // point * transform).
    Geom::Affine transform(const pugi::xml_node& n) {
        Geom::Affine t = Geom::identity();
        if (!has(n, "transform")) return t;
        std::string text = attr(n, "transform");
        const char* s = text.c_str();
        const char* end = s + text.size();
        auto bad = [&](const std::string& why) {
            fail(n, "transform \"" + shortText(text) + "\": " + why);
        };
        for (;;) {
            while (s < end && (isSpace(*s) || *s == ',')) ++s;
            if (s >= end) break;
            const char* b = s;
            while (s < end && std::isalpha(static_cast<unsigned char>(*s))) ++s;
            std::string op(b, s);
            while (s < end && isSpace(*s)) ++s;
            if (op.empty() || s >= end || *s != '(') bad("not a list of transforms");
            ++s;
            double a[6];
            int k = 0;
            for (;;) {
                while (s < end && (isSpace(*s) || *s == ',')) ++s;
                if (s < end && *s == ')') {
                    ++s;
                    break;
                }
                if (k == 6 || !number(s, end, &a[k])) bad("not a list of transforms");
                finite(n, a[k], "a transform's number");
                ++k;
            }
            Geom::Affine m;
            if (op == "matrix" && k == 6) m = Geom::Affine(a[0], a[1], a[2], a[3], a[4], a[5]);
            else if (op == "translate" && (k == 1 || k == 2)) m = Geom::Translate(a[0], k == 2 ? a[1] : 0);
            else if (op == "scale" && (k == 1 || k == 2)) m = Geom::Scale(a[0], k == 2 ? a[1] : a[0]);
            else if (op == "rotate" && (k == 1 || k == 3)) {
                Geom::Affine r = Geom::Rotate(Geom::rad_from_deg(a[0]));
                m = k == 3 ? Geom::Affine(Geom::Translate(-a[1], -a[2])) * r * Geom::Translate(a[1], a[2]) : r;
            } else if (op == "skewX" && k == 1) m = Geom::Affine(1, 0, std::tan(Geom::rad_from_deg(a[0])), 1, 0, 0);
            else if (op == "skewY" && k == 1) m = Geom::Affine(1, std::tan(Geom::rad_from_deg(a[0])), 0, 1, 0, 0);
            else bad(op + " with " + std::to_string(k) + " numbers is not a transform");
            t = m * t;  // later ones apply first
        }
        return t;
    }

    // ---- geometry ----
    // A paint server that is not in the drawing paints with the fallback after it, or not at all (as renderers do).
    bool paint(const std::string& v, bool inherited) const {
        if (v == "inherit") return inherited;
        std::string t = trim(v);
        if (t.rfind("url(", 0) == 0) {
            size_t close = t.find(')');
            if (close == std::string::npos) return true;
            std::string ref = trim(t.substr(4, close - 4));
            if (ref.size() > 1 && (ref[0] == '"' || ref[0] == '\'') && ref.back() == ref[0]) ref = ref.substr(1, ref.size() - 2);
            if (!ref.empty() && ref[0] == '#' && ids_.count(ref.substr(1))) return true;
            std::string fallback = trim(t.substr(close + 1));
            return !fallback.empty() && fallback != "none";
        }
        return t != "none";
    }

    // The context inside element n.
    Context enter(const pugi::xml_node& n, const Context& parent) {
        Context c = parent;
        Props p = props(n);
        auto get = [&](const char* k) -> const std::string* {
            auto it = p.find(k);
            return it == p.end() || it->second == "inherit" ? nullptr : &it->second;
        };
        if (auto v = get("fill")) c.style.fill = paint(*v, parent.style.fill);
        if (auto v = get("stroke")) c.style.stroke = paint(*v, parent.style.stroke);
        if (auto v = get("fill-rule")) c.style.evenOdd = *v == "evenodd";
        if (auto v = get("clip-rule")) c.style.clipEvenOdd = *v == "evenodd";
        if (auto v = get("visibility")) c.style.visible = *v == "visible";
        if (auto v = get("font-size")) {
            if (*v == "medium") c.style.fontSize = 16;
            else if (!v->empty() && v->back() == '%')
                c.style.fontSize = parent.style.fontSize * length(n, v->substr(0, v->size() - 1), "font-size", 1) / 100;
            else if (std::isdigit(static_cast<unsigned char>((*v)[0])) || (*v)[0] == '.')
                c.style.fontSize = length(n, *v, "font-size", parent.style.fontSize);
        }
        if (auto v = get("text-anchor")) c.style.anchor = *v == "middle" ? 1 : *v == "end" ? 2 : 0;
        if (auto v = get("stroke-width")) {
            if (!v->empty() && v->back() == '%')
                fail(n, "stroke-width \"" + *v + "\": lengths in percent are not handled");
            c.style.strokeWidth = length(n, *v, "stroke-width", c.style.fontSize, 1);
        }
        c.displayNone = p.count("display") > 0 && p["display"] == "none";
        c.ctm = transform(n) * parent.ctm;
        auto clip = p.find("clip-path");
        if (clip != p.end() && clip->second != "none" && clip->second != "inherit")
            c.clips.push_back(clipPath(n, clip->second, c));
        return c;
    }

    // The element an "#id" or "url(#id)" reference names.
    pugi::xml_node target(const pugi::xml_node& n, const std::string& ref, const char* what) {
        std::string r = trim(ref);
        if (r.rfind("url(", 0) == 0 && r.back() == ')') r = trim(r.substr(4, r.size() - 5));
        if (r.size() > 1 && (r[0] == '"' || r[0] == '\'') && r.back() == r[0]) r = r.substr(1, r.size() - 2);
        if (r.empty() || r[0] != '#')
            fail(n, std::string(what) + " \"" + shortText(ref) + "\" refers outside the drawing (not read)");
        auto it = ids_.find(r.substr(1));
        if (it == ids_.end())
            fail(n, std::string(what) + " refers to \"" + r + "\", which is not in the drawing");
        return it->second;
    }

    std::shared_ptr<const Clip> clipPath(const pugi::xml_node& n, const std::string& ref, const Context& c) {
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

    void checkPath(const pugi::xml_node& n, const Geom::PathVector& pv, const char* what) {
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

    Geom::PathVector pathData(const pugi::xml_node& n, const std::string& d) {
        Geom::PathVector pv;
        try {
            pv = Geom::parse_svg_path(d.c_str());
        } catch (const std::exception&) {
            // lib2geom keeps what it read before the fault; SVG draws up to the fault too, but a file with a
            // fault in its path data is refused here, by the element's line.
            fail(n, "path data \"" + shortText(d) + "\" is not valid (bad number or command)");
        }
        checkPath(n, pv, "a coordinate in the path data");
        return withoutArcs(pv);
    }

    // Elliptical arcs as cubic Béziers (within 0.01 of the arc): lib2geom 1.2's winding number of an arc is
    // wrong for some points outside it (a rounded corner's corner point counted inside).
    static Geom::PathVector withoutArcs(const Geom::PathVector& pv) {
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

    // The outline of a basic shape in its user space, as SVG defines it by path data ("M x+rx y H x+w-rx A rx ry 0
    // 0 1 x+w y+ry V ..." for a rounded rect), built as lib2geom builds that path data: the same points, curves and
    // closing, an arc whose ends coincide left out. Empty when it has none. Every point is checked before a curve
    // is made of it: x + width may overflow where the lengths themselves are in the limits. The lengths and the
    // polygon's numbers are checked as they are read.
    Geom::PathVector shapePath(const pugi::xml_node& n, const std::string& kind, const Context& c) {
        auto L = [&](const char* k, double dflt = 0) { return lengthAttr(n, k, c, dflt); };
        if (kind == "path") return pathData(n, attr(n, "d"));
        std::string what = "a coordinate of the " + kind;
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
            if (w <= 0 || h <= 0) return {};
            bool hasRx = has(n, "rx") && attr(n, "rx") != "auto", hasRy = has(n, "ry") && attr(n, "ry") != "auto";
            double rx = hasRx ? L("rx") : 0, ry = hasRy ? L("ry") : 0;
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
                bool hx = has(n, "rx") && attr(n, "rx") != "auto", hy = has(n, "ry") && attr(n, "ry") != "auto";
                rx = hx ? L("rx") : 0, ry = hy ? L("ry") : 0;
                if (!hx) rx = ry;
                if (!hy) ry = rx;
            }
            if (rx <= 0 || ry <= 0) return {};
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
            const char* s = pts.c_str();
            const char* end = s + pts.size();
            std::vector<double> v;
            double x;
            while (number(s, end, &x)) v.push_back(finite(n, x, "a point of the polygon"));
            while (s < end && (isSpace(*s) || *s == ',')) ++s;
            if (s != end) fail(n, "points \"" + shortText(pts) + "\" holds something that is not a number");
            if (v.size() % 2) fail(n, "points holds an odd number of coordinates");
            if (v.size() < 4) return {};
            path.start(Geom::Point(v[0], v[1]));
            for (size_t i = 2; i < v.size(); i += 2) path.appendNew<Geom::LineSegment>(Geom::Point(v[i], v[i + 1]));
            if (kind == "polygon") path.close(true);
        } else {
            return {};
        }
        Geom::PathVector pv(path);
        // Line segments only: their points were checked as they were read, and there is no arc to replace.
        if (!hasArcs) return pv;
        checkPath(n, pv, what.c_str());
        return withoutArcs(pv);
    }

    // Text: a box per line, from the anchor point, font-size high (0.8 of it above the baseline) and 0.6 em wide per
    // character: an estimate, not the font's metrics. A tspan with its own x or y starts a line.
    Geom::PathVector textBox(const pugi::xml_node& n, const Context& c) {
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

    void addPiece(const pugi::xml_node& n, Geom::PathVector path, const Context& c, bool fill, bool stroke,
                  std::vector<Piece>* out) {
        if (path.empty() || (!fill && !stroke) || !c.style.visible) return;
        if (++instances_ > limits_.maxInstances)
            fail(n, "more than " + std::to_string(limits_.maxInstances) +
                        " painted shapes (counting each repetition by <use>)");
        if (!invertible(c.ctm)) return;  // flattened to nothing
        Piece p;
        p.path = std::move(path);
        p.toDocument = c.ctm;
        p.fromDocument = c.ctm.inverse();
        p.fill = fill;
        p.evenOdd = c.style.evenOdd;
        p.stroke = stroke;
        p.halfWidth = c.style.strokeWidth / 2;
        p.clips = c.clips;
        Geom::OptRect local = p.path.boundsExact();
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
    void leaf(const pugi::xml_node& n, const Context& parent, std::vector<Piece>* out, bool clipping) {
        entered(n, enter(n, parent), out, clipping);
    }

    // The same for an element already entered.
    void entered(const pugi::xml_node& n, Context c, std::vector<Piece>* out, bool clipping) {
        std::string kind = svgName(n);
        if (c.displayNone) return;
        if (clipping) {
            c.style.evenOdd = c.style.clipEvenOdd;
            c.style.visible = true;
        }
        bool fill = clipping || c.style.fill, stroke = !clipping && c.style.stroke && c.style.strokeWidth > 0;
        if (kind == "use") {
            use(n, c, out, clipping);
        } else if (kind == "text") {
            addPiece(n, textBox(n, c), c, fill || stroke, false, out);
        } else if (kind == "image") {
            double w = lengthAttr(n, "width", c), h = lengthAttr(n, "height", c);
            if (w > 0 && h > 0) {
                double x = lengthAttr(n, "x", c), y = lengthAttr(n, "y", c);
                addPiece(n, Geom::PathVector(Geom::Path(Geom::Rect(x, y, x + w, y + h))), c, true, false, out);
            }
        } else {
            addPiece(n, shapePath(n, kind, c), c, fill && kind != "line", stroke, out);
        }
    }

    // The use's reference: xlink:href, href, or the xlink namespace under another prefix (xl:href).
    std::string reference(const pugi::xml_node& n) {
        if (has(n, "xlink:href")) return attr(n, "xlink:href");
        if (has(n, "href")) return attr(n, "href");
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const char* colon = std::strchr(a.name(), ':');
            if (colon && std::strcmp(colon, ":href") == 0) return attr(n, a.name());
        }
        return std::string();
    }

    // A use paints what it refers to, moved by its x and y, inheriting from the use.
    void use(const pugi::xml_node& n, const Context& c, std::vector<Piece>* out, bool clipping) {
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
    void symbolViewport(const pugi::xml_node& use, const pugi::xml_node& symbol, Context* c) {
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
    void paintSubtree(const pugi::xml_node& t, const Context& c, std::vector<Piece>* out, bool clipping) {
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

    // ---- the tree ----
    bool isLayer(const pugi::xml_node& n) { return svgName(n) == "g" && attr(n, "inkscape:groupmode") == "layer"; }

    uint32_t flags(const pugi::xml_node& n, const Context& c) {
        uint32_t f = 0;
        if (attr(n, "sodipodi:insensitive") == "true") f |= kAttrLocked;
        if (c.displayNone) f |= kAttrHidden;
        return f;
    }

    // An object's name: its id. Without one (or with an id an earlier element took), the element's name and a
    // digest of its attributes ("rect#3f9a2c"): the same in every reading, and unchanged by moving the element
    // or by its lock, so a drawing saved after an edit reads back with the same names. Identical elements get
    // a ' each after the first.
    std::string name(const pugi::xml_node& n) {
        std::string id = has(n, "id") ? attr(n, "id") : std::string();
        if (!id.empty() && used_.insert(id).second) return id;
        uint32_t h = 2166136261u;  // FNV-1a
        auto mix = [&h](const char* s) {
            for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
            h = (h ^ 0xff) * 16777619u;
        };
        mix(n.name());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            if (std::strcmp(a.name(), "sodipodi:insensitive") == 0) continue;
            mix(a.name());
            mix(a.value());
        }
        char digest[8];
        std::snprintf(digest, sizeof digest, "%06x", h & 0xffffff);
        std::string made = (id.empty() ? svgName(n) : id) + "#" + digest;
        while (ids_.count(made) || !used_.insert(made).second) made += "'";
        return made;
    }

    void object(const pugi::xml_node& n, int layer, int parent, const Context& pc) {
        std::string kind = svgName(n);
        Document& doc = d_.doc;
        if (isGroupKind(kind)) {
            Context c = enter(n, pc);
            // A layer inside a layer is a group: the host's layers do not nest.
            int g = doc.addGroup(layer, parent, name(n));
            doc.art(g).attrs = flags(n, c);
            d_.art.push_back({start(n)});
            children(n, layer, g, c);
        } else if (isLeafKind(kind)) {
            std::vector<Piece> pieces;
            Context c = enter(n, pc);
            Context shown = c;  // a hidden object keeps its area, for when it is shown
            shown.displayNone = false;
            entered(n, shown, &pieces, false);
            std::shared_ptr<PaintedArea> area;
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            if (!pieces.empty()) {
                area = std::make_shared<PaintedArea>(std::move(pieces));
                const Geom::Rect& b = *area->bounds();
                x1 = b.left(), y1 = b.top(), x2 = b.right(), y2 = b.bottom();
            }
            int a = doc.addOutline(layer, parent, name(n), area, x1, y1, x2, y2);
            doc.art(a).attrs = flags(n, c);
            d_.art.push_back({start(n)});
        }
    }

    void children(const pugi::xml_node& n, int layer, int parent, const Context& c) {
        for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling())
            if (k.type() == pugi::node_element) object(k, layer, parent, c);
    }

    // An element's viewBox attribute: four finite numbers, or the file is refused.
    ViewBox viewBoxOf(const pugi::xml_node& n) {
        std::string t = attr(n, "viewBox");
        const char* s = t.c_str();
        const char* end = s + t.size();
        double v[4];
        for (double& x : v)
            if (!number(s, end, &x)) fail(n, "viewBox \"" + shortText(t) + "\" is not four numbers");
        return {true, finite(n, v[0], "viewBox x"), finite(n, v[1], "viewBox y"), finite(n, v[2], "viewBox width"),
                finite(n, v[3], "viewBox height")};
    }

    void readViewBox(const pugi::xml_node& root) {
        if (has(root, "viewBox")) d_.viewBox = viewBoxOf(root);
    }

    // An attribute value with the declared entities expanded where they are known, for namespace look-ups (which
    // never refuse a file).
    Expand expander() {
        return [this](const char* v) {
            std::string s = v;
            if (s.find('&') == std::string::npos) return s;
            std::string out;
            for (size_t i = 0; i < s.size();) {
                size_t e = s[i] == '&' ? s.find(';', i) : std::string::npos;
                auto it = e == std::string::npos ? entities_.end() : entities_.find(s.substr(i + 1, e - i - 1));
                if (it == entities_.end()) {
                    out += s[i++];
                    continue;
                }
                out += it->second;
                i = e + 1;
            }
            return out;
        };
    }

    bool isAnyLayer(const pugi::xml_node& n) {
        return isLayer(n) || isApplicationLayer(n, svgName(n), expander());
    }

    // The elements at layer level, each with the context it is read in: the root's children, except that a
    // switch the drawing application wrote around layers stands for its art, and the art's wrapper `g` (not a
    // layer itself) for its children. The switch's other children are not drawn (its private data fails the
    // switch's test), and neither the switch nor the wrapper is an object.
    std::vector<std::pair<pugi::xml_node, Context>> layerLevel(const pugi::xml_node& root, const Context& c) {
        std::vector<std::pair<pugi::xml_node, Context>> out;
        for (pugi::xml_node k = root.first_child(); k; k = k.next_sibling()) {
            if (k.type() != pugi::node_element) continue;
            pugi::xml_node art = svgName(k) == "switch" ? applicationArt(k, expander()) : pugi::xml_node();
            bool wrapper = art && svgName(art) == "g" && !isAnyLayer(art);
            bool holdsLayers = art && isAnyLayer(art);
            if (wrapper)
                for (pugi::xml_node m = art.first_child(); m && !holdsLayers; m = m.next_sibling())
                    holdsLayers = m.type() == pugi::node_element && isAnyLayer(m);
            if (!holdsLayers) {
                out.push_back({k, c});
                continue;
            }
            Context sc = enter(k, c);
            if (!wrapper) {
                out.push_back({art, sc});
                continue;
            }
            Context wc = enter(art, sc);
            for (pugi::xml_node m = art.first_child(); m; m = m.next_sibling())
                if (m.type() == pugi::node_element) out.push_back({m, wc});
        }
        return out;
    }

    // Layers: the root's `g inkscape:groupmode="layer"` elements, and the drawing application's `g i:layer="yes"`
    // (layerLevel), named by their label (the application's by its id decoded, applicationLayerName). A drawing
    // without one is a single layer "Layer 1". In a drawing with layers, the objects at layer level between two
    // layers (or before the first, after the last) make a layer of their own, "(root)" ("(root 2)", ...), so that
    // their paint order stays what the file says.
    void readRoot(const pugi::xml_node& root) {
        Document& doc = d_.doc;
        Context c = enter(root, Context());
        c.displayNone = false;
        std::vector<std::pair<pugi::xml_node, Context>> level = layerLevel(root, c);
        bool layered = false;
        for (const auto& e : level) layered = layered || isAnyLayer(e.first);
        if (!layered) {
            doc.addLayer("Layer 1");
            d_.layer.push_back({});
            children(root, 0, -1, c);
            return;
        }
        int run = -1, runs = 0;
        for (const auto& [k, kc] : level) {
            if (isAnyLayer(k)) {
                Context lc = enter(k, kc);
                bool inkscape = isLayer(k);
                std::string label = inkscape ? attr(k, "inkscape:label") : std::string();
                if (label.empty() && !inkscape && !attr(k, "id").empty()) label = applicationLayerName(attr(k, "id"));
                if (label.empty()) label = attr(k, "id");
                if (label.empty()) label = "Layer " + std::to_string(doc.layers().size() + 1);
                int l = doc.addLayer(label);
                doc.layer(l).id = attr(k, "id");
                doc.layer(l).editable = attr(k, "sodipodi:insensitive") != "true";
                doc.layer(l).visible = !lc.displayNone;
                d_.layer.push_back({start(k)});
                children(k, l, -1, lc);
                run = -1;
                continue;
            }
            std::string kind = svgName(k);
            if (!isLeafKind(kind) && !isGroupKind(kind)) continue;
            if (run < 0) {
                ++runs;
                run = doc.addLayer(runs == 1 ? "(root)" : "(root " + std::to_string(runs) + ")");
                d_.layer.push_back({});
            }
            object(k, run, -1, kc);
        }
        // Where two layers share a name, each is known by its id; one whose id does not tell it apart (none, the
        // name of another layer, the id of an earlier one) by its place instead: "(layer 3)".
        std::set<std::string> taken;
        for (const Layer& ly : doc.layers()) taken.insert(ly.name);
        for (size_t l = 0; l < doc.layers().size(); ++l) {
            Layer& ly = doc.layer(static_cast<int>(l));
            if (doc.layersNamed(ly.name) < 2) continue;
            if (ly.id.empty() || taken.count(ly.id)) ly.id = "(layer " + std::to_string(l + 1) + ")";
            taken.insert(ly.id);
        }
    }

    Drawing::Impl& d_;
    Limits limits_;
    pugi::xml_document xml_;
    std::unordered_map<std::string, std::string> entities_;
    std::unordered_map<std::string, pugi::xml_node> ids_;
    std::unordered_map<std::string, std::string> classes_;
    std::set<std::string> used_;
    std::vector<pugi::xml_node> using_;
    std::vector<pugi::xml_node> clipping_;  // clip paths being built
    size_t instances_ = 0;
};

}  // namespace

struct Reader {
    static std::unique_ptr<Drawing> read(std::string bytes, const std::string& name, Error* error,
                                         const Limits& limits) {
        std::unique_ptr<Drawing> d(new Drawing);
        d->impl_->file = name;
        d->impl_->bytes = std::move(bytes);
        try {
            TreeReader r(*d->impl_, limits);
            r.read();
        } catch (const Failed& f) {
            error->file = name;
            error->line = f.offset == std::string::npos ? 0 : d->impl_->lineOf(f.offset);
            error->what = f.what;
            return nullptr;
        } catch (const std::bad_alloc&) {
            *error = {name, 0, "not enough memory to read it"};
            return nullptr;
        } catch (const std::exception& e) {  // lib2geom's own exceptions (Geom::Exception) among them
            *error = {name, 0, std::string("the geometry library failed on it: ") + e.what()};
            return nullptr;
        }
        return d;
    }
};

std::unique_ptr<Drawing> Drawing::parse(std::string bytes, const std::string& name, Error* error,
                                        const Limits& limits) {
    return svg::Reader::read(std::move(bytes), name, error, limits);
}

std::unique_ptr<Drawing> Drawing::open(const std::string& path, Error* error, const Limits& limits) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = {path, 0, "cannot read the file: not a regular file"};
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *error = {path, 0, std::string("cannot read the file: ") + std::strerror(errno)};
        return nullptr;
    }
    std::streamoff size = in.tellg();
    if (size < 0) {
        *error = {path, 0, "cannot read the file"};
        return nullptr;
    }
    if (static_cast<uint64_t>(size) > limits.maxBytes) {
        *error = {path, 0, std::to_string(size) + " bytes, more than the " + std::to_string(limits.maxBytes >> 20) +
                               " MB a drawing may have"};
        return nullptr;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(&bytes[0], size)) {
        *error = {path, 0, "cannot read the file"};
        return nullptr;
    }
    return parse(std::move(bytes), path, error, limits);
}

}  // namespace svg
}  // namespace host

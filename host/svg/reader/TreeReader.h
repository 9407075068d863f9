// The SVG reader's own: one TreeReader reads a file into a Drawing::Impl, its work shared by SVG concern among
// the files of this folder (Reader.cpp beside it is the entry and reads the tree of layers and objects):
//   Xml.cpp        the DOCTYPE's entities, attribute values, references by id
//   Style.cpp      style sheets, the cascade of properties, paint (Selectors.cpp: CSS selectors)
//   Units.cpp      numbers, lengths, transforms, viewBox
//   Shapes.cpp     path data, basic shapes, text, the painted pieces of a leaf
//   Use.cpp        viewports (use of a symbol or an svg, nested svg); painting a referenced subtree
//   Switch.cpp     conditional processing and switch
//   ClipPaths.cpp  clip paths
#pragma once

#include <2geom/elliptical-arc.h>
#include <2geom/path-sink.h>
#include <2geom/sbasis-to-bezier.h>
#include <2geom/svg-path-parser.h>
#include <2geom/transforms.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "svg/Internal.h"
#include "svg/reader/Application.h"
#include "svg/reader/Selectors.h"

namespace host {
namespace svg {
namespace reader {

// A reading failure at an offset of the file (npos: the file as a whole).
struct Failed {
    size_t offset;
    std::string what;
};

inline bool invertible(const Geom::Affine& m) {
    double det = m.det();
    return det != 0 && std::isfinite(det) && std::isfinite(1 / det);
}

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

inline std::string shortText(const std::string& s) { return s.size() > 40 ? s.substr(0, 37) + "..." : s; }

const char* const kSvgNs = "http://www.w3.org/2000/svg";
const char* const kInkscapeNs = "http://www.inkscape.org/namespaces/inkscape";
// Sodipodi's namespace, and the one Inkscape 0.40 and 0.41 wrote for it (which Inkscape reads as sodipodi's).
const char* const kSodipodiNs = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";
const char* const kOldSodipodiNs = "http://inkscape.sourceforge.net/DTD/sodipodi-0.dtd";

// The namespaces in effect at an element: prefix ("" for the default) to URI.
typedef std::map<std::string, std::string> Scope;

inline bool isLeafKind(const std::string& k) {
    static const std::set<std::string> kinds = {"path",     "rect",    "circle", "ellipse", "line",
                                                "polyline", "polygon", "text",   "image",   "use"};
    return kinds.count(k) > 0;
}
inline bool isGroupKind(const std::string& k) { return k == "g" || k == "a" || k == "switch"; }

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
    double viewportWidth = 100, viewportHeight = 100;  // the nearest viewport's size, in user units
};

typedef std::map<std::string, std::string> Props;

class TreeReader {
public:
    TreeReader(Drawing::Impl& impl, const Limits& limits) : d_(impl), limits_(limits) {}

    void read();

private:
    // Offset of an element's '<'.
    static size_t start(const pugi::xml_node& n) {
        ptrdiff_t o = n.offset_debug();
        return o > 0 ? static_cast<size_t>(o - 1) : 0;
    }
    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) { throw Failed{start(n), what}; }
    bool has(const pugi::xml_node& n, const char* name) { return static_cast<bool>(n.attribute(name)); }
    // A part of element n left out as renderers leave it out (Drawing::skipped); each element and text once.
    void skip(const pugi::xml_node& n, const std::string& what) {
        Error e{d_.file, d_.lineOf(start(n)), what};
        for (const Error& s : d_.skipped)
            if (s.line == e.line && s.what == e.what) return;
        d_.skipped.push_back(e);
    }

    // ---- the tree (Reader.cpp) ----
    void scan(const pugi::xml_node& root);
    bool isLayer(const pugi::xml_node& n) { return svgName(n) == "g" && nsAttr(n, "inkscape", "groupmode") == "layer"; }
    uint32_t flags(const pugi::xml_node& n, const Context& c);
    std::string name(const pugi::xml_node& n);
    void object(const pugi::xml_node& n, int layer, int parent, const Context& pc);
    void children(const pugi::xml_node& n, int layer, int parent, const Context& c);
    void readViewBox(const pugi::xml_node& root);
    void readRoot(const pugi::xml_node& root);
    // The drawing application's layers (Application.h) among the layers.
    Expand expander();
    bool isAnyLayer(const pugi::xml_node& n);
    std::vector<std::pair<pugi::xml_node, Context>> layerLevel(const pugi::xml_node& root, const Context& c);

    // ---- entities, attributes, references (Xml.cpp) ----
    void readEntities(const pugi::xml_node& doctype);
    void declare(const pugi::xml_node& n, const std::shared_ptr<const Scope>& parent);
    // An element's SVG name ("rect"), by its namespace: empty for an element of another namespace.
    const std::string& svgName(const pugi::xml_node& n) const;
    // The value of the attribute `local` in the inkscape or sodipodi namespace (`which`), under any prefix.
    std::string nsAttr(const pugi::xml_node& n, const char* which, const char* local);
    // The lock: sodipodi:insensitive="true" by that name, as the writer writes and changes it (whatever the
    // prefix is bound to), so that a lock saved reads back.
    bool locked(const pugi::xml_node& n) { return attr(n, "sodipodi:insensitive") == "true"; }
    void markupEntities(const pugi::xml_node& text);
    std::string attr(const pugi::xml_node& n, const char* name);
    // The element an "#id" or "url(#id)" reference names; null (and skipped) when it is not in the drawing.
    pugi::xml_node target(const pugi::xml_node& n, const std::string& ref, const char* what);

    // ---- style (Style.cpp) ----
    void readStyleSheets(const pugi::xml_node& root);
    static std::string_view trimmed(std::string_view s);
    // The declarations of `text` into p: all, or (which 0, 1) only those without or with !important.
    static void declarations(std::string_view text, Props& p, int which = -1);
    Props props(const pugi::xml_node& n);
    bool paint(const std::string& v, bool inherited) const;
    Context inherit(const pugi::xml_node& n, const Context& parent, Props& p);
    Context enter(const pugi::xml_node& n, const Context& parent, bool ownTransform = true);

    // ---- numbers, lengths, transforms (Units.cpp) ----
    bool number(const char*& s, const char* end, double* v);
    double finite(const pugi::xml_node& n, double v, const char* what);
    double length(const pugi::xml_node& n, const std::string& text, const char* what, double fontSize,
                  double ifEmpty = 0, double percentOf = std::nan(""));
    static double percentBasis(const char* name, const Context& c);
    double lengthAttr(const pugi::xml_node& n, const char* name, const Context& c, double ifMissing = 0);
    Geom::Affine transform(const pugi::xml_node& n);
    Geom::Affine transform(const pugi::xml_node& n, const std::string& text);
    static std::string cssTransform(const std::string& v);
    ViewBox viewBoxOf(const pugi::xml_node& n);

    // ---- geometry (Shapes.cpp) ----
    void checkPath(const pugi::xml_node& n, const Geom::PathVector& pv, const char* what);
    std::shared_ptr<ShapeOutline> pathData(const pugi::xml_node& n, const std::string& d);
    std::shared_ptr<ShapeOutline> shapePath(const pugi::xml_node& n, const std::string& kind, const Context& c);
    Geom::PathVector textBox(const pugi::xml_node& n, const Context& c);
    void addPiece(const pugi::xml_node& n, std::shared_ptr<const ShapeOutline> shape, const Context& c, bool fill,
                  bool stroke, std::vector<Piece>* out);
    void leaf(const pugi::xml_node& n, const Context& parent, std::vector<Piece>* out, bool clipping);
    void entered(const pugi::xml_node& n, Context c, std::vector<Piece>* out, bool clipping);

    // ---- use and symbol (Use.cpp) ----
    std::string reference(const pugi::xml_node& n);
    void use(const pugi::xml_node& n, const Context& c, std::vector<Piece>* out, bool clipping);
    double viewportLength(const pugi::xml_node& e, const char* name, const Context& c);
    bool viewport(const pugi::xml_node& e, double w, double h, Context* c);
    bool nestedSvg(const pugi::xml_node& e, const Context& parent, Context* c);
    void paintSubtree(const pugi::xml_node& t, const Context& c, std::vector<Piece>* out, bool clipping);

    // ---- conditional processing (Switch.cpp) ----
    bool passes(const pugi::xml_node& n);
    pugi::xml_node chosen(const pugi::xml_node& sw);

    // ---- clip paths (ClipPaths.cpp) ----
    std::shared_ptr<const Clip> clipPath(const pugi::xml_node& n, const std::string& ref, const Context& c);
    Style styleOf(const pugi::xml_node& n);
    Geom::OptRect objectBox(const pugi::xml_node& n, const Context& c);
    bool clipContent(const pugi::xml_node& k);

    Drawing::Impl& d_;
    Limits limits_;
    pugi::xml_document xml_;
    std::unordered_map<std::string, std::string> entities_;
    std::unordered_map<const void*, std::shared_ptr<const Scope>> scopes_;  // per element, from scan
    std::unordered_map<const void*, std::string> kinds_;                   // per element: its SVG name
    std::unordered_map<std::string, pugi::xml_node> ids_;
    std::vector<StyleRule> rules_;  // of the style sheets, in their order
    // The rules by the key of their last compound, which an element must carry to match: its first id, else its
    // first class, else its type; the rest (universal, attributes only) in `anyRules_`. Indices into rules_.
    std::unordered_map<std::string, std::vector<size_t>> idRules_, classRules_, typeRules_;
    std::vector<size_t> anyRules_;
    std::set<std::string> used_;
    std::unordered_map<std::string, size_t> primes_;  // per made name: how many 's the next one alike tries first
    std::vector<pugi::xml_node> using_;
    std::vector<pugi::xml_node> clipping_;  // clip paths being built
    size_t instances_ = 0;
    bool rootHidden_ = false;  // display none on the root
    int boxing_ = 0;  // measuring an object's box for a clip path in its units
};

}  // namespace reader
}  // namespace svg
}  // namespace host

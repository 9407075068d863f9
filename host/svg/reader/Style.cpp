// Style: `<style>` sheets, the properties an element sets (presentation attributes, class rules, its style
// attribute) and the context they make for its content.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

namespace {

// The properties the reader looks at; others an element sets (fill-opacity, font-family, ...) are not kept.
constexpr const char* kProperties[] = {"fill",      "stroke",     "stroke-width", "fill-rule", "clip-rule",
                                       "display",   "visibility", "clip-path",    "font-size", "text-anchor",
                                       "overflow"};

}  // namespace

// `<style>` sheets: rules whose selectors are simple classes (".st0, .st1 { fill: none }"), as Illustrator
// writes them; other selectors are ignored.
void TreeReader::readStyleSheets(const pugi::xml_node& root) {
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

std::string_view TreeReader::trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

void TreeReader::declarations(std::string_view text, Props& p) {
    size_t i = 0;
    while (i <= text.size()) {
        size_t e = text.find(';', i);
        if (e == std::string::npos) e = text.size();
        std::string_view decl = text.substr(i, e - i);
        i = e + 1;
        size_t colon = decl.find(':');
        if (colon == std::string::npos) continue;
        std::string_view k = trimmed(decl.substr(0, colon));
        // The transform property too, which a style or a sheet may set (the attribute is read as itself).
        if (k != "transform" &&
            std::none_of(std::begin(kProperties), std::end(kProperties), [&](const char* q) { return k == q; }))
            continue;
        std::string_view v = trimmed(decl.substr(colon + 1));
        size_t imp = v.find("!important");
        if (imp != std::string::npos) v = trimmed(v.substr(0, imp));
        p[std::string(k)] = std::string(v);
    }
}

// The properties an element sets: presentation attributes, then class rules, then its style attribute.
Props TreeReader::props(const pugi::xml_node& n) {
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

// A paint server that is not in the drawing paints with the fallback after it, or not at all (as renderers do).
bool TreeReader::paint(const std::string& v, bool inherited) const {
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

// The style inside element n, from the properties it sets.
Context TreeReader::inherit(const pugi::xml_node& n, const Context& parent, Props& p) {
    Context c = parent;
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
            c.style.fontSize = parent.style.fontSize * length(n, v->substr(0, v->size() - 1), "font-size", 1, 100) / 100;
        else if (std::isdigit(static_cast<unsigned char>((*v)[0])) || (*v)[0] == '.')
            c.style.fontSize = length(n, *v, "font-size", parent.style.fontSize, parent.style.fontSize);
    }
    if (auto v = get("text-anchor")) c.style.anchor = *v == "middle" ? 1 : *v == "end" ? 2 : 0;
    if (auto v = get("stroke-width")) {
        c.style.strokeWidth = length(n, *v, "stroke-width", c.style.fontSize, 1, percentBasis("stroke-width", c));
    }
    c.displayNone = p.count("display") > 0 && p["display"] == "none";
    return c;
}

// The context inside element n: its style, its transform (the attribute, or the property where a style sets
// one), its clip path.
Context TreeReader::enter(const pugi::xml_node& n, const Context& parent, bool ownTransform) {
    Props p = props(n);
    Context c = inherit(n, parent, p);
    if (ownTransform) {
        auto t = p.find("transform");
        c.ctm = (t == p.end() ? transform(n) : transform(n, cssTransform(t->second))) * parent.ctm;
    }
    auto clip = p.find("clip-path");
    if (clip != p.end() && clip->second != "none" && clip->second != "inherit") {
        std::string v = trim(clip->second);
        size_t paren = v.find('(');
        std::string fn = paren == std::string::npos ? std::string() : trim(v.substr(0, paren));
        if (fn == "circle" || fn == "ellipse" || fn == "inset" || fn == "polygon" || fn == "path" || fn == "rect" ||
            fn == "xywh") {
            // A basic shape: librsvg draws no clipping for one, and neither does the host.
            skip(n, "clip-path \"" + shortText(v) + "\": a basic shape, not read (no clipping)");
        } else if (std::shared_ptr<const Clip> k = clipPath(n, v, c)) {
            c.clips.push_back(k);
        }
    }
    return c;
}

}  // namespace reader
}  // namespace svg
}  // namespace host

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

// `<style>` sheets, in the order of the file: their rules with the selectors renderers apply (Selectors.h).
void TreeReader::readStyleSheets(const pugi::xml_node& root) {
    for (const pugi::xpath_node& x : root.select_nodes("//*[local-name()='style']")) {
        std::string css;
        for (pugi::xml_node c = x.node().first_child(); c; c = c.next_sibling()) css += c.value();
        for (StyleRule& r : parseStyleSheet(css, rules_.size())) rules_.push_back(std::move(r));
    }
    for (size_t i = 0; i < rules_.size(); ++i) {
        const Selector::Compound& last = rules_[i].selector.parts.back();
        if (!last.ids.empty()) idRules_[last.ids[0]].push_back(i);
        else if (!last.classes.empty()) classRules_[last.classes[0]].push_back(i);
        else if (!last.type.empty()) typeRules_[last.type].push_back(i);
        else anyRules_.push_back(i);
    }
}

std::string_view TreeReader::trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

void TreeReader::declarations(std::string_view text, Props& p, int which) {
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
        if (which >= 0 && (imp != std::string::npos) != (which == 1)) continue;
        p[std::string(k)] = std::string(v);
    }
}

// The properties an element sets, in the cascade's order: presentation attributes, then the rules that match it
// (by specificity, then as they come in the sheets), then its style attribute; then the !important
// declarations of the rules, then those of its style attribute.
Props TreeReader::props(const pugi::xml_node& n) {
    Props p;
    // The element's attributes once, rather than a lookup of every property among them.
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        for (const char* k : kProperties)
            if (std::strcmp(name, k) == 0) {
                if (p.find(k) == p.end()) p[k] = trim(attr(n, k));
                break;
            }
    }
    std::vector<const StyleRule*> hits;
    if (!rules_.empty()) {
        auto kind = [this](const pugi::xml_node& e) { return svgName(e); };
        // Only the rules whose last compound's key the element carries can match it (a drawing's sheet may hold
        // a rule for every class it uses: testing each against every element grew with their product).
        std::vector<size_t> candidates = anyRules_;
        auto add = [&](const std::unordered_map<std::string, std::vector<size_t>>& by, const std::string& key) {
            auto it = by.find(key);
            if (it != by.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        };
        if (!idRules_.empty() && has(n, "id")) add(idRules_, n.attribute("id").value());
        if (!classRules_.empty() && has(n, "class")) {
            std::istringstream words(n.attribute("class").value());
            std::string w;
            while (words >> w) add(classRules_, w);
        }
        if (!typeRules_.empty()) add(typeRules_, svgName(n));
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (size_t i : candidates)
            if (rules_[i].selector.matches(n, kind)) hits.push_back(&rules_[i]);
        std::stable_sort(hits.begin(), hits.end(), [](const StyleRule* a, const StyleRule* b) {
            return a->selector.specificity != b->selector.specificity ? a->selector.specificity < b->selector.specificity
                                                                      : a->order < b->order;
        });
    }
    std::string style = has(n, "style") ? attr(n, "style") : std::string();
    for (const StyleRule* r : hits) declarations(r->declarations, p, 0);
    declarations(style, p, 0);
    for (const StyleRule* r : hits) declarations(r->declarations, p, 1);
    declarations(style, p, 1);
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

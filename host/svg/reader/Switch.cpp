// Conditional processing: systemLanguage, requiredExtensions and requiredFeatures, and the one child of a
// `switch` that is rendered.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

namespace {

// The language the host reads drawings in, as renderers set up for English do.
const char* const kLanguage = "en";

bool languageMatches(const std::string& list) {
    std::stringstream ss(list);
    std::string lang;
    bool any = false;
    while (std::getline(ss, lang, ',')) {
        lang = trim(lang);
        if (lang.empty()) continue;
        any = true;
        std::string l = lang.substr(0, lang.find('-'));
        for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (l == kLanguage) return true;
    }
    (void)any;
    return false;
}

}  // namespace

// Whether element n passes its conditions, as a switch's child: its systemLanguage names the reader's language,
// it requires no extension (the host knows none; an empty list fails too), and every feature it requires is one
// of SVG 1.1's (as librsvg and Inkscape 1.2 decide: Chromium no longer reads requiredFeatures).
bool TreeReader::passes(const pugi::xml_node& n) {
    if (has(n, "requiredExtensions")) return false;
    if (has(n, "requiredFeatures")) {
        std::istringstream words(attr(n, "requiredFeatures"));
        std::string f;
        bool any = false;
        while (words >> f) {
            any = true;
            if (f.rfind("http://www.w3.org/TR/SVG11/feature#", 0) != 0) return false;
        }
        if (!any) return false;
    }
    if (has(n, "systemLanguage") && !languageMatches(attr(n, "systemLanguage"))) return false;
    return true;
}

// The child a switch renders: its first direct child that is a rendered element and passes its conditions.
// (Outside a switch the conditions hide nothing: librsvg and Inkscape draw such an element.)
pugi::xml_node TreeReader::chosen(const pugi::xml_node& sw) {
    static const std::set<std::string> rendered = {"g",       "a",        "switch",  "svg",     "path",
                                                   "rect",    "circle",   "ellipse", "line",    "polyline",
                                                   "polygon", "text",     "image",   "use",     "foreignObject"};
    for (pugi::xml_node k = sw.first_child(); k; k = k.next_sibling())
        if (k.type() == pugi::node_element && rendered.count(svgName(k)) && passes(k)) return k;
    return pugi::xml_node();
}

}  // namespace reader
}  // namespace svg
}  // namespace host

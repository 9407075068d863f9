// CSS selectors as renderers apply them to SVG: type, universal, #id, .class, [attr], [attr=v] (and ~= |= ^= $=
// *=), :first-child, joined by descendant, child (>), next-sibling (+) and subsequent-sibling (~) combinators.
// A selector with anything else (another pseudo-class, a pseudo-element) matches nothing.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <vector>

namespace host {
namespace svg {
namespace reader {

struct Selector {
    struct Attribute {
        std::string name, op, value;  // op: "" (present), "=", "~=", "|=", "^=", "$=", "*="
    };
    struct Compound {
        std::string type;  // empty: any element
        std::vector<std::string> ids, classes;
        std::vector<Attribute> attributes;
        bool firstChild = false;
    };
    std::vector<Compound> parts;      // left to right
    std::vector<char> combinators;    // between parts[i] and parts[i + 1]: ' ', '>', '+', '~'
    int specificity = 0;              // ids * 10000 + classes, attributes and pseudo-classes * 100 + types

    // False (and no selector) for text that is not one of the selectors above.
    static bool parse(const std::string& text, Selector* out);
    // Whether element n matches; `kind` names an element's type (its SVG name, empty for another namespace's).
    bool matches(const pugi::xml_node& n, const std::function<std::string(const pugi::xml_node&)>& kind) const;
};

// One rule of a style sheet: a selector of its list, its declarations, its place in the sheets.
struct StyleRule {
    Selector selector;
    std::string declarations;
    size_t order = 0;
};

// Every rule of a style sheet's text, each selector of a list a rule of its own; at-rules (@media, @import, ...)
// are left out.
std::vector<StyleRule> parseStyleSheet(const std::string& css, size_t firstOrder);

}  // namespace reader
}  // namespace svg
}  // namespace host

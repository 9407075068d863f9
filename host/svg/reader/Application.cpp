// The drawing application's own SVG export (Application.h).
#include "svg/reader/Application.h"

#include <cstring>
#include <vector>

namespace host {
namespace svg {

// Recognizes the markup the drawing application adds to its SVG and turns its ids back into layer
// names. Layers and private data are told by namespace URI, not by prefix: the prefix is split
// from the name, looked up in the xmlns declarations of the element and its ancestors, and the
// value found goes through the caller's Expand before it is compared with this constant. The name
// decoder works on the id's text alone. No state is kept between calls.
const char* const kApplicationNamespace = "http://ns.adobe.com/AdobeIllustrator/10.0/";

// The nearest declaration ends the search even when its value is empty, so an inner binding hides
// an outer one. The walk stops at the document node, which is not an element.
std::string namespaceOf(const pugi::xml_node& n, const std::string& prefix, const Expand& expand) {
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    for (pugi::xml_node e = n; e && e.type() == pugi::node_element; e = e.parent()) {
        pugi::xml_attribute a = e.attribute(attribute.c_str());
        if (a) return expand(a.value());
    }
    return std::string();
}

bool attributeIn(const pugi::xml_node& n, const char* uri, const char* local, const Expand& expand,
                 std::string* value) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* colon = std::strchr(a.name(), ':');
        // An unprefixed attribute is in no namespace, even where a default xmlns is declared, so
        // it can't match.
        if (colon == nullptr || std::strcmp(colon + 1, local) != 0) continue;
        std::string prefix(a.name(), static_cast<size_t>(colon - a.name()));
        // A declaration such as xmlns:layer="..." would pass the local name test, so it is ruled
        // out here. *value is written only on a match.
        if (prefix == "xmlns" || namespaceOf(n, prefix, expand) != uri) continue;
        *value = expand(a.value());
        return true;
    }
    return false;
}

namespace {

// The element is in namespace `uri` (by its prefix, or the default namespace without one).
bool elementIn(const pugi::xml_node& n, const char* uri, const Expand& expand) {
    const char* colon = std::strchr(n.name(), ':');
    std::string prefix = colon ? std::string(n.name(), static_cast<size_t>(colon - n.name())) : std::string();
    return namespaceOf(n, prefix, expand) == uri;
}

// Returns n itself if it is already an element, and a null node when the siblings run out.
pugi::xml_node nextElement(pugi::xml_node n) {
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    return n;
}

std::string localName(const pugi::xml_node& n) {
    const char* colon = std::strchr(n.name(), ':');
    return colon ? colon + 1 : n.name();
}

// Expects c to be at most 0x10ffff, which the caller checks. The first byte takes the top bits and
// each later byte six more: 0xe9 becomes c3 a9.
void appendUtf8(unsigned long c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

}  // namespace

bool isApplicationLayer(const pugi::xml_node& g, const std::string& kind, const Expand& expand) {
    std::string v;
    return kind == "g" && attributeIn(g, kApplicationNamespace, "layer", expand, &v) && v == "yes";
}

pugi::xml_node applicationArt(const pugi::xml_node& sw, const Expand& expand) {
    pugi::xml_node first = nextElement(sw.first_child());
    if (!first || localName(first) != "foreignObject") return pugi::xml_node();
    bool privateData = false;
    // Only direct children count; private data nested deeper does not mark the switch.
    for (pugi::xml_node k = first.first_child(); k && !privateData; k = k.next_sibling())
        privateData = k.type() == pugi::node_element && elementIn(k, kApplicationNamespace, expand);
    if (!privateData) return pugi::xml_node();
    return nextElement(first.next_sibling());
}

std::string applicationLayerName(const std::string& id) {
    // Tokens: a character of the name and whether it was a plain '_' of the id.
    struct Token {
        std::string text;
        bool underscore;
    };
    std::vector<Token> tokens;
    for (size_t i = 0; i < id.size();) {
        if (id[i] == '_' && i + 1 < id.size() && id[i + 1] == 'x') {
            size_t j = i + 2;
            unsigned long c = 0;
            // Six digits are enough for 0x10ffff and keep c from overflowing. The id[j] test is
            // needed because strchr also finds the terminating zero.
            while (j < id.size() && j - (i + 2) < 6 && id[j] && std::strchr("0123456789abcdefABCDEF", id[j])) {
                c = c * 16 + static_cast<unsigned long>(id[j] <= '9' ? id[j] - '0' : (id[j] | 0x20) - 'a' + 10);
                ++j;
            }
            bool character = c > 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);  // not half of a pair
            // Without a digit, a closing '_' and a valid code the text stays literal: "_xyz" gives
            // a plain '_', then "xyz".
            if (j > i + 2 && j < id.size() && id[j] == '_' && character) {
                std::string t;
                appendUtf8(c, t);
                tokens.push_back({t, false});
                i = j + 1;
                continue;
            }
        }
        tokens.push_back({std::string(1, id[i]), id[i] == '_'});
        ++i;
    }
    // The suffix that makes the id unique: _N_ at the end, after something.
    if (tokens.size() >= 4 && tokens.back().underscore) {
        // "Layer_1_1_" makes ten tokens: k goes from 9 to 8 over the digit, tokens[7] is a plain
        // '_', and the cut to seven leaves "Layer_1". A decoded '_' (_x5F_) is not a plain one, so
        // it can't delimit the suffix.
        size_t k = tokens.size() - 1;
        while (k > 0 && tokens[k - 1].text.size() == 1 && !tokens[k - 1].underscore &&
               std::strchr("0123456789", tokens[k - 1].text[0]))
            --k;
        // Needs at least one digit, and k >= 2 keeps something before the suffix.
        if (k < tokens.size() - 1 && k >= 2 && tokens[k - 1].underscore) tokens.resize(k - 1);
    }
    std::string name;
    for (const Token& t : tokens) name += t.underscore ? " " : t.text;
    return name.find_first_not_of(' ') == std::string::npos ? id : name;
}

}  // namespace svg
}  // namespace host

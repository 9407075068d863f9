// The drawing application's own SVG export: its layers, its switch around the art, the names in its ids.
//
// The export marks a layer as `<g i:layer="yes" id="Layer_1">` (the prefix bound to kApplicationNamespace), either
// directly under the root or inside a `switch` whose first child is a `foreignObject` holding the application's
// private data and whose next child is the art, often a `<g i:extraneous="self">` wrapper around the layers.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>

namespace host {
namespace svg {

extern const char* const kApplicationNamespace;  // "http://ns.adobe.com/AdobeIllustrator/10.0/"

// An attribute value as the reader sees it (declared entities expanded, as in xmlns:i="&ns_ai;").
using Expand = std::function<std::string(const char* value)>;

// The namespace a prefix is bound to at element n: xmlns:PREFIX on n or its nearest ancestor that has it; "" when
// none binds it.
std::string namespaceOf(const pugi::xml_node& n, const std::string& prefix, const Expand& expand);

// The value of n's attribute LOCAL in namespace `uri`, under whatever prefix; false when it has none.
bool attributeIn(const pugi::xml_node& n, const char* uri, const char* local, const Expand& expand,
                 std::string* value);

// A layer of the application: a `g` with i:layer="yes".
bool isApplicationLayer(const pugi::xml_node& g, const std::string& kind, const Expand& expand);

// For a `switch` the application wrote (its first element child a `foreignObject` holding an element of the
// application's namespace): its art, the element child after that one; null for any other switch.
pugi::xml_node applicationArt(const pugi::xml_node& sw, const Expand& expand);

// A layer's name from the id the export made of it: a trailing _N_ (N digits: added to make the id unique) is
// dropped, _xHH_ (hexadecimal) is the character HH, any other _ a space. "Layer_1" and "Layer_1_1_" are
// "Layer 1", "_x31_st_x2F_2nd" is "1st/2nd". An id that decodes to nothing is its own name.
std::string applicationLayerName(const std::string& id);

}  // namespace svg
}  // namespace host

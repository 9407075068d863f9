// The DOCTYPE's internal entities, attribute values with them expanded, and references to elements by id.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

// Illustrator declares namespaces as entities (<!ENTITY ns_svg "http://www.w3.org/2000/svg">) and writes
// xmlns="&ns_svg;". Such an entity, a plain text, is expanded where the reader looks at an attribute. One whose
// text refers to other entities is refused (that is how an entity bomb grows), and so is one from outside
// the file (SYSTEM / PUBLIC) and a parameter entity.
void TreeReader::readEntities(const pugi::xml_node& doctype) {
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
std::string TreeReader::attr(const pugi::xml_node& n, const char* name) {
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

// The namespaces in effect at element n (its parent's and its own xmlns attributes, entities expanded as
// Illustrator writes them), and its SVG name: an element whose prefix is bound to the SVG namespace, or with no
// binding at all, unprefixed or "svg:" (as files without xmlns are read), is SVG.
void TreeReader::declare(const pugi::xml_node& n, const std::shared_ptr<const Scope>& parent) {
    std::shared_ptr<const Scope> scope = parent;
    std::shared_ptr<Scope> own;  // made at the first declaration of n's own
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':')) continue;
        if (!own) scope = own = std::make_shared<Scope>(parent ? *parent : Scope());
        std::string uri = a.value();
        try {
            uri = attr(n, name);
        } catch (const Failed&) {  // an entity nobody declared: the text as it is (no namespace of ours)
        }
        (*own)[name[5] ? name + 6 : ""] = uri;
    }
    scopes_[n.internal_object()] = scope;
    std::string qname = n.name();
    size_t colon = qname.find(':');
    std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
    std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
    bool svg;
    auto it = scope ? scope->find(prefix) : Scope::const_iterator();
    if (scope && it != scope->end()) svg = it->second == kSvgNs;
    else svg = prefix.empty() || prefix == "svg";
    kinds_[n.internal_object()] = svg ? local : std::string();
}

const std::string& TreeReader::svgName(const pugi::xml_node& n) const {
    static const std::string none;
    auto it = kinds_.find(n.internal_object());
    return it == kinds_.end() ? none : it->second;
}

std::string TreeReader::nsAttr(const pugi::xml_node& n, const char* which, const char* local) {
    bool sodipodi = std::strcmp(which, "sodipodi") == 0;
    auto s = scopes_.find(n.internal_object());
    const Scope* scope = s == scopes_.end() ? nullptr : s->second.get();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        const char* colon = std::strchr(name, ':');
        if (!colon || std::strcmp(colon + 1, local) != 0) continue;
        std::string prefix(name, colon);
        auto it = scope ? scope->find(prefix) : Scope::const_iterator();
        bool ours;
        if (scope && it != scope->end())
            ours = sodipodi ? it->second == kSodipodiNs || it->second == kOldSodipodiNs : it->second == kInkscapeNs;
        else
            ours = prefix == which;  // an undeclared prefix: by its usual name
        if (ours) return attr(n, name);
    }
    return std::string();
}

// An entity used between elements stays text for pugixml (which reads no DTD). One whose text is markup
// (elements) would be painted by renderers: the file is refused rather than drawn without it.
void TreeReader::markupEntities(const pugi::xml_node& text) {
    std::string s = text.value();
    for (size_t i = s.find('&'); i != std::string::npos; i = s.find('&', i + 1)) {
        size_t e = s.find(';', i);
        if (e == std::string::npos) break;
        auto it = entities_.find(s.substr(i + 1, e - i - 1));
        if (it != entities_.end() && it->second.find('<') != std::string::npos)
            fail(text.parent(), "entity \"&" + it->first + ";\" holds markup (elements), which is not expanded: "
                                "the drawing would be read without what it paints");
    }
}

// The element an "#id" or "url(#id)" reference names.
pugi::xml_node TreeReader::target(const pugi::xml_node& n, const std::string& ref, const char* what) {
    std::string r = trim(ref);
    if (r.rfind("url(", 0) == 0 && r.back() == ')') r = trim(r.substr(4, r.size() - 5));
    if (r.size() > 1 && (r[0] == '"' || r[0] == '\'') && r.back() == r[0]) r = r.substr(1, r.size() - 2);
    // Renderers draw a reference to nothing as no reference: no clipping, nothing painted by a use.
    if (r.empty() || r[0] != '#') {
        skip(n, std::string(what) + " \"" + shortText(ref) + "\" refers outside the drawing (not read)");
        return pugi::xml_node();
    }
    auto it = ids_.find(r.substr(1));
    if (it == ids_.end()) {
        skip(n, std::string(what) + " refers to \"" + r + "\", which is not in the drawing");
        return pugi::xml_node();
    }
    return it->second;
}

}  // namespace reader
}  // namespace svg
}  // namespace host

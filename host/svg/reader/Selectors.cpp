// CSS style sheets and selectors (Selectors.h).
#include "svg/reader/Selectors.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace host {
namespace svg {
namespace reader {

namespace {

// Parses style sheet text into rules and tests their selectors against elements. Comments are
// removed first, then the text is cut into at-rules, which are skipped, and rules, whose
// comma-separated selectors are each parsed into compounds joined by combinators. Matching runs
// the other way, from the last compound at the element itself back through parents and earlier
// siblings. Parsing refuses what matching can't judge, so the matcher relies on well-formed parts,
// with one combinator fewer than compounds.
bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80);
}

std::string stripped(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Splits on whitespace, so an empty word, or one with a space in it, is never found.
bool hasWord(const std::string& list, const std::string& word) {
    std::istringstream ss(list);
    std::string w;
    while (ss >> w)
        if (w == word) return true;
    return false;
}

// Text and comments between elements are passed over; null when n is the first element.
const pugi::xml_node previousElement(const pugi::xml_node& n) {
    for (pugi::xml_node p = n.previous_sibling(); p; p = p.previous_sibling())
        if (p.type() == pugi::node_element) return p;
    return pugi::xml_node();
}

// A null or non-element node fails at once, so matchFrom may pass on a missing sibling or the
// document node above the root unchecked.
bool compoundMatches(const Selector::Compound& c, const pugi::xml_node& n,
                     const std::function<std::string(const pugi::xml_node&)>& kind) {
    if (!n || n.type() != pugi::node_element) return false;
    if (!c.type.empty() && kind(n) != c.type) return false;
    for (const std::string& id : c.ids)
        if (id != n.attribute("id").value()) return false;
    for (const std::string& k : c.classes)
        if (!hasWord(n.attribute("class").value(), k)) return false;
    for (const Selector::Attribute& a : c.attributes) {
        pugi::xml_attribute at = n.attribute(a.name.c_str());
        // A missing attribute fails under every operator, which keeps it apart from one that is
        // present but empty.
        if (!at) return false;
        std::string v = at.value();
        if (a.op.empty()) continue;
        // For |=, "en" accepts "en" and "en-US" but not "english". An empty value is refused for
        // ^=, $= and *=, since an empty string would be found in any text.
        bool ok = a.op == "=" ? v == a.value
                  : a.op == "~=" ? hasWord(v, a.value)
                  : a.op == "|=" ? v == a.value || v.rfind(a.value + "-", 0) == 0
                  : a.op == "^=" ? !a.value.empty() && v.rfind(a.value, 0) == 0
                  : a.op == "$=" ? !a.value.empty() && v.size() >= a.value.size() &&
                                       v.compare(v.size() - a.value.size(), a.value.size(), a.value) == 0
                  : a.op == "*=" ? !a.value.empty() && v.find(a.value) != std::string::npos
                                 : false;
        if (!ok) return false;
    }
    if (c.firstChild && previousElement(n)) return false;
    return true;
}

// parts[0..i] matched with parts[i] at n.
bool matchFrom(const Selector& s, size_t i, const pugi::xml_node& n,
               const std::function<std::string(const pugi::xml_node&)>& kind) {
    // Works right to left: the compound at n must hold before its relatives are tried.
    if (!compoundMatches(s.parts[i], n, kind)) return false;
    if (i == 0) return true;
    char comb = s.combinators[i - 1];
    if (comb == '>') return matchFrom(s, i - 1, n.parent(), kind);
    if (comb == '+') return matchFrom(s, i - 1, previousElement(n), kind);
    if (comb == '~') {
        // The nearest sibling that fits may fail further left, so earlier ones are tried too.
        for (pugi::xml_node p = previousElement(n); p; p = previousElement(p))
            if (matchFrom(s, i - 1, p, kind)) return true;
        return false;
    }
    // Backtracks over ancestors: for ".x > g path", a near g whose parent is not .x does not end
    // the search, and a g further up may still match.
    for (pugi::xml_node p = n.parent(); p && p.type() == pugi::node_element; p = p.parent())
        if (matchFrom(s, i - 1, p, kind)) return true;
    return false;
}

}  // namespace

// Each turn of the outer loop reads one compound and the combinator after it, with i as the shared
// cursor. *out is written only on success, so a refused text leaves it untouched.
bool Selector::parse(const std::string& text, Selector* out) {
    Selector s;
    std::string t = stripped(text);
    size_t i = 0;
    int ids = 0, classes = 0, types = 0;
    // Moves i past the name; the result is empty when no name character is there.
    auto name = [&] {
        size_t b = i;
        while (i < t.size() && nameChar(t[i])) ++i;
        return t.substr(b, i - b);
    };
    char pending = 0;  // a combinator read, for the next compound
    while (i < t.size()) {
        Compound c;
        bool any = false;
        if (t[i] == '*') {
            ++i;
            any = true;
        } else if (nameChar(t[i])) {
            c.type = name();
            any = true;
            ++types;
        }
        while (i < t.size()) {
            if (t[i] == '#' || t[i] == '.') {
                char k = t[i++];
                std::string n = name();
                if (n.empty()) return false;
                (k == '#' ? c.ids : c.classes).push_back(n);
                ++(k == '#' ? ids : classes);
            } else if (t[i] == '[') {
                size_t close = t.find(']', i);
                if (close == std::string::npos) return false;
                std::string inside = t.substr(i + 1, close - i - 1);
                i = close + 1;
                Attribute a;
                size_t op = inside.find_first_of("=~|^$*");
                // Without an operator op is npos, so the whole text is the name and a.op stays
                // empty, meaning presence only.
                a.name = stripped(inside.substr(0, op));
                if (op != std::string::npos) {
                    size_t eq = inside.find('=', op);
                    // The '=' must be the operator itself or come right after its first character:
                    // "a~=b" passes, "a~b=c" does not.
                    if (eq == std::string::npos || eq > op + 1) return false;
                    a.op = inside.substr(op, eq - op + 1);
                    std::string v = stripped(inside.substr(eq + 1));
                    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
                    a.value = v;
                }
                if (a.name.empty()) return false;
                c.attributes.push_back(a);
                ++classes;
            } else if (t[i] == ':') {
                ++i;
                if (i < t.size() && t[i] == ':') return false;  // a pseudo-element
                std::string p = name();
                if (p != "first-child") return false;           // another pseudo-class: never matches here
                c.firstChild = true;
                ++classes;
            } else {
                break;
            }
            any = true;
        }
        // Refuses a leading or doubled combinator, as in "> g" or "g > > path", where no compound
        // starts.
        if (!any) return false;
        // Added only once the right-hand compound is read, so combinators[i] always sits between
        // parts[i] and parts[i + 1].
        if (!s.parts.empty()) s.combinators.push_back(pending ? pending : ' ');
        s.parts.push_back(c);
        pending = 0;
        // Whitespace alone means descendant, but only if another compound follows. Without it,
        // leftover text is an error: "g*" is refused.
        bool space = false;
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i, space = true;
        if (i < t.size() && (t[i] == '>' || t[i] == '+' || t[i] == '~')) {
            pending = t[i++];
            while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
            if (i >= t.size()) return false;
        } else if (i < t.size() && !space) {
            return false;  // something that is not a selector
        }
    }
    if (s.parts.empty() || pending) return false;
    // "g.a > #b" has one id, one class and one type: 10000 + 100 + 1 = 10101.
    s.specificity = ids * 10000 + classes * 100 + types;
    *out = s;
    return true;
}

// The test for empty parts also keeps size() - 1 from wrapping around on a default-made Selector.
bool Selector::matches(const pugi::xml_node& n,
                       const std::function<std::string(const pugi::xml_node&)>& kind) const {
    return !parts.empty() && matchFrom(*this, parts.size() - 1, n, kind);
}

std::vector<StyleRule> parseStyleSheet(const std::string& text, size_t firstOrder) {
    // Comments out first.
    std::string css;
    for (size_t i = 0; i < text.size();) {
        // A space takes the comment's place so that the words on either side don't join. An
        // unclosed comment swallows the rest of the text.
        if (text.compare(i, 2, "/*") == 0) {
            size_t e = text.find("*/", i + 2);
            i = e == std::string::npos ? text.size() : e + 2;
            css += ' ';
        } else {
            css += text[i++];
        }
    }
    std::vector<StyleRule> rules;
    size_t order = firstOrder;
    size_t i = 0;
    while (i < css.size()) {
        while (i < css.size() && (std::isspace(static_cast<unsigned char>(css[i])) || css[i] == ';')) ++i;
        if (i >= css.size()) break;
        size_t open = css.find('{', i);
        if (css[i] == '@') {
            size_t semi = css.find(';', i);
            // Whichever comes first decides: a ';' before any '{' ends a statement, otherwise the
            // at-rule has a block.
            if (semi != std::string::npos && (open == std::string::npos || semi < open)) {  // @import ...;
                i = semi + 1;
                continue;
            }
            if (open == std::string::npos) break;
            int depth = 0;  // the at-rule's block, nested blocks and all
            size_t j = open;
            for (; j < css.size(); ++j) {
                if (css[j] == '{') ++depth;
                else if (css[j] == '}' && --depth == 0) break;
            }
            // If the block is never closed, j is already css.size() and the outer loop ends.
            i = j + 1;
            continue;
        }
        if (open == std::string::npos) break;
        size_t close = css.find('}', open);
        // An unclosed last rule keeps its declarations up to the end of the text.
        if (close == std::string::npos) close = css.size();
        std::string prelude = css.substr(i, open - i), body = css.substr(open + 1, close - open - 1);
        i = close + 1;
        std::stringstream ss(prelude);
        std::string one;
        while (std::getline(ss, one, ',')) {
            StyleRule r;
            // A refused selector drops out alone and uses up no order number; the others in its
            // list still become rules with the same body. Orders therefore run without gaps from
            // firstOrder.
            if (!Selector::parse(one, &r.selector)) continue;
            r.declarations = body;
            r.order = order++;
            rules.push_back(r);
        }
    }
    return rules;
}

}  // namespace reader
}  // namespace svg
}  // namespace host

// How deep the JSON of a request may nest, for the server and the session worker alike.
//
// nlohmann's parser reads any depth without recursion, but writing a value out again (dump), comparing and much of
// what is done with a value afterwards recurse once per level: a body of some 80,000 nested arrays overflows a
// thread's stack. No request of the API nests deeper than four levels (a list of events, each with a list of
// keys), so a request is measured before it is parsed and refused past the limit.
#pragma once

#include <cstddef>
#include <string>

namespace host {
namespace play {

// The deepest nesting of arrays and objects a request may have.
constexpr int kMaxJsonDepth = 32;

// Whether the arrays and objects of `text` nest at most `limit` deep. Brackets inside strings do not count; text
// that is not JSON at all is measured as well as it can be and left to the parser to refuse.
inline bool nestsWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace play
}  // namespace host

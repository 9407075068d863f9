// How deep the JSON of a request may nest and how many values it may hold, for the server and the session worker
// alike.
//
// nlohmann's parser reads any depth without recursion, but writing a value out again (dump), comparing and much of
// what is done with a value afterwards recurse once per level: a body of some 80,000 nested arrays overflows a
// thread's stack. No request of the API nests deeper than four levels (a list of events, each with a list of
// keys), so a request is measured before it is parsed and refused past the limits.
#pragma once

#include <cstddef>
#include <string>

namespace host {
namespace play {

// The deepest nesting of arrays and objects a request may have.
constexpr int kMaxJsonDepth = 32;
// The most values a request may hold. Each small value (a 0 between two commas) becomes a value of 16 bytes and
// more in a parsed tree: a 48 MB list of zeros grew a session's process by 600 MB, kept after. The page sends a
// few events a request.
constexpr size_t kMaxJsonValues = 100000;

// Why the JSON of a request is refused before it is parsed (empty: it is not): its arrays and objects nest more
// than kMaxJsonDepth deep, or it holds more than kMaxJsonValues values. Brackets and commas inside strings do not
// count; text that is not JSON at all is measured as well as it can be and left to the parser to refuse.
inline std::string jsonTooLarge(const std::string& text) {
    int depth = 0;
    size_t values = 1;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            ++values;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            ++values;
        }
        if (values > kMaxJsonValues) return "holds more than " + std::to_string(kMaxJsonValues) + " values";
    }
    return std::string();
}
}  // namespace play
}  // namespace host

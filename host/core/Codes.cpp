/*
 * Converts result codes to text and back, so that a printable code such as 0x53214664 becomes
 * 'S!Fd' and parses to the same number.
 */
#include "core/Codes.h"

#include <cstdlib>

namespace host {

std::string describeCode(int32_t code) {
    uint32_t u = static_cast<uint32_t>(code);
    char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    bool printable = true;
    for (char ch : c)
        if (ch < 0x20 || ch > 0x7E) printable = false;
    if (printable && code > 0xFFFF) return std::string("'") + std::string(c, 4) + "'";
    return std::to_string(code);
}

std::optional<int32_t> parseCode(const std::string& text) {
    if (text.size() == 6 && text.front() == '\'' && text.back() == '\'') {
        uint32_t u = 0;
        for (int i = 1; i <= 4; ++i) u = (u << 8) | static_cast<uint8_t>(text[i]);
        return static_cast<int32_t>(u);
    }
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // Base 0 accepts hex and octal too; values up to UINT32_MAX wrap to signed, so 0xFFFFFF94
    // gives -108.
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || v < INT32_MIN || v > UINT32_MAX) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

}  // namespace host

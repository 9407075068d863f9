// Result codes as people read them: four-character codes in quotes, everything else as a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// "'S!Fd'" for a code whose four bytes are printable, else the signed decimal number.
std::string describeCode(int32_t code);

// Reads "0", "-108", "0x2169636F" or a quoted four-character code 'S!Fd'.
std::optional<int32_t> parseCode(const std::string& text);

}  // namespace host

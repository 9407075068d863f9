// The import table of a Windows module as the loader has mapped it: which functions it imports from which
// library, and where the address of each one lives (its import address table slot). Plain reading, no Windows
// calls, so that it is tested on every platform; the Windows loader uses it to route the module's USER32
// imports through the host (core/Loader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {
namespace pe {

struct Import {
    std::string library;     // as the module names it, e.g. "USER32.dll"
    std::string name;        // empty when imported by ordinal
    uint32_t ordinal = 0;    // when imported by ordinal
    size_t slotOffset = 0;   // its import address table slot, from the image base
    unsigned slotSize = 0;   // 4 (PE32) or 8 (PE32+)
};

// The imports of an image mapped at `base` (sections at their virtual addresses), of which `available` bytes may
// be read (SIZE_MAX: as many as its own header says). False with *error when the headers or the import
// directory are malformed, or a library lists no names (only the bound addresses, which cannot be told apart).
bool readImports(const uint8_t* base, size_t available, std::vector<Import>* out, std::string* error);

struct Redirect {
    size_t slotOffset;
    const void* target;
};

// The slots to rewrite so that every import from `library` (compared without regard to case) goes to
// `wrapperFor(name)`. False with *error naming the first import of that library that has no wrapper, or that is
// imported by ordinal: a module calling such a function would go around the host unseen.
bool planRedirects(const std::vector<Import>& imports, const std::string& library,
                   const std::function<const void*(const std::string&)>& wrapperFor, std::vector<Redirect>* plan,
                   std::string* error);

}  // namespace pe
}  // namespace host

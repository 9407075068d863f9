/*
 * Reads the import table of a PE image already laid out in memory, then picks out the address
 * slots of one library that are to be pointed elsewhere. readImports lists the imports with the
 * offset of each slot from the image base; planRedirects pairs the wanted library's slots with
 * wrapper addresses. Nothing is written to the image, as applying the plan is left to the caller.
 * On failure both give an error text and an empty list.
 */
#include "core/PeImports.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace host {
namespace pe {

namespace {

constexpr uint16_t kMagicPE32 = 0x10b, kMagicPE32Plus = 0x20b;
constexpr size_t kDescriptorSize = 20;  // IMAGE_IMPORT_DESCRIPTOR
constexpr size_t kMaxNameLength = 512;

// Bounds-checked little-endian reads from the mapped image.
class Image {
public:
    Image(const uint8_t* base, size_t size) : base_(base), size_(size) {}
    // Compares by subtraction because offset + n could wrap round. The number readers below do no
    // check of their own, so has must come first.
    bool has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
    uint16_t u16(size_t o) const { return static_cast<uint16_t>(base_[o] | base_[o + 1] << 8); }
    uint32_t u32(size_t o) const { return static_cast<uint32_t>(u16(o)) | static_cast<uint32_t>(u16(o + 2)) << 16; }
    uint64_t u64(size_t o) const { return static_cast<uint64_t>(u32(o)) | static_cast<uint64_t>(u32(o + 4)) << 32; }
    // A NUL-terminated text that lies wholly inside the image.
    bool text(size_t o, std::string* out) const {
        for (size_t n = 0; n < kMaxNameLength && o + n < size_; ++n)
            if (base_[o + n] == 0) {
                out->assign(reinterpret_cast<const char*>(base_ + o), n);
                return true;
            }
        return false;
    }
    void limit(size_t size) { size_ = std::min(size_, size); }

private:
    const uint8_t* base_;
    size_t size_;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool readImports(const uint8_t* base, size_t available, std::vector<Import>* out, std::string* error) {
    out->clear();
    Image img(base, available);
    auto bad = [&](const std::string& what) {
        *error = what;
        out->clear();
        return false;
    };
    if (!img.has(0, 0x40) || img.u16(0) != 0x5A4D) return bad("no MZ header");
    size_t nt = img.u32(0x3C);
    if (!img.has(nt, 24) || img.u32(nt) != 0x00004550) return bad("no PE header");
    size_t opt = nt + 24;
    if (!img.has(opt, 2)) return bad("no optional header");
    uint16_t magic = img.u16(opt);
    if (magic != kMagicPE32 && magic != kMagicPE32Plus) return bad("unknown optional header kind");
    bool plus = magic == kMagicPE32Plus;
    // PE32+ has 16 more bytes before these fields: 92 becomes 108 and 96 becomes 112.
    size_t countAt = opt + (plus ? 108 : 92), dirs = opt + (plus ? 112 : 96);
    if (!img.has(opt + 56, 4) || !img.has(countAt, 4)) return bad("truncated optional header");
    img.limit(img.u32(opt + 56));  // SizeOfImage: nothing of the image lies beyond it
    if (img.u32(countAt) < 2) return true;  // no import directory: nothing imported
    if (!img.has(dirs + 8, 8)) return bad("truncated data directories");
    // A directory entry is 8 bytes, an offset and a size, and the import directory is the second.
    // Its size is only tested for zero; the all-zero descriptor ends the walk.
    size_t dir = img.u32(dirs + 8), dirSize = img.u32(dirs + 12);
    if (dir == 0 || dirSize == 0) return true;
    unsigned slot = plus ? 8 : 4;
    for (size_t d = dir;; d += kDescriptorSize) {
        if (!img.has(d, kDescriptorSize)) return bad("the import directory runs past the image");
        // Two parallel lists: names still says what is imported, while in a loaded image the iat
        // entries have been overwritten with addresses. A library without names is therefore
        // refused below.
        uint32_t names = img.u32(d), libName = img.u32(d + 12), iat = img.u32(d + 16);
        if (names == 0 && libName == 0 && iat == 0) break;  // the all-zero descriptor ends the list
        Import lib;
        if (!img.text(libName, &lib.library)) return bad("an import library's name lies outside the image");
        if (names == 0)
            return bad("the imports from " + lib.library + " list no names, only bound addresses");
        for (size_t i = 0;; ++i) {
            size_t at = names + i * slot;
            if (!img.has(at, slot) || !img.has(iat + i * slot, slot))
                return bad("the imports from " + lib.library + " run past the image");
            uint64_t entry = plus ? img.u64(at) : img.u32(at);
            if (entry == 0) break;
            Import imp = lib;
            // With 4-byte slots, entry 2 of a list at 0x2000 has its slot at 0x2008.
            imp.slotOffset = iat + i * slot;
            imp.slotSize = slot;
            uint64_t ordinalFlag = plus ? (uint64_t{1} << 63) : (uint64_t{1} << 31);
            // The top bit marks an import by number, held in the low 16 bits. Otherwise the entry
            // is the offset of a 2-byte hint followed by the name, hence the + 2.
            if (entry & ordinalFlag) {
                imp.ordinal = static_cast<uint32_t>(entry & 0xFFFF);
            } else if (entry > 0xFFFFFFFFu || !img.text(static_cast<size_t>(entry) + 2, &imp.name)) {
                return bad("an import name from " + lib.library + " lies outside the image");
            }
            out->push_back(std::move(imp));
        }
    }
    return true;
}

// Library names are compared without regard to case. One import without a wrapper rejects the
// whole plan, so a partial one never gets out; no import from the library at all gives an empty
// plan and success.
bool planRedirects(const std::vector<Import>& imports, const std::string& library,
                   const std::function<const void*(const std::string&)>& wrapperFor, std::vector<Redirect>* plan,
                   std::string* error) {
    plan->clear();
    const std::string want = lower(library);
    for (const Import& imp : imports) {
        if (lower(imp.library) != want) continue;
        // readImports leaves the name empty for an import by ordinal.
        if (imp.name.empty()) {
            *error = "it imports function #" + std::to_string(imp.ordinal) + " of " + imp.library +
                     " by ordinal; the host serves " + library + " by name only";
            plan->clear();
            return false;
        }
        const void* target = wrapperFor(imp.name);
        if (target == nullptr) {
            *error = "it imports " + library + "." + imp.name + ", which the host does not serve";
            plan->clear();
            return false;
        }
        plan->push_back({imp.slotOffset, target});
    }
    return true;
}

}  // namespace pe
}  // namespace host

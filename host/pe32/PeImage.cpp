/*
 * Checks the bytes of a file as an i386 PE32 DLL and turns them into a PeImage, or into one
 * sentence saying why it cannot be loaded. parsePe32 validates the headers, then the sections, and
 * then lays out the mapped image, on which the directory parsers work through the range tests of
 * Mapped. rd16 and rd32 test nothing themselves, so a range test has to come first. The loader
 * relies on the ranges accepted here when it applies relocations and fills import slots.
 * peResources walks the resource directory of an accepted image separately, and sniffFile just
 * classifies a file by its first 4096 bytes.
 */
#include "pe32/PeImage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

namespace host {
namespace pe32 {

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian: bytes 0x4D 0x5A give 0x5A4D. The caller must know that at and at + 1 lie inside
// b.
uint16_t rd16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Built from bytes, so at need not be aligned and the host's byte order does not matter; four
// bytes must be present.
uint32_t rd32(const Bytes& b, size_t at) { return rd16(b, at) | static_cast<uint32_t>(rd16(b, at + 2)) << 16; }

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Returns false so that a check can report and leave in one statement. A null error drops the
// text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Directory entries the loader reads.
constexpr int kDirExport = 0, kDirImport = 1, kDirResource = 2, kDirReloc = 5, kDirTls = 9;

// Reads of the mapped image with bounds checks.
struct Mapped {
    const Bytes& m;
    // Compares with what is left, because rva + n could wrap: in an image of 0x2000 bytes,
    // has(0xFFFFFFF0, 0x20) is false although the 32-bit sum is 0x10.
    bool has(uint32_t rva, uint32_t n) const { return rva <= m.size() && m.size() - rva >= n; }
    // A NUL-terminated text that lies wholly inside the image.
    bool text(uint32_t rva, std::string* out) const {
        if (rva >= m.size()) return false;
        // The search stops at the image's end, so a text without a NUL is refused and not read
        // beyond the buffer.
        const void* end = std::memchr(m.data() + rva, 0, m.size() - rva);
        if (end == nullptr) return false;
        out->assign(reinterpret_cast<const char*>(m.data() + rva), static_cast<const uint8_t*>(end) - (m.data() + rva));
        return true;
    }
};

// Needs sectionAlignment, sizeOfHeaders and sizeOfImage to be set already. Sections stay in file
// order, and ones that map to nothing are dropped.
bool parseSections(PeImage& pe, size_t sectionTable, uint16_t count, std::string* error) {
    const Bytes& b = pe.file;
    if (sectionTable + size_t{count} * 40 > b.size()) return fail(error, "its section table runs past the end of the file");
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = sectionTable + size_t{i} * 40;
        Section s;
        // The field holds 8 bytes and may use them all, so the ninth byte, zero from the start,
        // ends the name.
        char name[9] = {};
        std::memcpy(name, &b[at], 8);
        s.name = name;
        s.virtualSize = rd32(b, at + 8);
        s.rva = rd32(b, at + 12);
        s.rawSize = rd32(b, at + 16);
        s.rawOffset = rd32(b, at + 20);
        s.characteristics = rd32(b, at + 36);
        std::string who = "section " + (s.name.empty() ? "#" + std::to_string(i + 1) : s.name);
        // A section without raw data may carry any offset, because nothing is copied from it.
        if (s.rawSize != 0 && (s.rawOffset > b.size() || b.size() - s.rawOffset < s.rawSize))
            return fail(error, who + " runs past the end of the file (truncated)");
        if (s.rva % pe.sectionAlignment != 0) return fail(error, who + " is not aligned to the section alignment");
        if (s.rva < pe.sizeOfHeaders) return fail(error, who + " overlaps the headers");
        // An empty section takes no room in memory, so it is left out, though the checks above
        // still apply to it.
        if (s.mappedSize() == 0) continue;
        if (s.rva > pe.sizeOfImage || pe.sizeOfImage - s.rva < s.mappedSize())
            return fail(error, who + " lies beyond the image size " + hex(pe.sizeOfImage));
        pe.sections.push_back(s);
    }
    // Pointers are sorted so that pe.sections keeps its order; they stay valid because the vector
    // no longer grows.
    std::vector<const Section*> byRva;
    for (const Section& s : pe.sections) byRva.push_back(&s);
    std::sort(byRva.begin(), byRva.end(), [](const Section* a, const Section* c) { return a->rva < c->rva; });
    for (size_t i = 1; i < byRva.size(); ++i) {
        const Section& a = *byRva[i - 1];
        // In rva order, comparing neighbours is enough. Sections may touch: one at 0x1000 of size
        // 0x1000 and the next at 0x2000 pass. The sum cannot wrap, since both parts were checked
        // against sizeOfImage.
        if (a.rva + a.mappedSize() > byRva[i]->rva)
            return fail(error, "sections " + a.name + " and " + byRva[i]->name + " overlap");
    }
    return true;
}

// Walks 20-byte descriptors, one per DLL, up to one whose three fields are zero. The directory's
// size serves just to tell whether there is one.
bool parseImports(PeImage& pe, const Mapped& img, uint32_t rva, uint32_t size, std::string* error) {
    if (rva == 0 || size == 0) return true;
    for (uint32_t d = rva;; d += 20) {
        if (!img.has(d, 20)) return fail(error, "its import directory runs past the image");
        uint32_t lookup = rd32(img.m, d), nameRva = rd32(img.m, d + 12), iat = rd32(img.m, d + 16);
        if (lookup == 0 && nameRva == 0 && iat == 0) break;
        std::string dll;
        if (!img.text(nameRva, &dll)) return fail(error, "an imported DLL's name lies outside the image");
        // Names come from the lookup table when there is one, else from the address table, which
        // holds the same entries until it is filled.
        uint32_t table = lookup != 0 ? lookup : iat;
        for (uint32_t k = 0;; ++k) {
            uint32_t entry = table + 4 * k;
            // The slot is tested along with the entry, because load writes four bytes there
            // without a test of its own.
            if (!img.has(entry, 4) || !img.has(iat + 4 * k, 4))
                return fail(error, "the import table of " + dll + " runs past the image");
            uint32_t v = rd32(img.m, entry);
            if (v == 0) break;
            Import im;
            im.dll = dll;
            im.slotRva = iat + 4 * k;
            // The high bit marks an import by number, kept in the low 16 bits: 0x80000011 is
            // ordinal 17. Otherwise the value is the rva of a two-byte hint followed by the name.
            if (v & 0x80000000u) {
                im.ordinal = static_cast<uint16_t>(v & 0xFFFF);
            } else if (!img.has(v, 2) || !img.text(v + 2, &im.name)) {
                return fail(error, "an import name of " + dll + " lies outside the image");
            }
            pe.imports.push_back(im);
        }
    }
    return true;
}

bool parseExports(PeImage& pe, const Mapped& img, uint32_t rva, uint32_t size, std::string* error) {
    if (rva == 0 || size == 0) return true;
    if (!img.has(rva, 40)) return fail(error, "its export directory runs past the image");
    uint32_t nFunctions = rd32(img.m, rva + 20), nNames = rd32(img.m, rva + 24);
    uint32_t functions = rd32(img.m, rva + 28), names = rd32(img.m, rva + 32), ordinals = rd32(img.m, rva + 36);
    // The counts are capped before they are multiplied, so 4 * nNames is at most 0x40000 and
    // cannot wrap.
    if (nNames > 0x10000 || nFunctions > 0x10000 || !img.has(names, 4 * nNames) || !img.has(ordinals, 2 * nNames) ||
        !img.has(functions, 4 * nFunctions))
        return fail(error, "its export tables run past the image");
    for (uint32_t i = 0; i < nNames; ++i) {
        std::string name;
        if (!img.text(rd32(img.m, names + 4 * i), &name)) return fail(error, "an export name lies outside the image");
        // The name and ordinal tables run in parallel, and the ordinal is a direct index into the
        // functions: if names[2] goes with ordinals[2] = 5, the function is functions[5].
        uint16_t ord = rd16(img.m, ordinals + 2 * i);
        if (ord >= nFunctions) return fail(error, "export " + name + " has no function");
        pe.exports[name] = rd32(img.m, functions + 4 * ord);
    }
    return true;
}

// Collects the rvas of the 32-bit words to which load adds delta when the image is moved.
bool parseRelocations(PeImage& pe, const Mapped& img, uint32_t rva, uint32_t size, std::string* error) {
    if (rva == 0 || size == 0) return true;
    if (!img.has(rva, size)) return fail(error, "its relocation directory runs past the image");
    uint32_t at = rva, end = rva + size;
    while (at + 8 <= end) {
        uint32_t page = rd32(img.m, at), blockSize = rd32(img.m, at + 4);
        // A size below 8 would not cover the block's own header, and a size of 0 would keep the
        // outer loop at the same place for ever.
        if (blockSize < 8 || blockSize > end - at) return fail(error, "a relocation block has a broken size");
        for (uint32_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
            uint16_t v = rd16(img.m, e);
            // The top 4 bits are the type and the low 12 the offset in the page: 0x3ABC in page
            // 0x1000 is type 3 at 0x1ABC.
            uint32_t type = v >> 12, target = page + (v & 0xFFF);
            if (type == 0) continue;  // padding
            // Type 3 adjusts a full 32-bit word, which is the one adjustment load carries out.
            if (type != 3) return fail(error, "relocation type " + std::to_string(type) + " is not one of i386's");
            if (target > pe.sizeOfImage || pe.sizeOfImage - target < 4)
                return fail(error, "a relocation at " + hex(target) + " lies outside the image");
            pe.relocations.push_back(target);
        }
        at += blockSize;
    }
    return true;
}

bool parseTls(PeImage& pe, const Mapped& img, uint32_t rva, uint32_t size, std::string* error) {
    if (rva == 0 || size == 0) return true;
    if (size < 24 || !img.has(rva, 24)) return fail(error, "its thread-local storage directory runs past the image");
    pe.tls.present = true;
    pe.tls.rawStart = rd32(img.m, rva);
    pe.tls.rawEnd = rd32(img.m, rva + 4);
    pe.tls.indexAddress = rd32(img.m, rva + 8);
    pe.tls.callbacksAddress = rd32(img.m, rva + 12);
    pe.tls.zeroFill = rd32(img.m, rva + 16);
    // This directory holds addresses and not rvas, so imageBase comes off before the range test:
    // with base 0x62C00000, 0x62C01000 is tested as rva 0x1000. Testing va >= imageBase first
    // keeps the subtraction from wrapping.
    auto inside = [&](uint32_t va, uint32_t n) {
        return va >= pe.imageBase && img.has(va - pe.imageBase, n);
    };
    // An empty template needs no valid address, and a callback address of 0 means there are none.
    // The index must lie inside because load writes it, and the cap on zeroFill limits the block
    // load allocates.
    if (pe.tls.rawEnd < pe.tls.rawStart || (pe.tls.rawEnd > pe.tls.rawStart && !inside(pe.tls.rawStart, pe.tls.rawEnd - pe.tls.rawStart)) ||
        !inside(pe.tls.indexAddress, 4) || (pe.tls.callbacksAddress != 0 && !inside(pe.tls.callbacksAddress, 4)) ||
        pe.tls.zeroFill > 0x100000)
        return fail(error, "its thread-local storage directory points outside the image");
    return true;
}

}  // namespace

// Says what a file looks like, not whether it can be loaded. A PE header beyond the bytes read
// counts as Other.
FileKind sniffFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileKind::Missing;
    Bytes head(4096);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Cut to what was read, so that for a short file the size tests below speak of real bytes.
    head.resize(static_cast<size_t>(in.gcount()));
    if (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return FileKind::Elf;
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return FileKind::Other;
    uint32_t pe = rd32(head, 0x3C);
    // head has at least 0x40 bytes here, so the subtraction cannot wrap. The 26 bytes are the
    // signature (4), the file header (20) and the magic (2).
    if (pe > head.size() - 26 || std::memcmp(&head[pe], "PE\0\0", 4) != 0) return FileKind::Other;
    uint16_t magic = rd16(head, pe + 24);
    return magic == 0x10b ? FileKind::Pe32 : magic == 0x20b ? FileKind::Pe32Plus : FileKind::OtherPe;
}

// Lays the file out as for the preferred base, before relocation and with import slots unfilled.
// Gaps between sections stay zero.
std::vector<uint8_t> PeImage::mappedImage() const {
    Bytes m(sizeOfImage, 0);
    std::memcpy(m.data(), file.data(), std::min<size_t>({sizeOfHeaders, file.size(), m.size()}));
    for (const Section& s : sections) {
        // Raw data beyond the mapped size is cut, and mapped space beyond the raw data stays zero:
        // 0x200 raw bytes in 0x1234 mapped ones leave 0x1034 zeros.
        uint32_t n = std::min(s.rawSize, s.mappedSize());
        if (n) std::memcpy(&m[s.rva], &file[s.rawOffset], n);
    }
    return m;
}

// Gives null for the headers and for gaps between sections. The pointer leads into this object's
// sections, so it must not outlive them.
const Section* PeImage::sectionAt(uint32_t rva) const {
    for (const Section& s : sections)
        if (rva >= s.rva && rva - s.rva < s.mappedSize()) return &s;
    return nullptr;
}

// Fields are read only after the bytes they lie in are known to exist, so the checks cannot be
// moved below the reads they guard.
std::optional<PeImage> parsePe32(Bytes bytes, std::string* error) {
    PeImage pe;
    pe.file = std::move(bytes);
    const Bytes& b = pe.file;
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        fail(error, "not a Windows module (no MZ header)");
        return std::nullopt;
    }
    uint32_t at = rd32(b, 0x3C);
    // 24 bytes of signature and file header plus the 96 fixed bytes of a PE32 optional header,
    // which covers the reads up to opt + 92.
    if (at > b.size() || b.size() - at < 24 + 96 || std::memcmp(&b[at], "PE\0\0", 4) != 0) {
        fail(error, "not a Windows module (no PE header)");
        return std::nullopt;
    }
    pe.machine = rd16(b, at + 4);
    uint16_t nSections = rd16(b, at + 6);
    uint16_t optSize = rd16(b, at + 20);
    pe.characteristics = rd16(b, at + 22);
    size_t opt = at + 24;
    uint16_t magic = rd16(b, opt);
    if (magic == 0x20b) {
        fail(error, "not PE32: a PE32+ (64-bit) module");
        return std::nullopt;
    }
    if (magic != 0x10b || optSize < 96) {
        fail(error, "not PE32: optional header magic " + hex(magic));
        return std::nullopt;
    }
    if (pe.machine != kMachineI386) {
        fail(error, "not a module for i386 (machine " + hex(pe.machine) + ")");
        return std::nullopt;
    }
    if ((pe.characteristics & kFileDll) == 0) {
        fail(error, "not a DLL (the file header's DLL flag is clear)");
        return std::nullopt;
    }
    if (opt + optSize > b.size()) {
        fail(error, "its optional header runs past the end of the file");
        return std::nullopt;
    }
    pe.entryRva = rd32(b, opt + 16);
    pe.imageBase = rd32(b, opt + 28);
    pe.sectionAlignment = rd32(b, opt + 32);
    pe.fileAlignment = rd32(b, opt + 36);
    pe.sizeOfImage = rd32(b, opt + 56);
    pe.sizeOfHeaders = rd32(b, opt + 60);
    pe.stackReserve = rd32(b, opt + 72);
    uint32_t nDirs = rd32(b, opt + 92);
    // These limits keep later sums within 32 bits: the image is at most 0x10000000 bytes and ends
    // no higher than 0x80000000. The end is computed in 64 bits, because a high base could wrap
    // the sum and slip under the limit.
    if (pe.sectionAlignment < 0x1000 || (pe.sectionAlignment & (pe.sectionAlignment - 1)) != 0 ||
        pe.imageBase % 0x10000 != 0 || pe.sizeOfImage == 0 || pe.sizeOfImage > 0x10000000 ||
        pe.sizeOfHeaders > pe.sizeOfImage || pe.sizeOfHeaders > b.size() ||
        uint64_t{pe.imageBase} + pe.sizeOfImage > 0x80000000ull) {
        fail(error, "its optional header has an image layout the loader does not take (base " + hex(pe.imageBase) +
                        ", size " + hex(pe.sizeOfImage) + ", alignment " + hex(pe.sectionAlignment) + ")");
        return std::nullopt;
    }
    // Entries take 8 bytes each after the first 96, so sixteen need an optional header of 224
    // bytes. The cap also matches the two arrays below.
    if (nDirs > 16 || 96 + size_t{nDirs} * 8 > optSize) {
        fail(error, "its optional header has a broken directory count");
        return std::nullopt;
    }
    // Directories the file does not list stay zero, which is read as absent further down.
    uint32_t dirRva[16] = {}, dirSize[16] = {};
    for (uint32_t i = 0; i < nDirs; ++i) {
        dirRva[i] = rd32(b, opt + 96 + 8 * i);
        dirSize[i] = rd32(b, opt + 96 + 8 * i + 4);
    }
    if (!parseSections(pe, opt + optSize, nSections, error)) return std::nullopt;
    // runInitializers jumps to this address without a test of its own, so it has to lie in an
    // executable section.
    if (pe.entryRva != 0) {
        const Section* s = pe.sectionAt(pe.entryRva);
        if (s == nullptr || !s->executable()) {
            fail(error, "its entry point " + hex(pe.entryRva) + " lies outside the code");
            return std::nullopt;
        }
    }
    // Directories refer to one another by rva, so they are read from the mapped layout and not at
    // file offsets. The sections must have passed their checks before this copy.
    Bytes mapped = pe.mappedImage();
    Mapped img{mapped};
    if (!parseImports(pe, img, dirRva[kDirImport], dirSize[kDirImport], error) ||
        !parseExports(pe, img, dirRva[kDirExport], dirSize[kDirExport], error) ||
        !parseRelocations(pe, img, dirRva[kDirReloc], dirSize[kDirReloc], error) ||
        !parseTls(pe, img, dirRva[kDirTls], dirSize[kDirTls], error))
        return std::nullopt;
    pe.resourceRva = dirRva[kDirResource];
    pe.resourceSize = dirSize[kDirResource];
    // Tests the range alone; the tables inside are checked by peResources when it walks them.
    if (pe.resourceSize != 0 && !img.has(pe.resourceRva, pe.resourceSize)) {
        fail(error, "its resource directory runs past the image");
        return std::nullopt;
    }
    return pe;
}

std::optional<PeImage> readPe32(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "cannot open the file");
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    // A failed tellg gives -1, which becomes an empty buffer, and parsePe32 then reports that
    // there is no MZ header.
    Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return parsePe32(std::move(bytes), error);
}

// ---- resources ----

namespace {

using PeResources = ResourceTable;

// The resource directory: three levels (type, name, language) of tables of 8-byte entries. An entry's first
// word is an id, or (high bit set) the offset of a length-prefixed UTF-16 name; its second is the offset of a
// deeper table (high bit set) or of a data entry (rva, size, code page, reserved). Offsets count from the
// directory's start.
struct DirWalker {
    const Bytes& m;
    uint32_t base, size;
    std::string* error;

    // Offsets are tested against the directory's size, and parsePe32 has already found that range
    // to lie inside the image.
    bool has(uint32_t off, uint32_t n) const { return off <= size && size - off >= n; }
    bool entries(uint32_t table, std::vector<std::pair<uint32_t, uint32_t>>* out) const {
        if (!has(table, 16)) return false;
        // Named and numbered entries are counted separately and stored together: 2 and 3 make 5
        // entries, 40 bytes after the 16-byte table header.
        uint32_t n = uint32_t{rd16(m, base + table + 12)} + rd16(m, base + table + 14);
        if (n > 4096 || !has(table + 16, 8 * n)) return false;
        for (uint32_t i = 0; i < n; ++i)
            out->push_back({rd32(m, base + table + 16 + 8 * i), rd32(m, base + table + 20 + 8 * i)});
        return true;
    }
    bool name(uint32_t off, std::string* out) const {
        if (!has(off, 2)) return false;
        uint16_t len = rd16(m, base + off);
        // The length counts UTF-16 units and not bytes, hence the factor of 2.
        if (!has(off + 2, 2u * len)) return false;
        out->clear();
        for (uint16_t i = 0; i < len; ++i) {
            uint16_t c = rd16(m, base + off + 2 + 2 * i);
            // Units outside ASCII become a question mark, so one unit gives one character.
            out->push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        return true;
    }
};

}  // namespace

// An image without resources gives an empty table; a broken directory gives null, with the reason
// in error.
std::unique_ptr<ModuleResources> peResources(const PeImage& image, std::string* error) {
    auto result = std::make_unique<PeResources>();
    if (image.resourceSize == 0) return result;
    Bytes m = image.mappedImage();
    DirWalker w{m, image.resourceRva, image.resourceSize, error};
    auto broken = [&] {
        fail(error, "its resource directory is broken");
        return nullptr;
    };
    std::vector<std::pair<uint32_t, uint32_t>> types;
    if (!w.entries(0, &types)) return broken();
    for (auto [typeKey, typeOff] : types) {
        // Type and name entries must lead to a deeper table and language entries to data. The walk
        // is thus three levels deep at most, and a directory that points back at itself cannot
        // make it run for ever.
        if ((typeOff & 0x80000000u) == 0) return broken();
        ResType type;
        if (typeKey & 0x80000000u) {
            std::string n;
            if (!w.name(typeKey & 0x7FFFFFFF, &n)) return broken();
            type = ResType(n);
        } else {
            type = ResType(static_cast<uint16_t>(typeKey));
        }
        std::vector<std::pair<uint32_t, uint32_t>> names;
        if (!w.entries(typeOff & 0x7FFFFFFF, &names)) return broken();
        for (auto [nameKey, nameOff] : names) {
            if ((nameOff & 0x80000000u) == 0) return broken();
            std::vector<std::pair<uint32_t, uint32_t>> langs;
            if (!w.entries(nameOff & 0x7FFFFFFF, &langs)) return broken();
            // Skipped after its language table was read, so a named resource with a broken table
            // still fails the directory.
            if (nameKey & 0x80000000u) continue;  // resources with names are not read by the host
            for (auto [lang, dataOff] : langs) {
                if ((dataOff & 0x80000000u) != 0 || !w.has(dataOff, 16)) return broken();
                // The data's place is an rva, unlike the offsets above, so it is tested against
                // the whole image and may lie outside the directory.
                uint32_t rva = rd32(m, image.resourceRva + dataOff), size = rd32(m, image.resourceRva + dataOff + 4);
                if (rva > m.size() || m.size() - rva < size) return broken();
                // The bytes are copied, because m ends with this function.
                result->entries[{type, static_cast<uint16_t>(nameKey), static_cast<uint16_t>(lang)}] =
                    Bytes(m.begin() + rva, m.begin() + rva + size);
            }
        }
    }
    return result;
}

}  // namespace pe32
}  // namespace host

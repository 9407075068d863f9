// The .res back end and the decoders of ModuleResources.h.
#include "resources/ModuleResources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

namespace host {

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian reads with bounds checks: a reader that runs past the end stays failed.
class Reader {
public:
    // The reader keeps a reference to the bytes, not a copy, so the vector must outlive it and
    // keep its contents while it is in use.
    Reader(const Bytes& bytes, size_t at = 0) : b_(bytes), at_(at) {}

    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    // The new position is not checked here and an earlier failure is not cleared. A seek past the
    // end shows up only at the next read or has().
    void seek(size_t at) { at_ = at; }
    // Moves to the next multiple of 4 counted from base: position 6 goes to 8, and 8 stays where
    // it is because of the outer % 4.
    void align4(size_t base = 0) { at_ += (4 - (at_ - base) % 4) % 4; }
    // The position is compared with the size first, because size() - at_ is unsigned and would
    // wrap to a huge number after a seek past the end.
    bool has(size_t n) const { return ok_ && at_ <= b_.size() && b_.size() - at_ >= n; }

    // A failed read returns 0 and leaves the position alone, so callers may read several fields in
    // a row and test ok() once at the end.
    uint16_t u16() {
        if (!has(2)) return fail();
        uint16_t v = static_cast<uint16_t>(b_[at_] | b_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    uint32_t u32() {
        // The halves are read in separate statements because the operands of | have no fixed order
        // of evaluation, and the low half must be read first.
        uint32_t lo = u16();
        uint32_t hi = u16();
        return lo | hi << 16;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }

    // A NUL-terminated UTF-16 string, as UTF-8.
    std::string utf16z() {
        std::u16string s;
        for (;;) {
            uint16_t c = u16();
            // Failure ends the loop as well as the NUL. The characters read so far are still
            // returned, so the caller must look at ok() to tell a cut-off string from a whole one.
            if (!ok_ || c == 0) break;
            s.push_back(static_cast<char16_t>(c));
        }
        return toUtf8(s);
    }

    // A "name or ordinal" field: 0xFFFF followed by a number, or a NUL-terminated UTF-16 string; 0x0000 is
    // an empty string. Ordinals are returned in *ordinal with an empty string.
    std::string nameOrOrdinal(uint16_t* ordinal, bool* isOrdinal) {
        *isOrdinal = false;
        *ordinal = 0;
        // The next test looks at two bytes directly, without u16(), so their presence has to be
        // established here.
        if (!has(2)) {
            fail();
            return {};
        }
        if (b_[at_] == 0xFF && b_[at_ + 1] == 0xFF) {
            at_ += 2;
            *ordinal = u16();
            *isOrdinal = true;
            return {};
        }
        return utf16z();
    }

    // Joins surrogate pairs into one code point, then writes one to four UTF-8 bytes. Embedded
    // NULs pass through, as the length comes from the string object.
    static std::string toUtf8(const std::u16string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            uint32_t c = s[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
                // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below
                // as F0 9F 98 80. The extra ++i keeps the low half from being encoded again.
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                // Shifts bind tighter than | here: 0xE9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 =
                // A9.
                out += static_cast<char>(0xC0 | c >> 6);
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | c >> 12);
                out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | c >> 18);
                out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
                out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

private:
    // Returns 0 so that u16() can record the failure and return in one statement. Nothing sets ok_
    // back to true.
    uint16_t fail() {
        ok_ = false;
        return 0;
    }

    const Bytes& b_;
    size_t at_;
    bool ok_ = true;
};

std::string upper(std::string s) {
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which plain char can hold for bytes from 0x80 up.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- .res files ----

using ResFile = ResourceTable;

// Callers may pass a null error pointer when they do not want the message.
void setError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

// Names are upper-cased on construction, so a type name read from a file and one given for a
// lookup match whatever their case.
ResType::ResType(std::string typeName) : name(upper(std::move(typeName))) {}

std::string ResType::describe() const { return isNamed() ? name : std::to_string(id); }

ModuleResources::~ModuleResources() = default;

// Looks up the US English entry only; a resource present in other languages alone is not found. A
// resource with no data gives an empty vector, which differs from nullopt.
std::optional<Bytes> ResourceTable::find(const ResType& type, uint16_t id) const {
    auto it = entries.find({type, id, kLanguageEnglishUS});
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<ResType, uint16_t>> ResourceTable::list() const {
    std::vector<std::pair<ResType, uint16_t>> out;
    for (const auto& entry : entries) {
        std::pair<ResType, uint16_t> key{std::get<0>(entry.first), std::get<1>(entry.first)};
        // Only the last pair is compared, so language variants collapse into one when they are
        // adjacent, as in a table ordered by type, id and language. Variants in languages that
        // find() does not look up are listed too.
        if (out.empty() || out.back() != key) out.push_back(key);
    }
    return out;
}

// A .res file is a series of entries, each DWORD-aligned: DataSize, HeaderSize, TYPE and NAME (each 0xFFFF +
// ordinal or a NUL-terminated UTF-16 name), padding to a DWORD, DataVersion, MemoryFlags (16-bit),
// LanguageId (16-bit), Version, Characteristics, then DataSize bytes of data. The first entry is empty
// (sizes 0 and 32, type and name ordinal 0) and marks the file as a 32-bit resource file.
std::unique_ptr<ModuleResources> parseResBytes(const Bytes& bytes, std::string* error) {
    auto result = std::make_unique<ResFile>();
    Reader r(bytes);
    bool first = true;
    while (r.at() < bytes.size()) {
        size_t start = r.at();
        uint32_t dataSize = r.u32();
        uint32_t headerSize = r.u32();
        // The tests run in this order so that no unsigned subtraction wraps: headerSize is known
        // to fit after start before it is subtracted in the data test. The minimum of 24 is the
        // two size fields plus the 16 fixed bytes after the names.
        if (!r.ok() || headerSize < 24 || headerSize > bytes.size() - start ||
            dataSize > bytes.size() - start - headerSize) {
            setError(error, "resource entry at offset " + std::to_string(start) + " runs past the end of the file");
            return nullptr;
        }
        uint16_t typeOrdinal = 0, nameOrdinal = 0;
        bool typeIsOrdinal = false, nameIsOrdinal = false;
        std::string typeName = r.nameOrOrdinal(&typeOrdinal, &typeIsOrdinal);
        std::string name = r.nameOrOrdinal(&nameOrdinal, &nameIsOrdinal);
        // Ordinal type and two-letter name: 8 + 4 + 6 = 18 bytes into the entry, so the fixed
        // fields begin at 20.
        r.align4(start);
        r.u32();  // data version
        r.u16();  // memory flags
        uint16_t language = r.u16();
        // The 8 bytes are Version and Characteristics, which are not read but must still lie
        // inside the header. With two ordinals the position is 24 here, and 24 + 8 fits a 32-byte
        // header exactly.
        if (!r.ok() || r.at() + 8 > start + headerSize) {
            setError(error, "resource entry at offset " + std::to_string(start) + " has a broken header");
            return nullptr;
        }
        if (first) {
            if (dataSize != 0 || !typeIsOrdinal || typeOrdinal != 0 || !nameIsOrdinal || nameOrdinal != 0) {
                setError(error, "not a 32-bit resource file: the leading empty entry is missing");
                return nullptr;
            }
            first = false;
        } else if (nameIsOrdinal) {
            // The table is keyed by numeric ids, so an entry whose NAME is a string is passed over
            // without an error. A TYPE may be either a number or a string.
            ResType type = typeIsOrdinal ? ResType(typeOrdinal) : ResType(typeName);
            auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(start + headerSize);
            // A later entry with the same type, id and language replaces the earlier one.
            result->entries[{type, nameOrdinal, language}] = Bytes(begin, begin + dataSize);
        }
        // The next entry is found from the declared sizes, not from where the header reads
        // stopped. Data ending at 69 puts the next entry at 72; after the last entry the position
        // may pass the end, which simply ends the loop.
        r.seek(start + headerSize + dataSize);
        r.align4();
    }
    // Still true only for zero bytes of input, since each pass of the loop either returns or
    // clears the flag.
    if (first) {
        setError(error, "empty resource file");
        return nullptr;
    }
    return result;
}

std::unique_ptr<ModuleResources> openResFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, "cannot open " + path);
        return nullptr;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The parser reports into a local string so that the path can be put in front, even when the
    // caller's error pointer is null.
    std::string why;
    auto result = parseResBytes(bytes, &why);
    if (!result) setError(error, path + ": " + why);
    return result;
}

// ---- PIPL ----

std::string fourCharCode(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(code >> shift & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            // Eleven characters hold 0x, eight digits and the terminating NUL.
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        s += c;
    }
    return s;
}

namespace {

// The array of 5 accepts exactly four characters and the NUL, so a literal of another length does
// not compile. The first character is the top byte: ADBE is 0x41444245, which the file stores as
// the bytes 45 42 44 41.
constexpr uint32_t code4(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

std::string quoted(uint32_t code) { return "'" + fourCharCode(code) + "'"; }

}  // namespace

// Layout: header word 1 (16-bit), version 0 and the number of properties (32-bit each, unaligned), then the
// properties back to back: vendor, key (four-character codes stored as 32-bit little-endian integers), id,
// data length (a multiple of 4) and the data.
std::optional<Pipl> parsePipl(const Bytes& bytes, std::string* error) {
    // Sets the message and yields nullopt, so each check below can report and return in one
    // statement.
    auto fail = [&](const std::string& text) -> std::optional<Pipl> {
        setError(error, text);
        return std::nullopt;
    };
    const std::string size = "PIPL is " + std::to_string(bytes.size()) + " bytes";
    Reader r(bytes);
    uint16_t headerWord = r.u16();
    uint32_t version = r.u32();
    uint32_t count = r.u32();
    if (!r.ok()) return fail(size + ", shorter than its 10-byte header");
    if (headerWord != 1) return fail("PIPL header word is " + std::to_string(headerWord) + ", not 1");
    if (version != 0) return fail("PIPL version is " + std::to_string(version) + ", not 0");

    struct Property { uint32_t key; Bytes data; };
    std::vector<Property> props;
    // The count comes from the data, so nothing is allocated from it; a count that is too large
    // ends at the first property that does not fit.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t vendor = r.u32();
        uint32_t key = r.u32();
        r.u32();  // property id
        uint32_t length = r.u32();
        // Must come before the copy below, whose iterators are valid only if length bytes remain.
        if (!r.ok() || !r.has(length)) return fail(size + ", shorter than its properties");
        if (vendor != code4("ADBE"))
            return fail("property " + quoted(key) + " has vendor " + quoted(vendor) + ", not 'ADBE'");
        if (length % 4 != 0)
            return fail("property " + quoted(key) + " has length " + std::to_string(length) + ", not a multiple of 4");
        auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(r.at());
        props.push_back({key, Bytes(begin, begin + length)});
        r.seek(r.at() + length);
    }
    // The properties must end exactly at the end of the block. Each was checked to fit, so the
    // position cannot exceed the size and the subtraction cannot wrap.
    if (r.at() != bytes.size())
        return fail(size + ", " + std::to_string(bytes.size() - r.at()) + " bytes longer than its " +
                    std::to_string(count) + " properties");

    // With duplicate keys the first property wins. The pointer refers into props, which no longer
    // changes from here on.
    auto property = [&](const char (&key)[5]) -> const Bytes* {
        for (const auto& p : props)
            if (p.key == code4(key)) return &p.data;
        return nullptr;
    };
    // Returns the error message on failure and nullopt on success, so a filled result in the
    // checks below means trouble. The text lambda follows the same convention.
    auto integer = [&](const char (&key)[5], uint32_t* out) -> std::optional<std::string> {
        const Bytes* data = property(key);
        if (data == nullptr) return "no '" + std::string(key) + "' property";
        if (data->size() != 4)
            return "'" + std::string(key) + "' holds " + std::to_string(data->size()) + " bytes, not 4";
        Reader d(*data);
        *out = d.u32();
        return std::nullopt;
    };
    auto text = [&](const char (&key)[5], std::string* out) -> std::optional<std::string> {
        const Bytes* data = property(key);
        if (data == nullptr) return "no '" + std::string(key) + "' property";
        // The text ends at the first NUL and the rest is ignored, which allows for padding up to a
        // multiple of 4: five characters and three NULs fill 8 bytes.
        auto nul = std::find(data->begin(), data->end(), 0);
        if (nul == data->end()) return "'" + std::string(key) + "' text is not NUL-terminated";
        if (nul == data->begin()) return "'" + std::string(key) + "' text is empty";
        *out = std::string(data->begin(), nul);
        return std::nullopt;
    };

    Pipl pipl;
    uint32_t ivrs = 0;
    // The kind is checked before the other properties are looked up, so another kind of plug-in is
    // reported as such and not as lacking an entry point.
    if (auto e = integer("kind", &pipl.kind)) return fail(*e);
    if (pipl.kind != code4("SPEA")) return fail("kind is " + quoted(pipl.kind) + ", not 'SPEA'");
    if (auto e = integer("ivrs", &ivrs)) return fail(*e);
    pipl.interfaceVersion = static_cast<int32_t>(ivrs);
    if (auto e = text("wx86", &pipl.entryPoint)) return fail(*e);
    if (auto e = text("pinm", &pipl.pluginName)) return fail(*e);
    return pipl;
}

// ---- Strings ----

// A string block holds 16 strings, each a 16-bit length in UTF-16 units followed by that many units.
std::optional<std::string> loadString(const ModuleResources& resources, uint16_t id) {
    // Blocks are numbered from 1. String 130 is in block 130 / 16 + 1 = 9, at position 130 % 16 =
    // 2.
    auto block = resources.find(kResString, static_cast<uint16_t>(id / 16 + 1));
    if (!block) return std::nullopt;
    Reader r(*block);
    for (int i = 0; i < id % 16; ++i) {
        uint16_t length = r.u16();
        // Strings vary in length, so the earlier ones have to be stepped over one by one. An
        // unused slot has length 0 and takes only its two length bytes.
        r.seek(r.at() + 2u * length);
    }
    uint16_t length = r.u16();
    // A zero length counts as no string at all, so callers cannot tell an unused slot from an
    // empty text.
    if (!r.ok() || length == 0 || !r.has(2u * length)) return std::nullopt;
    std::u16string s;
    for (uint16_t i = 0; i < length; ++i) s.push_back(static_cast<char16_t>(r.u16()));
    return Reader::toUtf8(s);
}

// ---- Dialogs ----

namespace {

std::string className(uint16_t ordinal) {
    static const char* const names[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
    // Ordinals 0x80 to 0x85 index the table directly: 0x82 gives static. Others are kept as a
    // number, so 200 becomes #200.
    if (ordinal >= 0x80 && ordinal <= 0x85) return names[ordinal - 0x80];
    return "#" + std::to_string(ordinal);
}

// Advances the caller's reader past one field. Only for an item's class are ordinals turned into
// predefined class names; for a menu or a text the number is a resource id.
std::string nameField(Reader& r, bool isClass) {
    uint16_t ordinal = 0;
    bool isOrdinal = false;
    std::string s = r.nameOrOrdinal(&ordinal, &isOrdinal);
    if (!isOrdinal) return s;
    return isClass ? className(ordinal) : "#" + std::to_string(ordinal);
}

}  // namespace

// DLGTEMPLATE: style, extended style, item count, x, y, cx, cy; menu, window class, title; with DS_SETFONT the
// point size and the font name. Then each item, DWORD-aligned: style, extended style, x, y, cx, cy, id (16-bit),
// class, text, and a count of creation bytes that follow.
std::optional<DialogTemplate> parseDialog(const Bytes& bytes) {
    constexpr uint32_t dsSetFont = 0x40;
    Reader r(bytes);
    // Tested before anything is decoded, because these four bytes would otherwise pass as a style
    // of 0xFFFF0001.
    if (bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF)
        return std::nullopt;  // DLGTEMPLATEEX
    DialogTemplate d;
    d.style = r.u32();
    d.exStyle = r.u32();
    uint16_t count = r.u16();
    d.x = r.i16();
    d.y = r.i16();
    d.cx = r.i16();
    d.cy = r.i16();
    d.menu = nameField(r, false);
    d.windowClass = nameField(r, false);
    d.title = r.utf16z();
    // The font fields exist only when this style bit is set. Reading them without it would consume
    // the start of the first item.
    if (d.style & dsSetFont) {
        d.fontSize = r.u16();
        d.fontName = r.utf16z();
    }
    // A failed count reads as 0, so a cut-off header skips the loop and is caught by the final
    // ok() test.
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        // Class and text vary in length, so each item may need padding before it, counted from the
        // start of the block.
        r.align4();
        DialogItem item;
        item.style = r.u32();
        item.exStyle = r.u32();
        item.x = r.i16();
        item.y = r.i16();
        item.cx = r.i16();
        item.cy = r.i16();
        // Read as signed, so the stored value 0xFFFF becomes -1.
        item.id = r.i16();
        item.cls = nameField(r, true);
        item.text = nameField(r, false);
        uint16_t extra = r.u16();
        // has() also fails if any earlier field of this item ran past the end, so an incomplete
        // item is never added; the whole dialog is rejected.
        if (!r.has(extra)) return std::nullopt;
        r.seek(r.at() + extra);
        d.items.push_back(std::move(item));
    }
    if (!r.ok()) return std::nullopt;
    return d;
}

// ---- Cursors and icons ----

std::optional<Bitmap> decodeIconImage(const Bytes& dib) {
    Reader r(dib);
    uint32_t headerSize = r.u32();
    int32_t width = static_cast<int32_t>(r.u32());
    int32_t doubledHeight = static_cast<int32_t>(r.u32());
    r.u16();  // planes
    uint16_t bpp = r.u16();
    uint32_t compression = r.u32();
    // Skips the image size and resolution fields, from offset 20 to 32, to reach the number of
    // colours used.
    r.seek(32);
    uint32_t colorsUsed = r.u32();
    // The stored height covers the colour rows and the mask rows together, so it must be even, and
    // 512 means 256 visible rows. Bounding both dimensions also keeps the size calculations below
    // small.
    if (!r.ok() || headerSize < 40 || headerSize > dib.size() || compression != 0 || width <= 0 || width > 256 ||
        doubledHeight <= 0 || doubledHeight % 2 != 0 || doubledHeight > 512)
        return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    const int height = doubledHeight / 2;

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // Zero means a full palette, so 4 bits per pixel gives 16 entries. A smaller count
        // shortens the table and moves the pixels forward.
        uint32_t colours = colorsUsed != 0 ? colorsUsed : 1u << bpp;
        if (colours > (1u << bpp)) return std::nullopt;
        r.seek(headerSize);
        // Dropping the top byte leaves alpha at 0, which the mask step below relies on.
        for (uint32_t i = 0; i < colours; ++i) palette.push_back(r.u32() & 0xFFFFFFu);  // BGRX -> 0x00RRGGBB
    } else {
        r.seek(headerSize);
    }
    const size_t xorAt = r.at();
    // Rows are padded to 32 bits: 17 pixels at 4 bits are 68 bits, so (68 + 31) / 32 * 4 = 12
    // bytes. The mask has one bit per pixel, so its row takes 4.
    const size_t xorStride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
    const size_t andAt = xorAt + xorStride * height;
    const size_t andStride = (static_cast<size_t>(width) + 31) / 32 * 4;
    // Covers failed palette reads as well as both pixel areas. The loops below use raw pointers
    // without further checks and depend on it.
    if (!r.ok() || andAt + andStride * height > dib.size()) return std::nullopt;

    Bitmap bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bitsPerPixel = bpp;
    bmp.argb.resize(static_cast<size_t>(width) * height);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so output row 0 comes from the last stored row, in the mask
        // as well.
        const uint8_t* xorRow = dib.data() + xorAt + (height - 1 - y) * xorStride;
        const uint8_t* andRow = dib.data() + andAt + (height - 1 - y) * andStride;
        for (int x = 0; x < width; ++x) {
            uint32_t colour;  // 0xAARRGGBB with alpha from the image where it has one
            if (bpp <= 8) {
                size_t bit = static_cast<size_t>(x) * bpp;
                // The leftmost pixel is in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 8 - 4 - 4 = 0, the low half.
                uint32_t index = (xorRow[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A shortened palette can leave index values without a colour, and one such pixel
                // rejects the whole image.
                if (index >= palette.size()) return std::nullopt;
                colour = palette[index];
            } else {
                const uint8_t* p = xorRow + static_cast<size_t>(x) * (bpp / 8);
                colour = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
                if (bpp == 32) {
                    colour |= static_cast<uint32_t>(p[3]) << 24;
                    // Noted from the stored byte, before the mask below can clear it.
                    anyAlpha = anyAlpha || p[3] != 0;
                }
            }
            bool masked = (andRow[x / 8] >> (7 - x % 8)) & 1;
            // A set mask bit means transparent. Images without their own alpha become opaque where
            // the bit is clear; 32-bit images keep their alpha and only lose it where the bit is
            // set.
            if (bpp != 32) colour = masked ? colour : (colour | 0xFF000000u);
            else if (masked) colour &= 0x00FFFFFFu;
            bmp.argb[static_cast<size_t>(y) * width + x] = colour;
        }
    }
    if (bpp == 32 && !anyAlpha) {
        // A 32-bit image without alpha falls back on its AND mask: rebuild alpha from it.
        for (int y = 0; y < height; ++y) {
            const uint8_t* andRow = dib.data() + andAt + (height - 1 - y) * andStride;
            for (int x = 0; x < width; ++x)
                if (!((andRow[x / 8] >> (7 - x % 8)) & 1)) bmp.argb[static_cast<size_t>(y) * width + x] |= 0xFF000000u;
        }
    }
    return bmp;
}

namespace {

// Group directory: reserved, type (1 icon, 2 cursor), count, then 14-byte entries whose last field is the
// image's resource id. Returns the ids, or nothing when the group is malformed.
std::vector<uint16_t> groupImageIds(const Bytes& group, uint16_t expectedType) {
    Reader r(group);
    r.u16();
    uint16_t type = r.u16();
    uint16_t count = r.u16();
    std::vector<uint16_t> ids;
    if (!r.ok() || type != expectedType) return ids;
    for (uint16_t i = 0; i < count; ++i) {
        // Entries start at 6 and the id is at offset 12 in each, so entry 1 has its id at 6 + 14 +
        // 12 = 32.
        r.seek(6 + 14u * i + 12);
        uint16_t id = r.u16();
        // One id past the end discards those already read, so a cut-off directory never yields a
        // partial list.
        if (!r.ok()) return {};
        ids.push_back(id);
    }
    return ids;
}

}  // namespace

// Follows the group directory to its first image and ignores the others. Any missing or
// undecodable step gives nullopt.
std::optional<Bitmap> loadGroupCursor(const ModuleResources& resources, uint16_t groupId) {
    auto group = resources.find(kResGroupCursor, groupId);
    if (!group) return std::nullopt;
    auto ids = groupImageIds(*group, 2);
    if (ids.empty()) return std::nullopt;
    auto image = resources.find(kResCursor, ids.front());
    // At least 4 bytes are needed for the hot spot reads and for begin() + 4 below.
    if (!image || image->size() < 4) return std::nullopt;
    // A cursor image starts with its hot spot, x and y as 16-bit values, before the bitmap.
    Reader r(*image);
    int hotX = r.u16();
    int hotY = r.u16();
    // The hot spot is cut off because the decoder uses offsets counted from the bitmap header.
    auto bmp = decodeIconImage(Bytes(image->begin() + 4, image->end()));
    if (!bmp) return std::nullopt;
    bmp->hotX = hotX;
    bmp->hotY = hotY;
    return bmp;
}

// Returns the images in directory order. An image that is missing or cannot be decoded is left out
// without stopping the rest, so the result may be shorter than the directory, or empty.
std::vector<Bitmap> loadGroupIcon(const ModuleResources& resources, uint16_t groupId) {
    std::vector<Bitmap> out;
    auto group = resources.find(kResGroupIcon, groupId);
    if (!group) return out;
    for (uint16_t id : groupImageIds(*group, 1)) {
        auto image = resources.find(kResIcon, id);
        if (!image) continue;
        if (auto bmp = decodeIconImage(*image)) out.push_back(std::move(*bmp));
    }
    return out;
}

}  // namespace host

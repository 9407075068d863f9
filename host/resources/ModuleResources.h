// Reading a module's Windows resources, and decoding the kinds the host cares about.
//
// One interface, two back ends:
//   - openResFile: a compiled resource file (".res", the 32-bit format windres -O res writes). On Linux the
//     module's resources live in PellistraTool.res beside PellistraTool.so.
//   - openModuleResources / openModuleFileResources (Windows only): the resources of a loaded module, read with
//     FindResourceEx / LoadResource / EnumResource*.
//
// The decoders are pure functions over bytes (or over a ModuleResources): the plug-in property list, string
// tables, standard dialog templates, and group cursors and icons with their device-independent bitmaps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace host {

// Numeric resource types.
constexpr uint16_t kResCursor = 1;
constexpr uint16_t kResIcon = 3;
constexpr uint16_t kResDialog = 5;
constexpr uint16_t kResString = 6;
constexpr uint16_t kResGroupCursor = 12;
constexpr uint16_t kResGroupIcon = 14;
constexpr uint16_t kResVersion = 16;
constexpr uint16_t kResManifest = 24;

// Language of every resource the host reads: English (United States).
constexpr uint16_t kLanguageEnglishUS = 1033;

// A resource type: a number (id, name empty) or a name (id 0). Names are kept in upper case, as the resource
// compiler stores them and as Windows compares them, so ResType("pipl") == ResType("PIPL").
struct ResType {
    uint16_t id = 0;
    std::string name;

    ResType() = default;
    ResType(uint16_t number) : id(number) {}                 // NOLINT: implicit on purpose, find(kResDialog, ..)
    ResType(const char* typeName) : ResType(std::string(typeName)) {}  // NOLINT: find("PIPL", ..)
    ResType(std::string typeName);                           // NOLINT

    bool isNamed() const { return !name.empty(); }
    std::string describe() const;  // "PIPL" or "6"
    bool operator==(const ResType& other) const { return id == other.id && name == other.name; }
    bool operator!=(const ResType& other) const { return !(*this == other); }
    bool operator<(const ResType& other) const {
        return id != other.id ? id < other.id : name < other.name;
    }
};

class ModuleResources {
public:
    virtual ~ModuleResources();
    // Raw bytes of the resource (type, id) in language 1033, or nullopt.
    virtual std::optional<std::vector<uint8_t>> find(const ResType& type, uint16_t id) const = 0;
    // Every (type, id) present with a numeric id, in any language, each once, sorted: for inventory checks.
    // (Resources with a name instead of an id are not listed and cannot be found.)
    virtual std::vector<std::pair<ResType, uint16_t>> list() const = 0;
};

// Resources held as a table of their bytes by (type, id, language): what the .res reader and the PE32 loader make.
class ResourceTable : public ModuleResources {
public:
    std::map<std::tuple<ResType, uint16_t, uint16_t>, std::vector<uint8_t>> entries;

    std::optional<std::vector<uint8_t>> find(const ResType& type, uint16_t id) const override;
    std::vector<std::pair<ResType, uint16_t>> list() const override;
};

// The .res back end. Null, with *error saying what is wrong (when error is not null), if the file cannot be
// read or is not a well-formed resource file.
std::unique_ptr<ModuleResources> openResFile(const std::string& path, std::string* error);
std::unique_ptr<ModuleResources> parseResBytes(const std::vector<uint8_t>& bytes, std::string* error);

#ifdef _WIN32
// The resources of a loaded module; the caller keeps the module loaded while the result is used.
std::unique_ptr<ModuleResources> openModuleResources(HMODULE module);
// Maps a module file as data (none of its code runs) and reads its resources; unmapped with the result.
std::unique_ptr<ModuleResources> openModuleFileResources(const std::string& path, std::string* error);
#endif

// ---- The plug-in property list (type "PIPL", id 16000) ----

struct Pipl {
    uint32_t kind = 0;             // four-character code, first character in the most significant byte: 'SPEA'
    int32_t interfaceVersion = 0;  // 'ivrs'
    std::string entryPoint;        // 'wx86': the name of the entry point for 32-bit x86 Windows
    std::string pluginName;        // 'pinm'
};

// Checks the layout (10-byte header with word 1, version 0 and the property count; properties of vendor
// 'ADBE' with lengths that are multiples of 4 and fill the list exactly) and the four properties 'kind'
// (which must be 'SPEA'), 'ivrs', 'wx86' and 'pinm' (NUL-terminated texts). On a fault returns nullopt and
// sets *error to one sentence that names it, e.g. "PIPL is 100 bytes, shorter than its properties",
// "no 'wx86' property", "kind is 'XXXX', not 'SPEA'".
std::optional<Pipl> parsePipl(const std::vector<uint8_t>& bytes, std::string* error);

// A four-character code as text: "SPEA", or "0x0000002A" when a byte is not printable.
std::string fourCharCode(uint32_t code);

// ---- Strings ----

// String `id` from the RT_STRING block id / 16 + 1, converted to UTF-8. nullopt when the block is missing,
// malformed, or holds an empty string at that place (Windows' LoadString reads such a string as absent).
std::optional<std::string> loadString(const ModuleResources& resources, uint16_t id);

// ---- Dialog templates ----

struct DialogItem {
    int32_t id = 0;         // the template's 16-bit id, sign-extended: 0xFFFF reads -1
    std::string cls;        // "button", "edit", "static", "listbox", "scrollbar", "combobox" for the predefined
                            // class ordinals 0x80..0x85; a class given by name as written; another ordinal "#n"
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string text;       // UTF-8; an ordinal (e.g. an image id) reads "#n"
};

struct DialogTemplate {
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, windowClass;  // empty when the template names none; an ordinal reads "#n"
    std::string title;
    std::string fontName;           // with fontSize, present only when the style has DS_SETFONT (0x40)
    uint16_t fontSize = 0;
    std::vector<DialogItem> items;
};

// Standard (DIALOG) templates only; nullopt for an extended (DIALOGEX) template or a truncated one.
std::optional<DialogTemplate> parseDialog(const std::vector<uint8_t>& bytes);

// ---- Cursors and icons ----

// A decoded image, top row first: argb[y * width + x] is 0xAARRGGBB. A transparent pixel has alpha 0; a pixel
// that would invert the screen (AND-mask bit set over a non-black XOR colour) has alpha 0 and keeps that colour
// in its RGB bits, so isInverting() finds it.
struct Bitmap {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;  // cursors only
    int bitsPerPixel = 0;
    std::vector<uint32_t> argb;

    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
    bool transparent(int x, int y) const { return (at(x, y) >> 24) == 0; }
    static bool isInverting(uint32_t pixel) { return (pixel >> 24) == 0 && (pixel & 0xFFFFFFu) != 0; }
};

// An icon/cursor device-independent bitmap (BITMAPINFOHEADER, palette, XOR image, AND mask; the header's
// height counts both masks). 1, 4, 8, 24 and 32 bits per pixel. nullopt when malformed.
std::optional<Bitmap> decodeIconImage(const std::vector<uint8_t>& dib);

// The first image of group cursor `groupId` (RT_GROUP_CURSOR -> RT_CURSOR), with its hot spot.
std::optional<Bitmap> loadGroupCursor(const ModuleResources& resources, uint16_t groupId);

// Every image of group icon `groupId` (RT_GROUP_ICON -> RT_ICON) in the group's order; empty if the group is
// absent. An image that is missing or cannot be decoded is left out.
std::vector<Bitmap> loadGroupIcon(const ModuleResources& resources, uint16_t groupId);

}  // namespace host

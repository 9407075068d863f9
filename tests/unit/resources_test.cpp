// The host's resource reader: the module's built resources read back through it, and the faults it must name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "resources/ModuleResources.h"

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;

// The module's resources as the host on this platform reads them: the .res file beside the module on Linux,
// the module file itself on Windows. The test binary runs in the build's bin folder.
std::unique_ptr<ModuleResources> builtResources(std::string* error) {
#ifdef _WIN32
    return openModuleFileResources("PellistraTool.aip", error);
#else
    return openResFile("PellistraTool.res", error);
#endif
}

// Opening the resources is done once for the suite, not once per test, so the pointer has to be
// static: the test framework builds a new fixture object for each test. The tests reach it only
// through res(), which is const, so no test can change what the next one reads.
class BuiltResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // release() passes ownership from the unique_ptr to the static raw pointer, which
        // TearDownTestSuite must delete.
        resources_ = builtResources(&error).release();
        ASSERT_NE(resources_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete resources_;
        resources_ = nullptr;
    }
    // Dereferences without a check, so it relies on SetUpTestSuite having got past its assertion.
    const ModuleResources& res() const { return *resources_; }

    static ModuleResources* resources_;
};
ModuleResources* BuiltResources::resources_ = nullptr;

TEST_F(BuiltResources, ListsTheInventoryAndFindsOnlyWhatIsThere) {
    auto all = res().list();
    // Searches the one list taken above for the exact type and id pair. The id is a uint16_t so
    // that make_pair gives the element type of the list.
    auto has = [&](const ResType& type, uint16_t id) {
        return std::find(all.begin(), all.end(), std::make_pair(type, id)) != all.end();
    };
    EXPECT_TRUE(has("PIPL", 16000));
    EXPECT_TRUE(has("PNGI", 1801));
    EXPECT_TRUE(has(kResGroupCursor, 18009));
    EXPECT_TRUE(has(kResGroupIcon, 18057));
    EXPECT_TRUE(has(kResManifest, 2));
    EXPECT_FALSE(has(kResGroupIcon, 18050));
    // value_or turns a missing resource into an empty buffer, so its absence shows up as size 0 in
    // the failure message instead of dereferencing an empty optional.
    EXPECT_EQ(res().find("pipl", 16000).value_or(Bytes()).size(), 118u);  // type names compare in upper case
    EXPECT_EQ(res().find("PNGI", 1801).value_or(Bytes()).size(), 5429u);
    // Both types do have entries under other ids, so these two lookups must fail on the id alone.
    EXPECT_FALSE(res().find(kResDialog, 17001));
    EXPECT_FALSE(res().find("PIPL", 16001));
}

TEST_F(BuiltResources, PropertyList) {
    std::string error;
    auto pipl = parsePipl(res().find("PIPL", 16000).value_or(Bytes()), &error);
    ASSERT_TRUE(pipl) << error;
    EXPECT_EQ(fourCharCode(pipl->kind), "SPEA");
    EXPECT_EQ(pipl->interfaceVersion, 2);
    EXPECT_EQ(pipl->entryPoint, "PluginMain");
    EXPECT_EQ(pipl->pluginName, "PellistraToolPLGName");
}

TEST_F(BuiltResources, Strings) {
    const std::pair<uint16_t, const char*> present[] = {
        {18101, "Arrange Tool"},
        {18104, "Lock Tool"},
        {16050, "<Mac strings begin at index 1>"},
        {16055, "SEGM"},
        {16062, "The filter cannot complete because of an unknown error."},
    };
    // The placeholder makes a missing string fail as a readable mismatch.
    for (const auto& [id, text] : present) EXPECT_EQ(loadString(res(), id).value_or("<absent>"), text) << id;
    // Strings are stored in blocks of 16, where block n holds ids (n - 1) * 16 up to n * 16 - 1.
    // So 18100 and 18105 share block 1132 (18096 to 18111) with the present 18101, and 16063 is
    // the last place of block 1004. Id 17000 falls in block 1063, which is the missing one.
    for (uint16_t id : {18100, 18105, 16063, 17000})  // empty places in present blocks, and a missing block
        EXPECT_FALSE(loadString(res(), id)) << id;
}

TEST_F(BuiltResources, ErrorDialogTemplate) {
    auto dialog = parseDialog(res().find(kResDialog, 16051).value_or(Bytes()));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->style, 0x90C800C0u);
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_EQ((std::vector<int>{dialog->x, dialog->y, dialog->cx, dialog->cy}), (std::vector<int>{0, 0, 185, 92}));
    EXPECT_EQ(dialog->title, "Plug-in Error");
    EXPECT_EQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontSize, 8);
    EXPECT_EQ(dialog->menu, "");
    // This must be an ASSERT, because the lines below index items 0 to 3 and would read past the
    // end of a shorter list.
    ASSERT_EQ(dialog->items.size(), 4u);
    const DialogItem& ok = dialog->items[0];
    EXPECT_EQ(ok.id, 1);
    EXPECT_EQ(ok.cls, "button");
    EXPECT_EQ(ok.style, 0x50010001u);
    EXPECT_EQ((std::vector<int>{ok.x, ok.y, ok.cx, ok.cy}), (std::vector<int>{127, 65, 50, 14}));
    EXPECT_EQ(ok.text, "OK");
    EXPECT_EQ(dialog->items[2].text, "Code");
    EXPECT_EQ(dialog->items[3].cls, "static");
    EXPECT_EQ(dialog->items[3].style, 0x50000007u);
    EXPECT_EQ(dialog->items[3].text, "");

    auto about = parseDialog(res().find(kResDialog, 16050).value_or(Bytes()));
    ASSERT_TRUE(about);
    ASSERT_EQ(about->items.size(), 3u);
    EXPECT_EQ(about->items[1].id, -1);  // static texts without an id
    // The search text spans the line break, so it matches only if the parser keeps a single
    // newline right after the full stop; a carriage return between them would fail.
    EXPECT_NE(about->items[1].text.find(".\nwww.calvenard.com"), std::string::npos);
}

TEST_F(BuiltResources, CursorsAndIcons) {
    auto arrow = loadGroupCursor(res(), 18001);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->width, 32);
    EXPECT_EQ(arrow->height, 32);
    EXPECT_EQ(arrow->bitsPerPixel, 1);
    EXPECT_EQ(arrow->hotX, 12);
    EXPECT_EQ(arrow->hotY, 9);
    // The two masks of a 1-bit cursor can make a pixel black, white, transparent or an inversion
    // of the screen. One pixel is sampled for each of the first three, and the loop rules out the
    // fourth for the whole image. The black sample is the hot spot itself.
    EXPECT_EQ(arrow->at(12, 9), 0xFF000000u);  // the tip is black
    EXPECT_EQ(arrow->at(11, 8), 0xFFFFFFFFu);  // inside the white border
    EXPECT_TRUE(arrow->transparent(0, 0));
    for (uint32_t px : arrow->argb) EXPECT_FALSE(Bitmap::isInverting(px));

    auto spare = loadGroupCursor(res(), 18010);
    ASSERT_TRUE(spare);
    EXPECT_EQ(std::make_pair(spare->hotX, spare->hotY), std::make_pair(15, 20));
    EXPECT_FALSE(loadGroupCursor(res(), 18004));

    auto icons = loadGroupIcon(res(), 18051);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].bitsPerPixel, 1);
    EXPECT_EQ(icons[1].bitsPerPixel, 4);
    EXPECT_EQ(icons[1].at(6, 15), 0xFFC0C0C0u);  // light grey band of the 16-colour image
    // A missing icon group gives an empty list, whereas a missing cursor group gives a result that
    // tests false.
    EXPECT_TRUE(loadGroupIcon(res(), 18050).empty());
}

// ---- Property lists the host must refuse ----

void put32(Bytes& b, size_t at, uint32_t v) {
    // Writes the least significant byte first, so 42 becomes 2A 00 00 00. There is no bounds
    // check: the buffer must already reach at + 4.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Puts the first character in the highest byte, so "SPEA" is 0x53504541. Because put32 stores the
// low byte first, a code lands in the buffer reversed, as A E P S. The string needs at least four
// characters.
uint32_t code(const char* s) {
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
           static_cast<uint32_t>(s[3]);
}

// A well-formed list laid out like the module's: properties start at 10, 30, 50 and 78; 118 bytes.
Bytes goodPipl() {
    // The header word 1 sits at offset 0 and the property count 4 at offset 6; the broken cases
    // patch these bytes directly.
    Bytes b = {1, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    // Appends a 16-byte property header (vendor, key, a zero, data length) and then the data.
    // Nothing is padded here, so callers pass data whose length is a multiple of 4. For the
    // property at 10, the key is at 14, the length at 22 and the data at 26.
    auto prop = [&](const char* key, const Bytes& data) {
        size_t at = b.size();
        b.resize(at + 16);
        put32(b, at, code("ADBE"));
        put32(b, at + 4, code(key));
        put32(b, at + 8, 0);
        put32(b, at + 12, static_cast<uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    };
    // n must exceed the string length, since the zero fill supplies the terminator: "PluginMain"
    // is 10 characters in 12 bytes, leaving two NULs.
    auto text = [](const char* s, size_t n) {
        Bytes d(n, 0);
        std::memcpy(d.data(), s, std::strlen(s));
        return d;
    };
    prop("kind", {'A', 'E', 'P', 'S'});
    prop("ivrs", {2, 0, 0, 0});
    prop("wx86", text("PluginMain", 12));
    prop("pinm", text("PellistraToolPLGName", 24));
    return b;
}

TEST(ParsePipl, AcceptsTheWellFormedList) {
    std::string error;
    auto pipl = parsePipl(goodPipl(), &error);
    ASSERT_TRUE(pipl) << error;
    EXPECT_EQ(pipl->kind, code("SPEA"));
    EXPECT_EQ(pipl->entryPoint, "PluginMain");
}

TEST(ParsePipl, RefusesBrokenListsSayingWhy) {
    struct Case {
        const char* what;
        void (*breakIt)(Bytes&);
        const char* error;
    };
    // The patch offsets follow from the layout of goodPipl and must move with it. The 'wx86'
    // property starts at 50, so its key is at 54, its length at 62 and its text at 66; 'pinm'
    // starts at 78, with its key at 82 and text at 94. With the count lowered to 3, reading stops
    // at 78 and leaves 118 - 78 = 40 bytes over.
    const Case cases[] = {
        {"cut short", [](Bytes& b) { b.resize(100); }, "PIPL is 100 bytes, shorter than its properties"},
        {"no header", [](Bytes& b) { b.resize(6); }, "PIPL is 6 bytes, shorter than its 10-byte header"},
        {"one property too many", [](Bytes& b) { b[6] = 5; }, "PIPL is 118 bytes, shorter than its properties"},
        {"one property too few", [](Bytes& b) { b[6] = 3; }, "PIPL is 118 bytes, 40 bytes longer than its 3 properties"},
        {"header word", [](Bytes& b) { b[0] = 2; }, "PIPL header word is 2, not 1"},
        {"vendor", [](Bytes& b) { put32(b, 30, code("ACME")); }, "property 'ivrs' has vendor 'ACME', not 'ADBE'"},
        {"kind", [](Bytes& b) { put32(b, 26, code("XXXX")); }, "kind is 'XXXX', not 'SPEA'"},
        {"no kind", [](Bytes& b) { put32(b, 14, code("knd ")); }, "no 'kind' property"},
        {"no entry point", [](Bytes& b) { put32(b, 54, code("wx64")); }, "no 'wx86' property"},
        {"no name", [](Bytes& b) { put32(b, 82, code("name")); }, "no 'pinm' property"},
        {"length not a multiple of 4", [](Bytes& b) { put32(b, 62, 10); },
         "property 'wx86' has length 10, not a multiple of 4"},
        {"entry point without NUL", [](Bytes& b) { std::memcpy(&b[66], "PluginMainXY", 12); },
         "'wx86' text is not NUL-terminated"},
        {"empty name", [](Bytes& b) { std::memset(&b[94], 0, 24); }, "'pinm' text is empty"},
        {"trailing bytes", [](Bytes& b) { b.resize(122, 0); }, "PIPL is 122 bytes, 4 bytes longer than its 4 properties"},
        {"unprintable kind", [](Bytes& b) { put32(b, 26, 42); }, "kind is '0x0000002A', not 'SPEA'"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy and gets its own error string, so neither damage nor a
        // message can carry over from the case before.
        Bytes b = goodPipl();
        c.breakIt(b);
        std::string error;
        EXPECT_FALSE(parsePipl(b, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// ---- The .res format itself, on a small hand-made file ----

class ResWriter {
public:
    // This entry takes 32 bytes: 8 for the sizes, 4 each for type and id, and a 16-byte tail. The
    // first real entry therefore starts at offset 32.
    ResWriter() { entry(ordinal(0), ordinal(0), 0, {}); }  // the leading empty entry

    // The FF FF marker tells a numeric type or id from a name; 7 becomes FF FF 07 00.
    static Bytes ordinal(uint16_t n) { return {0xFF, 0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}; }
    // Widens each character to two bytes and ends with a two-byte zero, so "PNGI" takes 10 bytes.
    // Only ASCII text comes out right.
    static Bytes name(const char* s) {
        Bytes b;
        for (; *s; ++s) b.insert(b.end(), {static_cast<uint8_t>(*s), 0});
        b.insert(b.end(), {0, 0});
        return b;
    }

    // The sizes come first in the file but are built last, because the header size includes its
    // own padding and the 8 size bytes. With type "PNGI" and a numeric id, 10 + 4 + 8 = 22 is
    // padded to 24, and the tail makes it 40. The data size is recorded without padding, while the
    // data itself is filled up to a multiple of 4 so that the next entry starts aligned.
    void entry(const Bytes& type, const Bytes& id, uint16_t language, const Bytes& data) {
        Bytes header = type;
        header.insert(header.end(), id.begin(), id.end());
        while ((header.size() + 8) % 4) header.push_back(0);
        Bytes tail(16, 0);
        tail[6] = static_cast<uint8_t>(language);
        tail[7] = static_cast<uint8_t>(language >> 8);
        header.insert(header.end(), tail.begin(), tail.end());
        Bytes sizes(8, 0);
        put32(sizes, 0, static_cast<uint32_t>(data.size()));
        put32(sizes, 4, static_cast<uint32_t>(header.size() + 8));
        bytes.insert(bytes.end(), sizes.begin(), sizes.end());
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        while (bytes.size() % 4) bytes.push_back(0);
    }

    Bytes bytes;
};

TEST(ResFile, ReadsNamedTypesAlignmentAndLanguages) {
    ResWriter w;
    w.entry(ResWriter::name("PNGI"), ResWriter::ordinal(7), 1033, {1, 2, 3});  // header and data need padding
    w.entry(ResWriter::ordinal(kResManifest), ResWriter::ordinal(2), 1031, {9});
    w.entry(ResWriter::ordinal(kResManifest), ResWriter::ordinal(2), 1033, {4, 5});
    w.entry(ResWriter::ordinal(kResDialog), ResWriter::name("NAMED"), 1033, {6});
    w.entry(ResWriter::ordinal(kResString), ResWriter::ordinal(3), 1031, {8});  // another language only
    std::string error;
    auto res = parseResBytes(w.bytes, &error);
    ASSERT_TRUE(res) << error;
    EXPECT_EQ(res->find("pngi", 7), (Bytes{1, 2, 3}));
    // The 1031 entry was written first, yet the 1033 one must be returned.
    EXPECT_EQ(res->find(kResManifest, 2), (Bytes{4, 5}));
    EXPECT_FALSE(res->find(kResString, 3));
    // The string entry is listed although find gives nothing for its language, the manifest
    // appears once despite two languages, and the dialog with a named id is left out. The order is
    // not that of writing: the string type precedes the manifest.
    EXPECT_EQ(res->list(), (std::vector<std::pair<ResType, uint16_t>>{
                               {ResType("PNGI"), 7}, {ResType(kResString), 3}, {ResType(kResManifest), 2}}));
}

TEST(ResFile, RefusesWhatIsNotAResourceFile) {
    ResWriter w;
    w.entry(ResWriter::ordinal(kResManifest), ResWriter::ordinal(2), 1033, {4, 5, 6, 7});
    // The file is 68 bytes, 32 for the leading entry and 36 for the manifest. Dropping the last 4
    // removes exactly the data that the entry at offset 32 still announces.
    Bytes cut(w.bytes.begin(), w.bytes.end() - 4);
    // Skipping 32 bytes removes the leading entry whole, so what remains is a well-formed entry in
    // the wrong place.
    Bytes noLead(w.bytes.begin() + 32, w.bytes.end());
    const std::pair<Bytes, const char*> cases[] = {
        {cut, "resource entry at offset 32 runs past the end of the file"},
        {noLead, "not a 32-bit resource file: the leading empty entry is missing"},
        {Bytes{}, "empty resource file"},
    };
    for (const auto& [bytes, message] : cases) {
        std::string error;
        EXPECT_FALSE(parseResBytes(bytes, &error)) << message;
        EXPECT_EQ(error, message);
    }
    std::string error;
    EXPECT_FALSE(openResFile("no-such-file.res", &error));
    EXPECT_EQ(error, "cannot open no-such-file.res");
}

TEST(ParseDialog, RefusesExtendedAndTruncatedTemplates) {
    // An extended template is recognised by its opening words 1 and FFFF, where a plain one has
    // its style.
    EXPECT_FALSE(parseDialog(Bytes{1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The word at offset 8 is the item count, 1. The 24 bytes end right after the three empty
    // fields for menu, class and title, so there is nothing to read the item from.
    Bytes header = {0x80, 0, 0xC8, 0x90, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(parseDialog(header)) << "one item announced, none there";
}

}  // namespace
}  // namespace host

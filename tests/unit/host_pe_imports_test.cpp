// Reading a mapped module's import table, and the plan that routes its USER32 imports through the host. Small
// images made here byte by byte (both PE32 and PE32+), and on Windows the real module as the loader left it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Loader.h"
#include "core/PeImports.h"
#if defined(_WIN32)
#include <windows.h>

#include "core/Session.h"
#endif

namespace host {
namespace pe {
namespace {

// A mapped image with one import directory: each library with its functions (a name, or "#N" for an ordinal).
struct Lib {
    std::string name;
    std::vector<std::string> functions;
};

// Builds an image as it lies in memory, so offsets in the vector are the image's relative
// addresses. The buffer starts as zeros, and the zeros left between the parts serve as the
// terminators of the lists and of the descriptor table. Use a builder for one build: a second
// would write over what the first left.
class ImageBuilder {
public:
    explicit ImageBuilder(bool plus) : plus_(plus), bytes_(0x4000, 0) {
        put16(0, 0x5A4D);
        put32(0x3C, 0x80);
        put32(0x80, 0x00004550);
        // The signature takes 4 bytes and the file header 20, so the optional header starts at
        // 0x80 + 24 = 0x98.
        size_t opt = 0x80 + 24;
        put16(opt, plus ? 0x20b : 0x10b);
        put32(opt + 56, static_cast<uint32_t>(bytes_.size()));   // SizeOfImage
        put32(opt + (plus ? 108 : 92), 16);                       // NumberOfRvaAndSizes
        // The directories follow the optional header's fixed fields, which are 16 bytes longer in
        // PE32+: they start at 0x108 there and at 0xF8 in PE32.
        dirs_ = opt + (plus ? 112 : 96);
    }
    // Lays out descriptors at 0x1000, the lists at 0x2000 on, texts at 0x3000 on; returns the image.
    std::vector<uint8_t> build(const std::vector<Lib>& libs, bool withNames = true) {
        // Nothing checks that one area stays clear of the next, so the libraries have to be few
        // and small.
        size_t slot = plus_ ? 8 : 4, desc = 0x1000, lists = 0x2000, texts = 0x3000;
        // Imports are directory entry 1 and an entry has 8 bytes: the address goes at +8, the size
        // at +12.
        put32(dirs_ + 8, static_cast<uint32_t>(desc));
        // One descriptor more than there are libraries, for the all-zero one that ends the table.
        put32(dirs_ + 12, static_cast<uint32_t>((libs.size() + 1) * 20));
        for (const Lib& lib : libs) {
            // Two parallel lists, each with a zero entry at its end. With two functions in PE32+ a
            // list takes 3 * 8 = 24 bytes: names at 0x2000, slots at 0x2018, and the next library
            // begins at 0x2030.
            size_t names = lists, iat = lists + (lib.functions.size() + 1) * slot;
            lists = iat + (lib.functions.size() + 1) * slot;
            // Without this list only the bound slots are left, and from those no function name can
            // be read.
            put32(desc, withNames ? static_cast<uint32_t>(names) : 0);
            put32(desc + 12, static_cast<uint32_t>(texts));
            texts = putText(texts, lib.name);
            put32(desc + 16, static_cast<uint32_t>(iat));
            for (size_t i = 0; i < lib.functions.size(); ++i) {
                uint64_t entry;
                if (lib.functions[i][0] == '#') {
                    // The top bit of an entry marks an ordinal: "#17" becomes 0x80000011 in PE32.
                    entry = std::stoul(lib.functions[i].substr(1)) | (plus_ ? uint64_t{1} << 63 : uint64_t{1} << 31);
                } else {
                    entry = texts;
                    // A name is preceded by a 2-byte hint. The entry points at the hint, which
                    // stays zero, and the text starts 2 bytes later.
                    texts = putText(texts + 2, lib.functions[i]);
                }
                putSlot(names + i * slot, entry);
                putSlot(iat + i * slot, 0xDEAD0000 + i);  // what binding wrote there
            }
            desc += 20;
        }
        return bytes_;
    }
private:
    void put16(size_t o, uint16_t v) { std::memcpy(&bytes_[o], &v, 2); }
    void put32(size_t o, uint32_t v) { std::memcpy(&bytes_[o], &v, 4); }
    // An entry is as wide as a pointer of the format; for PE32 the upper half is dropped.
    void putSlot(size_t o, uint64_t v) {
        if (plus_) std::memcpy(&bytes_[o], &v, 8);
        else put32(o, static_cast<uint32_t>(v));
    }
    // Copies the text with its terminating zero and returns the first offset after it.
    size_t putText(size_t o, const std::string& s) {
        std::memcpy(&bytes_[o], s.c_str(), s.size() + 1);
        return o + s.size() + 1;
    }
    bool plus_;
    std::vector<uint8_t> bytes_;
    size_t dirs_ = 0;
};

TEST(PeImports, ListsEveryImportWithItsSlotInBothFormats) {
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        std::vector<uint8_t> img = ImageBuilder(plus).build(
            {{"KERNEL32.dll", {"GetLastError", "#17"}}, {"USER32.dll", {"LoadCursorA", "SetCursor"}}});
        std::vector<Import> got;
        std::string error;
        ASSERT_TRUE(readImports(img.data(), img.size(), &got, &error)) << error;
        ASSERT_EQ(got.size(), 4u);
        unsigned slot = plus ? 8 : 4;
        const struct {
            const char* library;
            const char* name;
            uint32_t ordinal;
        } want[] = {{"KERNEL32.dll", "GetLastError", 0}, {"KERNEL32.dll", "", 17},
                    {"USER32.dll", "LoadCursorA", 0},    {"USER32.dll", "SetCursor", 0}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].library, want[i].library);
            EXPECT_EQ(got[i].name, want[i].name);
            EXPECT_EQ(got[i].ordinal, want[i].ordinal);
            EXPECT_EQ(got[i].slotSize, slot);
            // The slot holds what binding wrote: the address the module calls through.
            uint64_t v = 0;
            // PE32 fills only 4 of the 8 bytes, so v has to start at zero for the comparison to
            // hold.
            std::memcpy(&v, &img[got[i].slotOffset], slot);
            // The numbering of the slots restarts with each library, and each has two functions,
            // hence i % 2.
            EXPECT_EQ(v, 0xDEAD0000u + (i % 2)) << i;
        }
    }
}

TEST(PeImports, MalformedImagesAreRefusedWithAReason) {
    // Takes the image by value and checks three things: the refusal, its reason, and that no
    // import is handed out.
    auto refuse = [](std::vector<uint8_t> img, const char* says) {
        std::vector<Import> got;
        std::string error;
        EXPECT_FALSE(readImports(img.data(), img.size(), &got, &error)) << says;
        EXPECT_NE(error.find(says), std::string::npos) << error;
        EXPECT_TRUE(got.empty());
    };
    std::vector<uint8_t> good = ImageBuilder(true).build({{"USER32.dll", {"SetCursor"}}});
    std::vector<uint8_t> img = good;
    img[0] = 'X';
    refuse(img, "no MZ header");
    img = good;
    img[0x80] = 'Q';
    refuse(img, "no PE header");
    img = good;
    const uint32_t nearTheEnd = 0x3FF8;  // the directory starts 8 bytes before the image ends
    // This is the address field of the import directory in a PE32+ image, at 0x110.
    std::memcpy(&img[0x80 + 24 + 112 + 8], &nearTheEnd, 4);
    refuse(img, "runs past the image");
    refuse(ImageBuilder(false).build({{"USER32.dll", {"SetCursor"}}}, false), "list no names");
    img = good;
    // The low half of the first name entry becomes 0xFFFFFFFF. The top bit of the 8-byte entry
    // stays clear, so it still counts as a name and not as an ordinal.
    std::memset(&img[0x2000], 0xFF, 4);  // the name of the import points far outside the image
    refuse(img, "outside the image");
    // A file shorter than its headers say.
    refuse(std::vector<uint8_t>(good.begin(), good.begin() + 0x1008), "runs past the image");
}

TEST(PeImports, RoutesEveryUser32ImportOrRefusesTheModule) {
    const void* loadCursor = user32Wrapper("LoadCursorA");
    const void* setCursor = user32Wrapper("SetCursor");
    ASSERT_NE(loadCursor, nullptr);
    ASSERT_NE(setCursor, nullptr);
    EXPECT_NE(loadCursor, setCursor);
    // Null is how the lookup says that the host does not serve a function; planRedirects gets this
    // same lookup below.
    EXPECT_EQ(user32Wrapper("MessageBoxA"), nullptr);

    const struct {
        const char* what;
        std::vector<Lib> libs;
        const char* refusal;  // null: routed
    } cases[] = {
        {"the module's two cursor calls, and KERNEL32 left alone",
         {{"KERNEL32.dll", {"GetLastError"}}, {"user32.DLL", {"SetCursor", "LoadCursorA"}}}, nullptr},
        {"no USER32 import at all", {{"KERNEL32.dll", {"GetLastError"}}}, nullptr},
        {"a USER32 function the host does not serve", {{"USER32.dll", {"LoadCursorA", "MessageBoxA"}}},
         "it imports USER32.dll.MessageBoxA, which the host does not serve"},
        {"a USER32 function by ordinal", {{"USER32.dll", {"#2001"}}}, "function #2001 of USER32.dll by ordinal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = ImageBuilder(true).build(c.libs);
        std::vector<Import> imports;
        std::vector<Redirect> plan;
        std::string error;
        ASSERT_TRUE(readImports(img.data(), img.size(), &imports, &error)) << error;
        // The first row spells the library "user32.DLL" and must still be routed, so the match has
        // to ignore case.
        bool ok = planRedirects(imports, "USER32.dll", user32Wrapper, &plan, &error);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            // In the MessageBoxA row LoadCursorA comes first and could be routed, yet the plan
            // must be empty: a module is routed whole or not at all.
            EXPECT_TRUE(plan.empty());
            continue;
        }
        EXPECT_TRUE(ok) << error;
        size_t user32 = 0;
        for (const Import& imp : imports) {
            if (imp.library != "user32.DLL") continue;
            ++user32;
            bool found = false;
            for (const Redirect& r : plan)
                if (r.slotOffset == imp.slotOffset) found = r.target == user32Wrapper(imp.name);
            EXPECT_TRUE(found) << imp.name;
        }
        // With each USER32 slot found above, equal counts mean that the plan touches no other
        // slot, such as the one for KERNEL32.
        EXPECT_EQ(plan.size(), user32);
    }
}

#if defined(_WIN32)
// The loaded module's USER32 slots hold the host's wrappers, every other slot what Windows bound.
TEST(PeImports, TheLoadedModuleCallsUser32ThroughTheHost) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    const uint8_t* base = static_cast<const uint8_t*>(s.host().instance);
    std::vector<Import> imports;
    // The test has the base address but no size for the mapped module, so the limit is the largest
    // one.
    ASSERT_TRUE(readImports(base, SIZE_MAX, &imports, &error)) << error;
    int user32 = 0;
    for (const Import& imp : imports) {
        const void* slot = *reinterpret_cast<const void* const*>(base + imp.slotOffset);
        if (_stricmp(imp.library.c_str(), "USER32.dll") == 0) {
            ++user32;
            EXPECT_EQ(slot, user32Wrapper(imp.name)) << imp.name;
        } else {
            // The libraries the module imports are already in the process, so asking for the
            // handle is enough and loads nothing.
            HMODULE lib = GetModuleHandleA(imp.library.c_str());
            ASSERT_NE(lib, nullptr) << imp.library;
            // An import by ordinal has an empty name and is not compared.
            if (!imp.name.empty())
                EXPECT_EQ(slot, reinterpret_cast<const void*>(GetProcAddress(lib, imp.name.c_str()))) << imp.name;
        }
    }
    EXPECT_EQ(user32, 2);  // LoadCursorA and SetCursor
}
#endif

}  // namespace
}  // namespace pe
}  // namespace host

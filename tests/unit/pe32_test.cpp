// The shipped 32-bit module run under emulation (host/pe32): the files the loader refuses, the guest's faults as
// violations that name the place, loading at another base, and the resources read from the module itself. The
// doctored modules are copies of the real product (build/win32) with a few bytes changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "iface/Interface.h"
#include "core/Registry.h"
#include "core/Session.h"
#include "pe32/GuestHeap.h"
#include "pe32/Pe32Module.h"
#include "pe32/PeImage.h"
#include "pe32/SuiteLines.h"
#include "pe32/Symbols.h"
#include "pe32/Trampolines.h"
#include "pictures/Story.h"
#include "scenario/Scenario.h"

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;
// The build sets this path. Both the fixture and writeCopy expect the linker map beside it, at the
// same path with ".map" added.
const std::string kProduct = PELLISTRA_WIN32_PRODUCT;

// A file that cannot be opened gives an empty vector and no error, which is how SetUp notices a
// missing product.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Turns an address relative to the image base into an offset in the file, through the section that
// holds it. In a section with rva 0x1000 and rawOffset 0x400, rva 0x1234 gives 0x634. An address
// in no section gives 0.
uint32_t fileOffset(const pe32::PeImage& pe, uint32_t rva) {
    const pe32::Section* s = pe.sectionAt(rva);
    return s ? s->rawOffset + (rva - s->rva) : 0;
}

// Eight upper-case hex digits after 0x, the form the expected violation texts below use for
// addresses. That is ten characters and the terminator, so 16 bytes are enough.
std::string at(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", a);
    return buf;
}

// Overwrites bytes in place and never grows the file, so at + what.size() must not pass the end of
// b.
void put(Bytes& b, size_t at, const Bytes& what) { std::copy(what.begin(), what.end(), b.begin() + static_cast<long>(at)); }

// Little-endian, as PE fields are stored: 0x00001000 is written as 00 10 00 00.
void put32(Bytes& b, size_t at, uint32_t v) { put(b, at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// Replaces the only occurrence of `from` in [begin, end) of the file.
void replaceOnce(Bytes& b, size_t begin, size_t end, const std::string& from, const std::string& to) {
    // A replacement of another length would shift the bytes behind it, and the offsets in the
    // headers would no longer fit.
    ASSERT_EQ(from.size(), to.size());
    auto first = std::search(b.begin() + static_cast<long>(begin), b.begin() + static_cast<long>(end), from.begin(), from.end());
    // std::search returns the end of the range when nothing matches. Stopping here keeps the copy
    // below from writing over whatever follows the range.
    ASSERT_NE(first, b.begin() + static_cast<long>(end)) << from;
    std::copy(to.begin(), to.end(), first);
}

// Holds the untouched product, its parsed headers and its symbols. Tests change copies of the
// bytes and use pe and symbols, which describe the original, to find the places to change.
class Pe32Test : public ::testing::Test {
protected:
    // A failure or a skip in here keeps the test body from running, so the bodies can use file, pe
    // and symbols without checking them again.
    void SetUp() override {
        file = readFile(kProduct);
        if (file.empty()) {
            // A native build alone has no product; the test command (PELLISTRA_REQUIRE_WIN32=1) builds it first.
            const char* required = std::getenv("PELLISTRA_REQUIRE_WIN32");
            if (required != nullptr && std::string(required) == "1") FAIL() << kProduct << " is missing";
            GTEST_SKIP() << kProduct << " is missing: build the win32 preset first (scripts/build.sh win32)";
        }
        std::string error;
        std::optional<pe32::PeImage> parsed = pe32::parsePe32(file, &error);
        ASSERT_TRUE(parsed) << error;
        pe = *parsed;
        ASSERT_TRUE(symbols.readMap(kProduct + ".map", &error)) << error;
        // loadOptions() gives a reference to settings that later loads read as well, so a test
        // that changes them needs this copy to put back.
        savedOptions = pe32::loadOptions();
    }
    // Without this, a small instruction bound or a forced move from the preferred base would carry
    // over into the next test.
    void TearDown() override { pe32::loadOptions() = savedOptions; }

    // A doctored copy, with the linker map beside it.
    std::string writeCopy(const Bytes& b, const std::string& name) {
        std::string path = ::testing::TempDir() + "/" + name + ".aip";
        writeFile(path, b);
        // The code patches keep every address where it was, so the product's own map still fits
        // the copy and faults can be reported by symbol name.
        writeFile(path + ".map", readFile(kProduct + ".map"));
        return path;
    }
    // Returns a reference into pe.sections, valid as long as pe is not changed. A missing section
    // throws, which gtest reports as a failure of the running test.
    const pe32::Section& section(const std::string& name) const {
        for (const pe32::Section& s : pe.sections)
            if (s.name == name) return s;
        throw std::runtime_error("no section " + name);
    }
    // The map gives absolute addresses for the preferred base. Taking off imageBase leaves the rva
    // that fileOffset needs: with a base of 0x10000000, a symbol at 0x10001234 has rva 0x1234.
    uint32_t codeOffset(const std::string& symbol) const {
        uint32_t va = symbols.address(symbol);
        EXPECT_NE(va, 0u) << symbol;
        return fileOffset(pe, va - pe.imageBase);
    }

    Bytes file;
    pe32::PeImage pe;
    pe32::Symbols symbols;
    pe32::LoadOptions savedOptions;
};

TEST_F(Pe32Test, RefusesWhatItCannotRunBeforeAnyOfItRuns) {
    // The word at 0x3C holds the offset of the PE signature. Behind the signature (4 bytes) and
    // the file header (20 bytes) the optional header starts at +24, and its 224 bytes are followed
    // by section headers of 40 bytes each. The offsets in the cases are built from these sizes, so
    // "overlap" changes the address field, at +12, of the second section header.
    uint32_t peHeader = file[0x3C] | file[0x3D] << 8;
    const pe32::Section& idata = section(".idata");
    const pe32::Section& edata = section(".edata");
    // Where a case replaces a name, the explicit length counts the terminating zero, so that only
    // a name ending there matches. The shorter "GDI32.dll" is padded with one more zero to fill
    // the 11 bytes of "USER32.dll".
    struct Case {
        const char* name;
        std::function<void(Bytes&)> doctor;
        const char* says;
    } cases[] = {
        {"pe32plus", [&](Bytes& b) { put(b, peHeader + 24, {0x0B, 0x02}); }, "PE32+"},
        {"not_dll", [&](Bytes& b) { b[peHeader + 23] &= ~0x20; }, "not a DLL"},
        {"truncated", [&](Bytes& b) { b.resize(section(".rsrc").rawOffset + 16); }, "truncated"},
        {"overlap", [&](Bytes& b) { put32(b, peHeader + 24 + 224 + 40 + 12, section(".text").rva + 0x1000); },
         "overlap"},
        {"foreign_dll",
         [&](Bytes& b) { replaceOnce(b, idata.rawOffset, idata.rawOffset + idata.rawSize, std::string("USER32.dll", 11),
                                     std::string("GDI32.dll\0", 11)); },
         "imports from GDI32.dll, and the host provides only KERNEL32, USER32 and msvcrt"},
        {"unknown_import",
         [&](Bytes& b) { replaceOnce(b, idata.rawOffset, idata.rawOffset + idata.rawSize, std::string("Sleep", 6),
                                     std::string("Beep\0", 6)); },
         "imports KERNEL32.dll!Beep, which the host does not implement"},
        {"no_export",
         [&](Bytes& b) { replaceOnce(b, edata.rawOffset, edata.rawOffset + edata.rawSize, std::string("PluginMain", 11),
                                     std::string("PluginMaim", 11)); },
         "exports no \"PluginMain\""},
    };
    for (const Case& c : cases) {
        // Each case starts from the untouched bytes, so one case's damage cannot cause the refusal
        // expected of another.
        Bytes b = file;
        c.doctor(b);
        SessionOptions o;
        o.modulePath = writeCopy(b, c.name);
        Session s(o);
        std::string error;
        // The counter is compared with its value before the load, not with zero, because earlier
        // tests in the same process may have run guest code.
        uint64_t ran = pe32::instructionsExecuted();
        EXPECT_FALSE(s.load(&error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Position 0 means that the message starts with the refusal and the path, with the reason
        // after it.
        EXPECT_EQ(error.find("refusing " + o.modulePath), 0u) << c.name << ": " << error;
        EXPECT_EQ(pe32::instructionsExecuted(), ran) << c.name << ": some of it ran";
        EXPECT_EQ(s.host().callCount, 0u) << c.name;
        // A refusal is reported through the error text alone. Violations are for what a module
        // does once it runs.
        EXPECT_TRUE(s.violations().empty()) << c.name;
    }
}

// Each fault stops the guest with one violation that names the kind of fault and the place (the nearest
// symbol from the linker map); later messages return at once without running anything.
TEST_F(Pe32Test, FaultsInTheGuestAreViolationsNamingThePlace) {
    uint32_t main = symbols.address("PluginMain");
    ASSERT_NE(main, 0u);
    // The address of the first import's slot: data that holds a function's address, not code, so a
    // jump to the slot itself must fault.
    uint32_t slot = pe.imageBase + pe.imports[0].slotRva;
    // A near jump counts its distance from the end of its own 5 bytes. With main at 0x1000 and a
    // slot at 0x3000 the distance is 0x1FFB. A target below main wraps around in the unsigned
    // arithmetic, which gives the right 32-bit value.
    uint32_t rel = slot - (main + 5);
    uint32_t trapRel = pe32::kTrapBase + 2 - (main + 5);
    // The code bytes replace the start of PluginMain. Every text in says must appear in the first
    // violation. A bound of 0 keeps the instruction bound that was in force before the test.
    struct Case {
        const char* name;
        Bytes code;
        std::vector<std::string> says;
        uint64_t bound;
    } cases[] = {
        {"write_null", {0xC7, 0x05, 0, 0, 0, 0, 42, 0, 0, 0}, {"write to unmapped memory at 0x00000000 (unmapped) (4 bytes), by the instruction at " + at(main) + " <PluginMain"}, 0},
        {"read_unmapped", {0xA1, 4, 0, 0, 0}, {"read of unmapped memory at 0x00000004 (unmapped) (4 bytes)", "<PluginMain"}, 0},
        {"write_code", {0xC7, 0x05, uint8_t(main), uint8_t(main >> 8), uint8_t(main >> 16), uint8_t(main >> 24), 0, 0, 0, 0},
         {"write to read-only memory at " + at(main) + " <PluginMain (frame/PluginMain.cpp)> (4 bytes)",
          "by the instruction at " + at(main) + " <PluginMain"}, 0},
        {"invalid", {0x0F, 0x0B}, {"invalid instruction", "<PluginMain (frame/PluginMain.cpp)>"}, 0},
        {"breakpoint", {0xCC}, {"CPU exception 3 (breakpoint (int3))", "<PluginMain"}, 0},
        {"stdcall", {0xC2, 0x0C, 0x00},
         {"unbalanced stack after PluginMain", "took 12 bytes of arguments off the stack, the caller expects 0 (cdecl"}, 0},
        {"import_slot", {0xE9, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)},
         {"jump into memory that is not code at " + at(slot) + " <import slot of " + pe.imports[0].dll + "!" +
              pe.imports[0].name + ">, reached from " + at(main) + " <PluginMain"}, 0},
        {"trap_area", {0xE9, uint8_t(trapRel), uint8_t(trapRel >> 8), uint8_t(trapRel >> 16), uint8_t(trapRel >> 24)},
         {"jump into the host's trap area where no host function is at 0x7FFF0002", "reached from " + at(main)}, 0},
        {"endless", {0xEB, 0xFE}, {"more than 100000 instructions in one message", "<PluginMain"}, 100000},
    };
    for (const Case& c : cases) {
        Bytes b = file;
        put(b, codeOffset("PluginMain"), c.code);
        // Set before the load and anew for each case. The "endless" case jumps to itself, so only
        // the bound can end it, and a small one keeps the test short.
        pe32::loadOptions().instructionBound = c.bound ? c.bound : savedOptions.instructionBound;
        SessionOptions o;
        o.modulePath = writeCopy(b, c.name);
        Session s(o);
        std::string error;
        // The load has to succeed, because the patched code is in PluginMain, which is first
        // reached by the startup message.
        ASSERT_TRUE(s.load(&error)) << c.name << ": " << error;
        EXPECT_EQ(s.startup(), kBadParameterErr) << c.name;
        ASSERT_FALSE(s.violations().empty()) << c.name;
        const Violation& v = s.violations()[0];
        EXPECT_NE(v.text.find("the module faulted: "), std::string::npos) << c.name << ": " << v.text;
        for (const std::string& part : c.says) EXPECT_NE(v.text.find(part), std::string::npos) << c.name << ": " << v.text;
        EXPECT_EQ(v.messageLabel, "SP Interface / Startup") << c.name;
        // Taken after the fault. The next message must return the same error code and leave this
        // count as it is.
        uint64_t calls = s.host().callCount;
        EXPECT_EQ(s.tool(kSelectorTrackCursor, "Arrange Tool"), kBadParameterErr) << c.name;
        EXPECT_EQ(s.host().callCount, calls) << c.name << ": the dead module ran again";
    }
}

// A fault inside a procedure the host calls back (the About box's init procedure, run from inside the modal
// dialog call) names the procedure and the host call it happened in; the outer call stops as well.
TEST_F(Pe32Test, AFaultInACallbackStopsEveryLevel) {
    Bytes b = file;
    // The map lists C++ functions with their parameter types, so the name has to be given in that
    // form.
    put(b, codeOffset("InitAboutBox(ADMDialog*)"), {0x0F, 0x0B});
    SessionOptions o;
    o.modulePath = writeCopy(b, "callback");
    Session s(o);
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    // Startup passes because the patched procedure runs only when the About box opens, which the
    // menu command below brings about.
    ASSERT_EQ(s.startup(), kNoErr);
    ASSERT_TRUE(s.violations().empty());
    EXPECT_EQ(s.menuGo("Pellistra..."), kBadParameterErr);
    ASSERT_FALSE(s.violations().empty());
    const std::string& text = s.violations()[0].text;
    // The text starts with the host call that was in progress, which shows that the fault came up
    // from inside Modal and not directly from the menu message.
    EXPECT_EQ(text.find("ADM Dialog Suite.Modal: the module faulted: invalid instruction"), 0u) << text;
    EXPECT_NE(text.find("<InitAboutBox(ADMDialog*) (about/AboutDialogs.cpp)>"), std::string::npos) << text;
    EXPECT_NE(text.find("[called from "), std::string::npos) << text;
    EXPECT_EQ(s.countCalls("ADM Dialog Suite.GetItem"), 0);  // nothing after the fault ran
}

TEST_F(Pe32Test, AFaultInTheDllEntryPointRefusesTheLoad) {
    Bytes b = file;
    // The header's entry point is already relative to the base, so it goes to fileOffset directly,
    // without a symbol. It runs while the module loads, so here load() itself fails, unlike with a
    // fault in PluginMain.
    put(b, fileOffset(pe, pe.entryRva), {0x0F, 0x0B});
    SessionOptions o;
    o.modulePath = writeCopy(b, "dllmain");
    Session s(o);
    std::string error;
    EXPECT_FALSE(s.load(&error));
    EXPECT_NE(error.find("faulted in its DLL entry point (process attach)"), std::string::npos) << error;
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(s.violations()[0].text.find("<DllMainCRTStartup@12"), std::string::npos) << s.violations()[0].text;
}

// Loaded away from its preferred base, the module runs the demo as it does at home: every absolute address in
// its code and data was relocated.
TEST_F(Pe32Test, RunsTheDemoWhenLoadedAwayFromItsPreferredBase) {
    // Stays set for both loads in this test, the direct one and the one the scenario runner makes.
    // TearDown puts it back.
    pe32::loadOptions().avoidPreferredBase = true;
    {
        // This session only proves that the module really was moved. Its scope ends before the
        // runner loads the module again.
        SessionOptions o;
        o.modulePath = kProduct;
        Session s(o);
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        ASSERT_NE(pe32::activeModule(), nullptr);
        EXPECT_NE(pe32::activeModule()->base, pe.imageBase);
        // An image without relocations could not be moved, and the demo run below would then say
        // nothing about them.
        EXPECT_FALSE(pe.relocations.empty());
    }
    std::string file = std::string(PELLISTRA_SOURCE_DIR) + "/tests/scenarios/demo.scn";
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    scenario::RunOptions ro;
    ro.modulePath = kProduct;
    ro.quiet = true;
    std::ostringstream out;
    scenario::Runner runner(scenario::readScenario(file, content.str()), ro, out);
    EXPECT_EQ(runner.run(), 0) << out.str();
}

// The host reads the module's resources from the module itself: the same bytes as the resource file the
// native build compiles from the same script.
TEST_F(Pe32Test, TheModulesResourcesAreThoseOfItsResourceScript) {
    std::string error;
    std::unique_ptr<ModuleResources> fromPe = pe32::peResources(pe, &error);
    ASSERT_TRUE(fromPe) << error;
    std::string res = defaultModulePath();
    // Swaps the extension of the native module's path, so "dir/name.ext" becomes "dir/name.res".
    res = res.substr(0, res.rfind('.')) + ".res";
    std::unique_ptr<ModuleResources> fromRes = openResFile(res, &error);
    ASSERT_TRUE(fromRes) << error;
    ASSERT_EQ(fromPe->list(), fromRes->list());
    // Two empty lists would also be equal. This lower limit makes sure there is something to
    // compare.
    ASSERT_GT(fromPe->list().size(), 20u);
    for (const auto& [type, id] : fromRes->list())
        EXPECT_EQ(fromPe->find(type, id), fromRes->find(type, id)) << type.describe() << " " << id;
}

// The pictures of a run on the product draw the module's own cursors and tool icons, read from the file's resource
// directory as the loader reads everything else; a file that is no module is named as such.
TEST_F(Pe32Test, ThePicturesDrawTheProductsOwnCursorsAndIcons) {
    std::string error;
    std::unique_ptr<ModuleResources> images = openModuleResourceSet(kProduct, &error);
    ASSERT_TRUE(images) << error;
    EXPECT_TRUE(loadGroupCursor(*images, 18022));
    std::string text = ::testing::TempDir() + "/not_a_module.txt";
    writeFile(text, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_FALSE(openModuleResourceSet(text, &error));
    EXPECT_EQ(error, "not a PE32 or ELF module");
    {
        // The same refusal seen through a session, which puts "refusing" and the path in front of
        // the reason.
        SessionOptions o;
        o.modulePath = text;
        Session refused(o);
        EXPECT_FALSE(refused.load(&error));
        EXPECT_EQ(error, "refusing " + text + ": not a PE32 or ELF module");
    }

    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pe32_pictures";
    // Pictures left by an earlier run must go, or the test could read an old file and pass on it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<scenario::Line> lines = scenario::readScenario("small.scn",
                                                               "layer L\n"
                                                               "  rect P 0 0 100 100\n"
                                                               "startup\n"
                                                               "select Arrange\n"
                                                               "down Arrange at 20 20\n");
    pictures::StoryOptions so;
    so.picturesDir = dir.string();
    so.png = false;
    std::ostringstream terminal, transcript;
    pictures::Story story(so, terminal, transcript);
    scenario::RunOptions ro;
    ro.modulePath = kProduct;
    // The story sees the run only as the runner's observer, so it has to be set before the runner
    // is made and must outlive the run.
    ro.observer = &story;
    scenario::Runner runner(std::move(lines), ro, transcript);
    // runner.run() is an argument, so the whole scenario has been played before finish() starts
    // and receives its result.
    ASSERT_EQ(story.finish(runner, runner.run(), "small.scn"), 0) << terminal.str() << transcript.str();
    EXPECT_EQ(terminal.str().find("no cursor or icon images"), std::string::npos) << terminal.str();
    // Only startup, select and down count as steps; the two lines that set up the artwork do not.
    // The check also guards the index 2 below, the step with the mouse pressed.
    ASSERT_EQ(story.steps().size(), 3u);
    std::ifstream in(dir / story.steps()[2].svg);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(svg.find("<g id=\"cursor\""), std::string::npos) << "the cursor's image";
    EXPECT_NE(svg.find("<g id=\"icon-0\""), std::string::npos) << "the Arrange Tool's icon";
}

// Every operation of every suite the host serves is reachable from 32-bit code: a line for each slot.
TEST(Pe32Suites, EverySuiteOfTheHostHasALineForEverySlot) {
    for (const SuiteDef* d : SuiteRegistry::instance().suites()) {
        const pe32::SuiteLines* lines = pe32::findSuiteLines(d->name, d->version);
        ASSERT_NE(lines, nullptr) << d->name << " " << d->version;
        for (size_t i = 0; i < lines->slots; ++i) {
            int n = 0;
            // Adds 1 for each line that serves slot i. A count of 0 is a slot without a line and 2
            // a slot served twice; both fail.
            for (const pe32::OpLine& op : lines->ops) n += op.slot == i;
            EXPECT_EQ(n, 1) << d->name << " slot " << i;
        }
    }
}

TEST(Pe32Heap, AccountsEveryBlock) {
    pe32::GuestHeap heap(std::make_shared<pe32::HostPages>(0x10000), 0x1000000);
    uint32_t a = heap.allocate(10), b = heap.allocate(100);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Byte 9 is the last of the 10 requested, so the fill of new blocks must reach the end of the
    // block.
    EXPECT_EQ(heap.host(a)[9], 0xCD);
    EXPECT_EQ(heap.sizeOf(b), 100);
    EXPECT_EQ(heap.release(a), pe32::GuestHeap::Freed::Ok);
    // Freed memory stays readable through host() and is filled with a different byte, which tells
    // a stale read from one of a new block.
    EXPECT_EQ(heap.host(a)[0], 0xDD);
    EXPECT_EQ(heap.release(a), pe32::GuestHeap::Freed::Twice);
    // An address inside a live block is not the block's start, so it is refused as unknown and b
    // stays allocated.
    EXPECT_EQ(heap.release(b + 4), pe32::GuestHeap::Freed::Unknown);
    // The freed block was requested with 10 bytes and now serves 12, so reuse goes by a rounded
    // size and not by the exact request.
    EXPECT_EQ(heap.allocate(12), a);  // a freed block of the size is used again
    // A request that does not fit gives 0 and must not count as a block.
    EXPECT_EQ(heap.allocate(0x20000), 0u);
    // The two are b and the block at a, which is in use again. The refused releases and the failed
    // request changed nothing.
    EXPECT_EQ(heap.liveBlocks(), 2u);
}

}  // namespace
}  // namespace host

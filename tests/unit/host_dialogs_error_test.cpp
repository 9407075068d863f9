// What the user meets when a startup step fails with a code: the "Error Dialog" with the message the error code
// list gives for it and the code as text, or nothing for the codes that are never shown. Each case is a fresh
// host whose AddTool fails with the code (startup passes it up unchanged).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Codes.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"

namespace host {
namespace {

const char kRam[] = "The filter cannot complete because there isn't enough memory (RAM) available.";
const char kLocked[] = "The filter cannot complete because a layer is locked or invisible.";
const char kAnchors[] = "The filter cannot complete because a path has too many anchor points.";
const char kSelection[] = "The selection is not valid for this filter.";
const char kUnknown[] = "The filter cannot complete because of an unknown error.";

constexpr int32_t fourcc(const char (&c)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                                (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3])));
}

struct Shown {
    bool dialog = false;
    std::string message, codeText;
    int32_t result = 0;
    std::vector<Violation> violations;
};

// Starts the module with AddTool failing with `code`; the user presses OK if an error dialog comes.
Shown startWithFailure(int32_t code, bool expectDialog, std::shared_ptr<ResourceReader> resources = nullptr) {
    SessionOptions options;
    options.resources = std::move(resources);
    Session s(options);
    std::string error;
    Shown out;
    if (!s.load(&error)) {
        ADD_FAILURE() << error;
        return out;
    }
    EXPECT_TRUE(s.failOperation("AI Tool Suite.AddTool", FaultRule::When::Nth, 1, code));
    if (expectDialog) dialogs::queue(s.host(), "Error Dialog", {{dialogs::UserAction::press(1)}});
    out.result = s.startup();
    for (const dialogs::Run& r : dialogs::manager(s.host()).runs) {
        EXPECT_EQ(r.name, "Error Dialog");
        EXPECT_FALSE(out.dialog) << "a second dialog";
        out.dialog = true;
        const dialogs::ItemView* m = r.asShown.item(2);
        const dialogs::ItemView* c = r.asShown.item(3);
        out.message = m ? m->text : "(no item 2)";
        out.codeText = c ? c->text : "(no item 3)";
    }
    out.violations = s.violations();
    return out;
}

struct CodeCase {
    int32_t code;
    const char* message;   // null: nothing is shown
    const char* codeText;
};

TEST(ErrorDialog, ShowsTheListsMessageAndTheCodeText) {
    const CodeCase cases[] = {
        {-108, kRam, "-108"},
        {271, kRam, "271"},
        {fourcc("SEGM"), kLocked, "SEGM"},
        {fourcc("NESS"), kAnchors, "NESS"},
        {fourcc("!sel"), kSelection, "!sel"},
        {fourcc("<Oth"), kUnknown, "<Oth"},        // entry 11 is read like any code: its first four characters
        {42, kUnknown, "42"},                      // no pair: the last pair's message
        {65428, kUnknown, "65428"},                // -108's low 16 bits, but numeric entries are signed 16-bit
        {-1, kUnknown, "-1"},
        {65535, kUnknown, "65535"},                // the last number
        {-65536, kUnknown, "-65536"},              // the first number
        {-65537, kUnknown, "\xFF\xFE\xFF\xFF"},    // below: four characters
        {0x00010000, kUnknown, ""},                // above: a zero byte first, so no text at all
        {0x00014142, kUnknown, ""},
        {0x7F414243, kUnknown, "\x7F" "ABC"},
        {static_cast<int32_t>(0x80414243), kUnknown, "\x80" "ABC"},
        {fourcc("P\0RM"), kUnknown, "P"},          // a zero byte ends the text early
        {1, nullptr, nullptr},                     // never shown
        {fourcc("S!Fd"), nullptr, nullptr},
        {fourcc("STOP"), nullptr, nullptr},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE("code " + describeCode(c.code));
        Shown got = startWithFailure(c.code, c.message != nullptr);
        EXPECT_EQ(got.result, c.code);
        for (const Violation& v : got.violations) ADD_FAILURE() << v.text;
        ASSERT_EQ(got.dialog, c.message != nullptr);
        if (!c.message) continue;
        EXPECT_EQ(got.message, c.message);
        EXPECT_EQ(dialogs::visibleText(got.codeText), dialogs::visibleText(c.codeText));
    }
}

std::shared_ptr<ResourceReader> listWithFirstEntry(const std::string& text) {
    std::string error;
    std::shared_ptr<ResourceReader> own = openModuleResourceReader(defaultModulePath(), &error);
    EXPECT_TRUE(own) << error;
    return std::make_shared<ReplacedStrings>(own, std::map<uint32_t, std::string>{{16051, text}});
}

// A numeric entry stands for its value cut to a signed 16-bit number: "65535" is -1, "70000" is 4464.
TEST(ErrorDialog, NumericEntriesStandForSigned16BitCodes) {
    const struct {
        const char* entry;
        int32_t code;
        const char* message;
        const char* codeText;
    } cases[] = {
        {"65535", -1, kRam, "-1"},
        {"65535", 65535, kUnknown, "65535"},
        {"70000", 4464, kRam, "4464"},
        {"70000", 70000, kUnknown, ""},      // 0x00011170: a zero byte first
        {"-108.9", -108, kRam, "-108"},   // cut toward zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("entry 1 \"") + c.entry + "\", code " + std::to_string(c.code));
        Shown got = startWithFailure(c.code, true, listWithFirstEntry(c.entry));
        for (const Violation& v : got.violations) ADD_FAILURE() << v.text;
        ASSERT_TRUE(got.dialog);
        EXPECT_EQ(got.message, c.message);
        EXPECT_EQ(got.codeText, std::string(c.codeText));
    }
}

}  // namespace
}  // namespace host

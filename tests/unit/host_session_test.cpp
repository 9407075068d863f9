// Loading the module and the checks the host makes after each call, with the real module.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "iface/Interface.h"
#include "core/Session.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

// Sets only the property list, so a test can get load past the missing-list check and vary the
// kind, version or entry name one at a time.
std::shared_ptr<MemoryResources> piplOnly(uint32_t kind, int32_t version, const std::string& entry) {
    auto res = std::make_shared<MemoryResources>();
    res->properties = PluginProperties{kind, version, entry, "PellistraToolPLGName"};
    return res;
}

TEST(SessionLoad, RefusesWhatIsNotThisHostsPlugin) {
    // Each row after the first has one thing wrong, so the error can only be about that: the kind
    // has to be 0x53504541 ('SPEA'), and the second row's last byte is 0x42 instead of 0x41.
    struct Case {
        const char* what;
        std::shared_ptr<MemoryResources> res;
        std::string path;
        const char* says;
    } cases[] = {
        {"no property list", std::make_shared<MemoryResources>(), "", "no plug-in property list"},
        {"wrong kind", piplOnly(0x53504542, 2, "PluginMain"), "", "not 'SPEA'"},
        {"wrong interface", piplOnly(0x53504541, 1, "PluginMain"), "", "interface version 1"},
        {"no entry named", piplOnly(0x53504541, 2, ""), "", "names no entry point"},
        {"entry missing", piplOnly(0x53504541, 2, "PluginMainX"), "", "no entry point \"PluginMainX\""},
        {"no file", piplOnly(0x53504541, 2, "PluginMain"), "/nonexistent/PellistraTool.so", "cannot open"},
    };
    for (const Case& c : cases) {
        SessionOptions o;
        o.resources = c.res;
        o.modulePath = c.path;
        Session s(o);
        std::string error;
        EXPECT_FALSE(s.load(&error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(s.loaded());
    }
}

class ModuleTest : public ::testing::Test {
protected:
    // P and F are on different layers and do not overlap, so (50, 50) hits only P and (250, 50)
    // only F. The document is filled before startup, and ending with no violations lets each test
    // count exactly the ones it causes.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("L");
        s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 100, 100);
        int m = s.doc().addLayer("M");
        s.doc().addShape(m, -1, "F", Shape::Rect, 200, 0, 300, 100);
        ASSERT_EQ(s.startup(), kNoErr);
        s.tool(kSelectorSelect, "Arrange Tool");
        ASSERT_TRUE(s.violations().empty());
    }
    // Picks F, then clicks P on the other layer, which asks the question; `during` runs at that point, inside
    // the module's call, as if the module itself did what it does.
    void crossLayerQuestion(std::function<void()> during) {
        s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});
        // The answer has to be queued before the second click, because the question is asked, and
        // `during` run, inside that call.
        s.answer(false, std::move(during));
        s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});
    }
    // Gives an empty text when there are none, so a failed check prints a mismatch instead of
    // calling back() on an empty vector.
    std::string lastViolation() const { return s.violations().empty() ? "" : s.violations().back().text; }
    Session s;
};

TEST_F(ModuleTest, ASuiteStillHeldAfterTheCallIsAViolationNamingTheMessage) {
    crossLayerQuestion([] {
        const void* suite = nullptr;
        hostBasicSuite()->AcquireSuite("AI Layer Suite", 11, &suite);  // a release forgotten
    });
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_EQ(lastViolation(), "\"AI Layer Suite\" 11 is still acquired after the call returned (1 reference)");
    EXPECT_EQ(s.violations()[0].messageLabel, "AI Tool / AI Mouse Down");
    // No message is sent after the second click, so the host's index still belongs to the one the
    // violation was recorded in.
    EXPECT_EQ(s.violations()[0].message, s.host().messageIndex);
}

TEST_F(ModuleTest, AHostStringNeverDisposedOfIsAViolation) {
    crossLayerQuestion([] {
        const void* suite = nullptr;
        hostBasicSuite()->AcquireSuite("AI Unicode String Suite", 6, &suite);
        AIUnicodeStringRef str = nullptr;
        // The 4 is the length of "leak". str goes out of scope undisposed, while the suite is
        // released below, so the string is the one violation left.
        static_cast<const AIUnicodeStringSuite*>(suite)->Initialize(&str, "leak", 4, 0);
        hostBasicSuite()->ReleaseSuite("AI Unicode String Suite", 6);
    });
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_EQ(lastViolation(), "host string \"leak\" was never disposed of");
}

TEST_F(ModuleTest, AHitRecordUsedAfterItsCallReturnedIsStale) {
    s.tool(kSelectorTrackCursor, "Arrange Tool", {50, 50});
    ASSERT_FALSE(s.host().hits.empty());
    AIHitRef old = reinterpret_cast<AIHitRef>(makeHandle(HandleKind::Hit, 0));
    // Starts at 1 so that the 0 checked below shows that the lambda ran and IsHit refused the old
    // record.
    AIBoolean isHit = 1;
    crossLayerQuestion([&] {
        const void* suite = nullptr;
        hostBasicSuite()->AcquireSuite("AI Hit Test Suite", 3, &suite);
        isHit = static_cast<const AIHitTestSuite*>(suite)->IsHit(old);
        hostBasicSuite()->ReleaseSuite("AI Hit Test Suite", 3);
    });
    EXPECT_EQ(isHit, 0);
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(lastViolation().find("stale hit record"), std::string::npos) << lastViolation();
}

TEST_F(ModuleTest, AQuestionWithoutAnAnswerIsAViolationAndReadsNo) {
    s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});
    s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(lastViolation().find("question with no scripted answer"), std::string::npos);
    EXPECT_EQ(s.countCalls("AI Art Suite.ReorderArt"), 0);
}

TEST_F(ModuleTest, UnloadReallyUnloadsAndReloadHandsTheGlobalsBack) {
    s.tool(kSelectorMouseDown, "Arrange Tool", {250, 50});  // arm with F
    std::string error;
    ASSERT_TRUE(s.unload(&error)) << error;  // fails if the code stays mapped after dlclose
    EXPECT_FALSE(s.loaded());
    // The globals block outlives the code: the host still has it while nothing is loaded, and
    // reload hands it back to the module.
    void* kept = s.heldGlobals();
    EXPECT_EQ(s.host().blocks.count(kept), 1u);
    EXPECT_EQ(s.send(kCallerTool, kSelectorTrackCursor), kBadParameterErr);  // no code to call
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(lastViolation().find("not loaded"), std::string::npos);
    // Drops the violation provoked on purpose above, so the later checks for none cover only
    // reload, tracking and shutdown.
    s.host().violations.clear();
    ASSERT_TRUE(s.reload(&error)) << error;
    // Taken after reload so that only the tracking message is counted. The 27 is exact: a module
    // that acquires one suite more or less in that message changes it.
    size_t mark = s.host().log.size();
    s.tool(kSelectorTrackCursor, "Arrange Tool", {250, 50});
    EXPECT_EQ(s.countCalls("SP Basic Suite.AcquireSuite", mark), 27);
    EXPECT_EQ(s.host().cursorId, 18022);  // still armed
    EXPECT_TRUE(s.violations().empty());
    ASSERT_EQ(s.shutdown(), kNoErr);
    // Unlike unload, shutdown gives up the globals, so no block may be left.
    EXPECT_EQ(s.heldGlobals(), nullptr);
    EXPECT_TRUE(s.host().blocks.empty());
    EXPECT_TRUE(s.violations().empty());
}

}  // namespace
}  // namespace host

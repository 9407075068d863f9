// On Windows the module's cursors are USER32's own: the module loads them from itself and makes one current
// through the host's wrappers (its import table is routed through them), and USER32 must agree with what the host
// saw. Windows only (wine64 in the tests).
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Session.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

class Win32CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("L");
        s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 100, 100);
        ASSERT_EQ(s.startup(), kNoErr);
        s.tool(kSelectorSelect, "Arrange Tool");
        module = static_cast<HMODULE>(s.host().instance);
    }
    HCURSOR own(int id) const { return LoadCursorA(module, MAKEINTRESOURCEA(id)); }
    Session s;
    HMODULE module = nullptr;
};

TEST_F(Win32CursorTest, TheCursorTheHostReportsIsTheOneUser32HasCurrent) {
    const uint32_t kPlacement = 0x20;  // the placement modifier, as the tracker reports it
    struct Step {
        const char* what;
        std::function<void(Session&)> act;
        int cursor;
    } steps[] = {
        {"idle, nothing under the pointer", [](Session& s) { s.tool(kSelectorTrackCursor, "Arrange Tool", {500, 500}); }, 18001},
        {"idle, over an object", [](Session& s) { s.tool(kSelectorTrackCursor, "Arrange Tool", {50, 50}); }, 18021},
        {"the first pick", [](Session& s) { s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50}); }, 18022},
        {"armed, nothing under the pointer", [](Session& s) { s.tool(kSelectorTrackCursor, "Arrange Tool", {500, 500}); }, 18002},
        {"armed, nothing, the modifier held",
         [&](Session& s) {
             s.setModifiers(kPlacement);
             s.tool(kSelectorTrackCursor, "Arrange Tool", {500, 500});
         },
         18003},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(s);
        ASSERT_NE(own(step.cursor), nullptr);
        EXPECT_EQ(GetCursor(), own(step.cursor));
        for (int other : {18001, 18002, 18003, 18021, 18022, 18023})
            if (other != step.cursor) EXPECT_NE(GetCursor(), own(other)) << other;
        EXPECT_EQ(s.host().cursorId, step.cursor);
    }
    EXPECT_TRUE(s.violations().empty());
}

TEST_F(Win32CursorTest, ACursorMadeCurrentAroundTheHostIsAViolation) {
    s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});     // the first pick: 18022
    s.tool(kSelectorTrackCursor, "Arrange Tool", {500, 500});  // armed, nothing under it: 18002
    ASSERT_EQ(s.host().cursorId, 18002);
    ASSERT_TRUE(s.violations().empty());
    struct Case {
        const char* what;
        HCURSOR current;
        int cursorAfter;  // what the host then takes for the module's current cursor
    } cases[] = {
        {"a system cursor", LoadCursorA(nullptr, MAKEINTRESOURCEA(32515)), 0},  // IDC_CROSS
        {"another of the module's own", own(18022), 18022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = s.violations().size();
        SetCursor(own(18002));
        s.host().cursorId = 18002;
        // A message after which USER32 has a cursor current that the module did not set through the host.
        SetCursor(c.current);
        s.send("AI Frobnicate", "AI Go");
        EXPECT_EQ(s.host().cursorId, c.cursorAfter);
        ASSERT_EQ(s.violations().size(), before + 1);
        EXPECT_EQ(s.violations().back().text,
                  "USER32's current cursor is not the one the module made current through the host");
    }
}

// The calls go through the gate: they are logged with the cursor ids, and a failure injected into LoadCursorA
// leaves the cursor as it was, USER32's included.
TEST_F(Win32CursorTest, TheModulesCursorCallsAreLoggedAndCanBeMadeToFail) {
    size_t from = s.host().log.size();
    s.tool(kSelectorTrackCursor, "Arrange Tool", {500, 500});
    std::vector<const CallRecord*> loads = s.calls("USER32.LoadCursorA", from), sets = s.calls("USER32.SetCursor", from);
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(s.host().renderCall(*loads[0]), "USER32.LoadCursorA(instance of load 1, 18001) -> cursor 18001");
    EXPECT_EQ(s.host().renderCall(*sets[0]), "USER32.SetCursor(cursor 18001) -> null");

    ASSERT_TRUE(s.failOperation("USER32.LoadCursorA", FaultRule::When::Nth, 1, kBadParameterErr));
    from = s.host().log.size();
    s.tool(kSelectorTrackCursor, "Arrange Tool", {50, 50});  // would be 18021
    EXPECT_EQ(s.countCalls("USER32.SetCursor", from), 0);
    EXPECT_EQ(s.host().cursorId, 18001);
    EXPECT_EQ(GetCursor(), own(18001));
    EXPECT_TRUE(s.violations().empty());
}

}  // namespace
}  // namespace host

#endif  // _WIN32

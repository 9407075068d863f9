// On Windows the module's cursors are USER32's own: the module loads them from itself and makes one current, and
// the host finds out which by comparing GetCursor() with LoadCursorA(module, id). Windows only (wine64 in the tests).
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

TEST_F(Win32CursorTest, ACursorThatIsNotTheModulesIsNotTakenForTheLastOne) {
    s.tool(kSelectorMouseDown, "Arrange Tool", {50, 50});
    ASSERT_EQ(s.host().cursorId, 18022);
    ASSERT_TRUE(s.violations().empty());
    // A message after which USER32 has a system cursor current instead of one of the module's.
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32515)));  // IDC_CROSS
    s.send("AI Frobnicate", "AI Go");
    EXPECT_EQ(s.host().cursorId, 0);
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_EQ(s.violations()[0].text, "the current cursor is none of the module's own cursors");
}

}  // namespace
}  // namespace host

#endif  // _WIN32

// The host refuses, as a violation, every call that leaves the documented interface: each case makes the call
// once as the interface has it (no violation) and once with one argument wrong (one violation, named). The
// "module" is this test, calling the host's suites with the module's resources loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Session.h"

#if !defined(_WIN32)
// The host's USER32 stand-in, as the module on Linux finds it.
extern "C" void* LoadCursorA(void* instance, const char* name);
// The SetCursor row of the table below calls these two directly, so it is compiled under the same
// condition as their declarations.
extern "C" void* SetCursor(void* cursor);
#endif

namespace host {
namespace {

// The fixture loads the module but does not start it up. The tests then call the host's suites
// themselves and pass the module's own plug-in reference where a call asks for one. Violations
// pile up in the session over a whole test, so a check on one call has to compare against the
// count taken just before it.
class InterfaceChecks : public ::testing::Test {
protected:
    // The module must be loaded before the suites are taken, and a failed load ends the set-up at
    // the ASSERT. The rectangle covers 0 to 10 both ways, so the point (5, 5) used below lies on
    // it. Its handle is what one row hands to the hit test as the wrong argument.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("L");
        art = Host::artHandle(s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 10, 10));
        hitTest = acquire<AIHitTestSuite>(kSuiteHitTest);
        strings = acquire<AIUnicodeStringSuite>(kSuiteUnicodeString);
        user8 = acquire<AIUserSuite8>(kSuiteUser8);
        basic = acquire<ADMBasicSuite>(kSuiteADMBasic);
        notifiers = acquire<AINotifierSuite>(kSuiteNotifier);
        icons = acquire<ADMIconSuite>(kSuiteADMIcon);
        tools = acquire<AIToolSuite>(kSuiteTool);
        access = acquire<SPAccessSuite>(kSuiteSPAccess);
    }
    // Takes one more reference to a suite by name and version. The cast is unchecked, so T has to
    // be the type that belongs to the id. A failed acquire is reported with the suite's name, but
    // the test runs on with whatever p holds.
    template <class T>
    const T* acquire(const SuiteId& id) {
        const void* p = nullptr;
        EXPECT_EQ(hostBasicSuite()->AcquireSuite(id.name, id.version, &p), kNoErr) << id.name;
        return static_cast<const T*>(p);
    }
    // Copies the texts from index from to the end of the list. When from equals the current size
    // nothing has been added and the result is empty.
    std::vector<std::string> violationsSince(size_t from) const {
        std::vector<std::string> out;
        for (size_t i = from; i < s.violations().size(); ++i) out.push_back(s.violations()[i].text);
        return out;
    }
    // Makes a new host string for a question. The length 8 is exactly that of "Proceed?", because
    // a length that differs from the text would be a violation of its own and spoil the count.
    AIUnicodeStringRef question() {
        AIUnicodeStringRef ref = nullptr;
        EXPECT_EQ(strings->Initialize(&ref, "Proceed?", 8, kEncodingPlatform), kNoErr);
        return ref;
    }
    // Adds a tool whose icon comes from the module's resources at the given index, and hands back
    // the host's result so that a row can check it next to the violation. The title is copied
    // without a bound into 32 bytes, so name may have at most 31 characters.
    ASErr addTool(const char* name, ASInt32 iconIndex) {
        char title[32];
        std::strcpy(title, name);
        AddToolRecord record{title, title, 0, icons->GetFromResource(s.host().pluginRef(), kToolIconsBase, iconIndex),
                             kToolNumberNone, kToolNumberNone};
        AIToolHandle tool = nullptr;
        return tools->AddTool(s.host().pluginRef(), name, &record, kToolOptionTrackCursor, &tool);
    }

    Session s;
    AIArtHandle art = nullptr;
    const AIHitTestSuite* hitTest = nullptr;
    const AIUnicodeStringSuite* strings = nullptr;
    const AIUserSuite8* user8 = nullptr;
    const ADMBasicSuite* basic = nullptr;
    const AINotifierSuite* notifiers = nullptr;
    const ADMIconSuite* icons = nullptr;
    const AIToolSuite* tools = nullptr;
    const SPAccessSuite* access = nullptr;
};

// All rows run in one session, in table order. The lambdas capture the locals above by reference,
// and hit, made and notifier are overwritten from row to row, so no row may rely on what an
// earlier one left in them.
TEST_F(InterfaceChecks, ACallOutsideTheInterfaceIsAViolation) {
    AIRealPoint point{5, 5};
    AIHitRef hit = nullptr;
    AIUnicodeStringRef made = nullptr;
    char buffer[256];
    AINotifierHandle notifier = nullptr;
    const struct {
        const char* what;
        std::function<void()> right, wrong;
        // A part of the expected text, looked up with find, not the whole message.
        const char* violation;
    } cases[] = {
        {"hit request kind", [&] { hitTest->HitTest(nullptr, &point, kHitRequestAll, &hit); },
         [&] { hitTest->HitTest(nullptr, &point, 8, &hit); }, "hit request kind 8"},
        {"hit test within an object", [&] { hitTest->HitTest(nullptr, &point, kHitRequestAll, &hit); },
         [&] { hitTest->HitTest(art, &point, kHitRequestAll, &hit); }, "given an art object"},
        {"host-string encoding", [&] { strings->Initialize(&made, "Yes?", 4, kEncodingPlatform); },
         [&] { strings->Initialize(&made, "Yes?", 4, 1); }, "encoding 1"},
        {"host-string length below 0", [&] { strings->Initialize(&made, "Yes?", 4, kEncodingPlatform); },
         [&] { strings->Initialize(&made, "Yes?", -1, kEncodingPlatform); }, "length -1"},
        {"host-string length short of the text", [&] { strings->Initialize(&made, "Yes?", 4, kEncodingPlatform); },
         [&] { strings->Initialize(&made, "Yes?", 3, kEncodingPlatform); }, "length 3 from a text of 4"},
        {"question: yes is the default",
         [&] {
             // The answer is set before the alert is raised. Both lambdas of this row do the same,
             // so the two calls differ in the default flag alone.
             s.answer(true);
             UnicodeStringValue q{question()};
             user8->YesNoAlert(&q, 1, nullptr);
         },
         [&] {
             s.answer(true);
             UnicodeStringValue q{question()};
             user8->YesNoAlert(&q, 0, nullptr);
         },
         "yes-is-default 0"},
        {"question: no help topic",
         [&] {
             s.answer(false);
             UnicodeStringValue q{question()};
             user8->YesNoAlert(&q, 1, nullptr);
         },
         [&] {
             // The same answer as in the right call, so the help topic is the one difference.
             s.answer(false);
             UnicodeStringValue q{question()};
             user8->YesNoAlert(&q, 1, "Help");
         },
         "with a help topic"},
        {"string list entry 0", [&] { basic->GetIndexString(s.host().pluginRef(), kErrorCodeList, 1, buffer, 256); },
         [&] { basic->GetIndexString(s.host().pluginRef(), kErrorCodeList, 0, buffer, 256); }, "entry 0 of string list"},
        {"notifier owner",
         [&] { notifiers->AddNotifier(s.host().pluginRef(), kPluginName, kDocumentChangedNotification, &notifier); },
         [&] { notifiers->AddNotifier(s.host().pluginRef(), "Pellistra", kDocumentChangedNotification, &notifier); },
         "owner name \"Pellistra\", not the plug-in's name \"PellistraToolPLGName\""},
        {"tool icon", [&] { EXPECT_EQ(addTool("Right Tool", kArrangeToolIconIndex), kNoErr); },
         [&] { EXPECT_NE(addTool("Wrong Tool", 2), kNoErr); }, "icon of type 7"},
#if !defined(_WIN32)
        {"SetCursor",
         [&] {
             // The access reference leads to the access info, and that holds the module's
             // instance, which LoadCursorA needs to look in the module's resources.
             SPAccessRef a = nullptr;
             SPPlatformAccessInfo info{};
             access->GetPluginAccess(s.host().pluginRef(), &a);
             access->GetAccessInfo(a, &info);
             // The cursor is chosen by number: its id travels as the value of the name pointer,
             // the way Windows passes integer resource ids, so the pointer leads to no text.
             SetCursor(LoadCursorA(info.instance, reinterpret_cast<const char*>(uintptr_t{kCursorArrangeIdle})));
         },
         [&] { SetCursor(nullptr); }, "SetCursor(null)"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = s.violations().size();
        c.right();
        // The message after << is evaluated on failure only, when the list has at least one entry,
        // so taking element 0 is in range.
        EXPECT_TRUE(violationsSince(before).empty()) << violationsSince(before)[0];
        // Counted afresh, so that a violation from the right call is not charged to the wrong one.
        before = s.violations().size();
        c.wrong();
        std::vector<std::string> v = violationsSince(before);
        // An ASSERT, because the next line reads v[0]. A failure here also ends the remaining
        // rows.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_NE(v[0].find(c.violation), std::string::npos) << v[0];
    }
}

// The About helper holds the menu suite a second time while the frame's table holds it: a call through the
// helper's reference after it gave that reference back is caught although the suite is still held.
TEST_F(InterfaceChecks, ACallThroughAMenuSuiteReferenceGivenBackIsAViolation) {
    // Two acquires of the same name and version must give two different pointers. Without that the
    // host could not tell which holder makes a call.
    const AIMenuSuite* table = acquire<AIMenuSuite>(kSuiteMenu);
    const AIMenuSuite* helper = acquire<AIMenuSuite>(kSuiteMenu);
    ASSERT_NE(table, helper);
    ASInt32 count = 0;
    EXPECT_EQ(helper->CountMenuGroups(&count), kNoErr);
    EXPECT_EQ(table->CountMenuGroups(&count), kNoErr);
    EXPECT_TRUE(s.violations().empty());
    // A release names the suite, not the pointer. The calls that follow show that the later
    // reference, helper, is the one given back, while table stays live.
    EXPECT_EQ(hostBasicSuite()->ReleaseSuite(kSuiteMenu.name, kSuiteMenu.version), kNoErr);
    EXPECT_EQ(table->CountMenuGroups(&count), kNoErr);
    EXPECT_TRUE(s.violations().empty());
    // The result is left unchecked; what counts is the one violation it adds.
    helper->CountMenuGroups(&count);
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(s.violations()[0].text.find("reference 2 to \"AI Menu Suite\" 8, which it has given back"),
              std::string::npos)
        << s.violations()[0].text;
    // Taken again, the reference is live again.
    EXPECT_EQ(acquire<AIMenuSuite>(kSuiteMenu), helper);
    EXPECT_EQ(helper->CountMenuGroups(&count), kNoErr);
    // Still the one from before: the call through the renewed reference added none.
    EXPECT_EQ(s.violations().size(), 1u);
}

// "AI Track Cursor" goes only to a tool that asked for it with its options when it was added.
TEST(InterfaceTracking, TheCursorIsTrackedOnlyForAToolThatAskedForIt) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    // The module's tools are looked up by name next, so startup has to come first.
    ASSERT_EQ(s.startup(), kNoErr);
    int arrange = s.host().toolbox.findName("Arrange Tool");
    ASSERT_GE(arrange, 0);
    ASSERT_EQ(s.host().toolbox.tools()[static_cast<size_t>(arrange)].options & kToolOptionTrackCursor,
              kToolOptionTrackCursor);
    // Later counts are relative to this one, since loading and startup may have sent messages
    // already.
    size_t sent = s.messages().size();
    EXPECT_EQ(s.tool(kSelectorTrackCursor, "Arrange Tool", {5000, 5000}), kNoErr);
    EXPECT_EQ(s.messages().size(), sent + 1);
    EXPECT_EQ(s.host().cursorId, kCursorArrangeIdle);

    // The same tool as a module would have added it without the option.
    const_cast<Tool&>(s.host().toolbox.tools()[static_cast<size_t>(arrange)]).options = 0;
    // Cleared so that the check for 0 below proves no cursor was set. Otherwise the idle cursor
    // from the first call would still stand there.
    s.host().cursorId = 0;
    // Withholding is not an error: the caller gets kNoErr, the message count stays at sent + 1,
    // and trackingWithheld goes up to 1.
    EXPECT_EQ(s.tool(kSelectorTrackCursor, "Arrange Tool", {5000, 5000}), kNoErr);
    EXPECT_EQ(s.messages().size(), sent + 1);
    EXPECT_EQ(s.host().trackingWithheld, 1);
    EXPECT_EQ(s.host().cursorId, 0);
    EXPECT_EQ(s.tool(kSelectorMouseDown, "Arrange Tool", {5000, 5000}), kNoErr);  // other messages still go
    EXPECT_EQ(s.messages().size(), sent + 2);
    EXPECT_TRUE(s.violations().empty());
}

// What the module hands over at "Unload" is checked at every unload, also one sent from inside a call (here from
// the Lock Tool's question), not only at one that ends a scenario line.
TEST(InterfaceUnload, TheGlobalsHandedOverAtANestedUnloadAreChecked) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    int l = s.doc().addLayer("Frozen");
    s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 10, 10);
    // Mouse down on art of a layer that is not editable is what brings up the Lock Tool's
    // question, and the nested unload is sent from there.
    s.doc().layer(l).editable = false;
    ASSERT_EQ(s.startup(), kNoErr);
    // Exactly one block exists after startup, so the first entry of the map is the globals.
    ASSERT_EQ(s.host().blocks.size(), 1u);
    void* block = s.host().blocks.begin()->first;
    size_t size = s.host().blocks.begin()->second;
    // Sets the answer together with a callback that runs while the question is up, then clicks to
    // raise it. The flag is captured by value, so the callback holds its own copy.
    const auto nestedUnload = [&](bool hostKnowsTheBlock) {
        s.answer(false, [&, hostKnowsTheBlock] {
            if (!hostKnowsTheBlock) s.host().blocks.erase(block);  // as if the module handed over another pointer
            s.send(kCallerSPAccess, kSelectorUnload);
            // Puts the entry back, since the mouse down that asked the question is still running.
            // When the entry was never erased this changes nothing.
            s.host().blocks[block] = size;
        });
        s.tool(kSelectorMouseDown, "Lock Tool", {5, 5});
    };
    // The good case goes first, so that the list is still empty and the second run must bring it
    // to exactly one.
    nestedUnload(true);
    EXPECT_TRUE(s.violations().empty());
    nestedUnload(false);
    ASSERT_EQ(s.violations().size(), 1u);
    EXPECT_NE(s.violations()[0].text.find("the globals handed over at unload are not a block the host allocated"),
              std::string::npos)
        << s.violations()[0].text;
    // The violation carries the label of the outer message, the mouse down, although the check ran
    // for the unload nested in it.
    EXPECT_EQ(s.violations()[0].messageLabel, "AI Tool / AI Mouse Down");
}

}  // namespace
}  // namespace host

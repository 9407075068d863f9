// Bad input the module must survive, one table row per story: messages it does not own or cannot take yet,
// handles that are stale or made up, a second startup, a reload that hands back no globals, and texts of its
// string lists at and past the lengths it reads them with. Every message is judged by the reliability judge
// (results by the frame's rules, the host's checks, the document against the successful calls).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Session.h"
#include "dialogs/Dialogs.h"
#include "reliability/Judge.h"

namespace host {
namespace {

using namespace host::iface;  // the host's own declaration of the interface

// A session with one layer holding P, and the judge watching every message sent through `send`.
class Story {
public:
    explicit Story(std::map<uint32_t, std::string> texts = {}) : s(options(std::move(texts))), judge(s) {
        std::string error;
        EXPECT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("L");
        s.doc().addShape(l, -1, "P", Shape::Rect, 0, 0, 100, 100);
    }
    static SessionOptions options(std::map<uint32_t, std::string> texts) {
        SessionOptions o;
        if (texts.empty()) return o;
        std::string error;
        o.resources = std::make_shared<ReplacedStrings>(openModuleResourceReader(defaultModulePath(), &error),
                                                        std::move(texts));
        return o;
    }
    ASErr send(const std::string& caller, const std::string& selector, void* handle = nullptr, AIRealPoint p = {50, 50}) {
        judge.begin();
        ASErr r = s.send(caller, selector, handle, p);
        judge.end(0, false, false);
        return r;
    }
    ASErr startup() { return send(kCallerSPInterface, kSelectorStartup); }
    ASErr shutdown() { return send(kCallerSPInterface, kSelectorShutdown); }
    ASErr tool(const char* selector, void* handle) { return send(kCallerTool, selector, handle); }
    void* arrange() { return s.toolHandle("Arrange Tool"); }
    std::string findings() const {
        std::string out;
        for (const reliability::Finding& f : judge.findings()) out += "\n  " + f.text;
        return out;
    }
    Session s;
    reliability::Judge judge;
};

void* madeUpTool() { return makeHandle(HandleKind::Tool, 4000); }
void* wrongKind() { return makeHandle(HandleKind::Art, 0); }
void* garbage() { return reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEEF)); }

TEST(BadInput, MessagesTheModuleDoesNotOwnOrCannotTakeYet) {
    struct Case {
        const char* what;
        std::function<void(Story&)> run;
    } cases[] = {
        {"unknown callers and selectors before startup",
         [](Story& t) {
             EXPECT_EQ(t.send("Bogus Caller", "Bogus"), kNoErr);
             EXPECT_EQ(t.send(kCallerSPInterface, "Bogus"), kNoErr);
             EXPECT_EQ(t.send(kCallerSPAccess, "Bogus"), kNoErr);
             EXPECT_EQ(t.send("", ""), kNoErr);
         }},
        {"tool, menu and notifier messages before startup",
         [](Story& t) {
             for (const char* sel : {kSelectorMouseDown, kSelectorTrackCursor, kSelectorSelect})
                 EXPECT_EQ(t.tool(sel, madeUpTool()), kNoErr);
             EXPECT_EQ(t.send(kCallerMenu, kSelectorGo, garbage()), kNoErr);
             EXPECT_EQ(t.send(kCallerNotifier, kSelectorNotify, nullptr), kNoErr);
             EXPECT_TRUE(t.s.host().cursorId == 0);
         }},
        {"a shutdown before startup, then startup works",
         [](Story& t) {
             EXPECT_EQ(t.shutdown(), kNoErr);
             EXPECT_EQ(t.startup(), kNoErr);
             EXPECT_NE(t.arrange(), nullptr);
         }},
        {"tools, menu items and notifiers that are not the module's",
         [](Story& t) {
             ASSERT_EQ(t.startup(), kNoErr);
             for (void* h : {madeUpTool(), wrongKind(), garbage(), static_cast<void*>(nullptr)}) {
                 EXPECT_EQ(t.tool(kSelectorTrackCursor, h), kNoErr);
                 EXPECT_EQ(t.tool(kSelectorMouseDown, h), kNoErr);  // handled as the Lock Tool
                 EXPECT_EQ(t.send(kCallerMenu, kSelectorGo, h), kNoErr);
                 EXPECT_EQ(t.send(kCallerNotifier, kSelectorNotify, h), kNoErr);
             }
             EXPECT_EQ(t.send(kCallerNotifier, kSelectorNotify, t.s.foreignNotifier()), kNoErr);
             EXPECT_EQ(t.send(kCallerMenu, kSelectorGo, t.s.menuItemHandle("About Illustrator...")), kNoErr);
             EXPECT_TRUE(dialogs::manager(t.s.host()).runs.empty()) << "no About box for an item not the module's";
         }},
        {"a second startup while running",
         [](Story& t) {
             ASSERT_EQ(t.startup(), kNoErr);
             size_t tools = t.s.host().toolbox.tools().size();
             EXPECT_EQ(t.startup(), kNoErr);
             EXPECT_EQ(t.s.host().toolbox.tools().size(), tools);
             EXPECT_EQ(t.s.host().blocks.size(), 1u);
             EXPECT_EQ(t.shutdown(), kNoErr);
         }},
        {"messages after shutdown",
         [](Story& t) {
             ASSERT_EQ(t.startup(), kNoErr);
             void* arrange = t.arrange();
             EXPECT_EQ(t.shutdown(), kNoErr);
             EXPECT_EQ(t.tool(kSelectorMouseDown, arrange), kNoErr);
             EXPECT_EQ(t.tool(kSelectorTrackCursor, arrange), kNoErr);
             EXPECT_EQ(t.send(kCallerNotifier, kSelectorNotify, t.s.notifierHandle(kDocumentChangedNotification)), kNoErr);
             EXPECT_EQ(t.shutdown(), kNoErr);  // a second shutdown frees nothing twice
             EXPECT_EQ(t.s.host().doc.art(0).attrs, 0u) << "nothing selected after shutdown";
         }},
        {"a reload that hands back no globals while running",
         [](Story& t) {
             ASSERT_EQ(t.startup(), kNoErr);
             EXPECT_EQ(t.send(kCallerSPAccess, kSelectorReload), kNoErr);  // the host holds none
             EXPECT_EQ(t.tool(kSelectorMouseDown, t.arrange()), kNoErr);
             EXPECT_EQ(t.s.host().doc.art(0).attrs, 0u) << "no globals: the click does nothing";
             EXPECT_EQ(t.shutdown(), kNoErr);
         }},
        {"a real unload and reload before startup, and an unload after shutdown",
         [](Story& t) {
             std::string e;
             ASSERT_TRUE(t.s.unload(&e)) << e;
             ASSERT_TRUE(t.s.reload(&e)) << e;
             EXPECT_EQ(t.startup(), kNoErr);
             EXPECT_EQ(t.shutdown(), kNoErr);
             ASSERT_TRUE(t.s.unload(&e)) << e;
             EXPECT_EQ(t.s.heldGlobals(), nullptr);
             ASSERT_TRUE(t.s.reload(&e)) << e;
         }},
        {"texts the interface cannot carry whole: a NUL inside, a separator inside",
         [](Story& t) {
             ASSERT_EQ(t.startup(), kNoErr);
             // The module receives C strings: "SP Access" with an unknown selector, then an "AI Tool" message.
             EXPECT_EQ(t.send(std::string("SP Access\0\0tail", 15), std::string("\0Unload", 7)), kNoErr);
             EXPECT_EQ(t.send(std::string("AI Tool\0x", 9), kSelectorMouseDown, t.arrange()), kNoErr);
             EXPECT_EQ(t.s.messages().back().caller, kCallerTool);
             EXPECT_EQ(t.s.host().doc.art(0).attrs & kAttrSelected, static_cast<uint32_t>(kAttrSelected));
             // A caller that merely contains the label's separator is nobody's.
             EXPECT_EQ(t.send("AI Tool / AI Mouse Down", "x", t.arrange()), kNoErr);
             EXPECT_EQ(t.shutdown(), kNoErr);
         }},
        {"a stale tool handle after a reload keeps its meaning",
         [](Story& t) {
             ASSERT_EQ(t.startup(), kNoErr);
             void* arrange = t.arrange();
             EXPECT_EQ(t.tool(kSelectorMouseDown, arrange), kNoErr);  // first pick: P
             std::string e;
             ASSERT_TRUE(t.s.unload(&e)) << e;
             ASSERT_TRUE(t.s.reload(&e)) << e;
             EXPECT_EQ(t.s.host().doc.art(0).attrs & kAttrSelected, static_cast<uint32_t>(kAttrSelected));
             EXPECT_EQ(t.tool(kSelectorTrackCursor, arrange), kNoErr);
             EXPECT_EQ(t.s.host().cursorId, 18022) << "still armed after the reload";
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Story t;
        c.run(t);
        EXPECT_TRUE(t.judge.findings().empty()) << t.findings();
    }
}

// Texts of the string lists at and past their lengths: the tool titles are read into 256-byte buffers, the error
// list's code texts with capacity 255 and its messages with 256. The host hands out at most capacity - 1
// characters; the module must neither overrun nor lose the terminator.
TEST(BadInput, StringListTextsAtTheirLengthLimits) {
    const std::string title255(255, 'A'), title300(300, 'B'), msg255(255, 'm'), msg300(300, 'n');
    struct Case {
        const char* what;
        std::map<uint32_t, std::string> texts;
        std::string toolName;          // the Arrange Tool's name as added
        ASErr fault;                   // a startup step that fails, so that the error dialog shows
        std::string dialogText;        // what the error dialog's message shows
    } cases[] = {
        {"a 255-character tool title", {{18101, title255}}, title255, 0, ""},
        {"a 300-character tool title, cut by the host", {{18101, title300}}, title300.substr(0, 255), 0, ""},
        {"an empty tool title", {{18101, ""}}, "", 0, ""},
        {"a 255-character error message", {{16052, msg255}}, "Arrange Tool", -108, msg255},
        {"a 300-character error message, cut to the buffer", {{16052, msg300}}, "Arrange Tool", -108, msg300.substr(0, 255)},
        {"a code text padded to the capacity (what it stands for is the host parser's)",
         {{16051, "-108" + std::string(251, ' ')}, {16052, "padded"}}, "Arrange Tool", -108, ""},
        {"a code text of 300 digits (no code)", {{16051, std::string(300, '9')}}, "Arrange Tool", -108,
         "The filter cannot complete because of an unknown error."},
        {"a fallback message at the capacity", {{16062, msg300}}, "Arrange Tool", 0x45524F52, msg300.substr(0, 255)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Story t(c.texts);
        if (c.fault != 0) {
            ASSERT_TRUE(t.s.failOperation("AI Notifier Suite.AddNotifier", FaultRule::When::Nth, 1, c.fault));
            dialogs::queue(t.s.host(), "Error Dialog", {{dialogs::UserAction::press(1)}});
        }
        EXPECT_EQ(t.startup(), c.fault);
        bool found = false;
        for (const Tool& tool : t.s.host().toolbox.tools()) found = found || tool.name == c.toolName;
        EXPECT_TRUE(found) << "no tool named \"" << c.toolName.substr(0, 20) << "...\" (" << c.toolName.size() << ")";
        if (c.fault != 0) {
            const auto& runs = dialogs::manager(t.s.host()).runs;
            ASSERT_EQ(runs.size(), 1u);
            const dialogs::ItemView* text = runs[0].asShown.item(2);
            ASSERT_NE(text, nullptr);
            if (!c.dialogText.empty()) {
                EXPECT_EQ(text->text, c.dialogText);
            }
        }
        EXPECT_EQ(t.shutdown(), kNoErr);
        EXPECT_TRUE(t.judge.findings().empty()) << t.findings();
    }
}

}  // namespace
}  // namespace host

// Actions: each sends the module one message (or, for unload / reload, also unloads or maps its code).
#include <ostream>
#include <sstream>
#include "scenario/ClickPoint.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// The mistake is pinned to the first indented line, so the report points at the text that does not
// belong and not at the directive above it.
void needNoChildren(Runner& r, const Line& l) {
    if (!l.children.empty()) r.mistake(l.children[0], "this directive takes no indented lines");
}

// Body of startup, shutdown and about, which differ only in the selector. Extra words and indented
// lines are looked for before checking() is asked, so a pass that only checks the file reports a
// malformed line without touching the session. Index 1 is the first word after the directive
// itself, so a word there is already one too many.
void simple(Runner& r, const Line& l, const char* caller, const char* selector) {
    r.noMore(l, 1);
    needNoChildren(r, l);
    if (r.checking()) return;
    r.act(l, std::string(caller) + " / " + selector, [&] { return r.session().send(caller, selector); });
}

// Registrations at namespace scope are constructed during static initialisation. The handler
// captures nothing, so all it works on comes from the Runner and the Line.
DirectiveRegistration regStartup("startup", "startup", "sends SP Interface / Startup",
                                 [](Runner& r, const Line& l) { simple(r, l, kCallerSPInterface, kSelectorStartup); });
DirectiveRegistration regShutdown("shutdown", "shutdown", "sends SP Interface / Shutdown",
                                  [](Runner& r, const Line& l) { simple(r, l, kCallerSPInterface, kSelectorShutdown); });
DirectiveRegistration regAbout("about", "about", "sends SP Interface / About",
                               [](Runner& r, const Line& l) { simple(r, l, kCallerSPInterface, kSelectorAbout); });

// The point of "on ID": one where a click picks the object, found in the document now.
std::string pointOn(Runner& r, const Line& l, const std::string& id, AIRealPoint* p) {
    // The lookup happens when the directive runs, so the point reflects what earlier messages did
    // to the document.
    int art = r.art(l, id);
    // Fills the caller's point, which toolMessage then sends, so the text returned below and the
    // message carry the same coordinates.
    if (!clickPoint(r.session().doc(), art, &p->h, &p->v))
        r.fail(l, "no point where a click picks \"" + id +
                      "\": it is covered by objects in front of it, hidden, or paints nothing");
    std::ostringstream o;
    o.precision(9);  // every digit of the 32-bit point
    o << " on " << id << " at (" << p->h << ", " << p->v << ")";
    return o.str();
}

// Tool messages: WORD TOOL [at X Y | on ID]; the tool by its name or its first word ("Arrange").
void toolMessage(Runner& r, const Line& l, const char* selector, bool withPoint) {
    // Without withPoint, p stays (0, 0) and is sent like that, and a third word on the line is an
    // error.
    needNoChildren(r, l);
    std::string tool = r.word(l, 1, "a tool name");
    AIRealPoint p{0, 0};
    size_t next = 2;
    // "on" counts only for directives that take a point, so "select Arrange on P" ends in noMore
    // as too many words. In "down Arrange on P" the name is word 3 and next becomes 4; in "down
    // Arrange at 10 20" the coordinates are words 3 and 4, and point() returns the index after
    // what it read.
    bool on = withPoint && r.has(l, 2) && l.words[2] == "on";
    if (on) r.word(l, 3, "an object's name"), next = 4;
    else if (withPoint) next = r.point(l, 2, &p);
    r.noMore(l, next);
    // Everything below asks the session for handles or searches its document, so a checking pass
    // has to stop here.
    if (r.checking()) return;
    AIToolHandle h = r.tool(l, tool);
    std::string what = std::string("AI Tool / ") + selector + " for " + r.session().host().describeHandle(HandleKind::Tool, h);
    // This has to come before act: pointOn both describes the point and stores it in p for the
    // send.
    if (on) what += pointOn(r, l, l.words[3], &p);
    else if (withPoint) what += " at (" + l.words[3] + ", " + l.words[4] + ")";
    // h is copied, but p is captured by reference, so act must run the closure before this
    // function returns.
    r.act(l, what, [&, h] { return r.session().send(kCallerTool, selector, h, p); });
}

DirectiveRegistration regSelect("select", "select TOOL", "AI Tool / AI Select (the user picks the tool)",
                                [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorSelect, false); });
DirectiveRegistration regDeselect("deselect", "deselect TOOL", "AI Tool / AI Deselect (the user leaves the tool)",
                                  [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorDeselect, false); });
DirectiveRegistration regOptions("edit-options", "edit-options TOOL", "AI Tool / AI Edit Options",
                                 [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorEditOptions, false); });
DirectiveRegistration regTrack("track", "track TOOL at X Y|on ID", "AI Tool / AI Track Cursor: the mouse moves to the point (on ID: to a point where a click picks ID)",
                               [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorTrackCursor, true); });
DirectiveRegistration regDown("down", "down TOOL at X Y|on ID", "AI Tool / AI Mouse Down at the point (on ID: one the host finds where a click picks the object ID;\n"
                              "      for a group, where the hit leaf is one of its members; the transcript shows the point)",
                              [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorMouseDown, true); });
// No state is kept here between down, drag and up: each line sends one message, and "on ID" is
// searched afresh for each, so the points can differ if the document changed in between.
DirectiveRegistration regDrag("drag", "drag TOOL at X Y|on ID", "AI Tool / AI Mouse Drag at the point",
                              [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorMouseDrag, true); });
DirectiveRegistration regUp("up", "up TOOL at X Y|on ID", "AI Tool / AI Mouse Up at the point",
                            [](Runner& r, const Line& l) { toolMessage(r, l, kSelectorMouseUp, true); });

// Which notifier a notification carries.
AINotifierHandle notifierFor(Runner& r, const Line& l, const std::string& which) {
    // The foreign notifier needs nothing from the module, while the other is found only once the
    // module has added it. That is why callers come here after their checking() return.
    if (which == "foreign") return r.session().foreignNotifier();
    AINotifierHandle h = r.session().notifierHandle(kDocumentChangedNotification);
    if (h == nullptr) r.fail(l, "the module has added no notifier for \"AI Document Changed Notifier\"");
    return h;
}

DirectiveRegistration regNotify(
    "notify", "notify doc-changed|foreign",
    "AI Notifier / AI Notify with the module's document-changed notifier, or with a notifier that is not the module's",
    [](Runner& r, const Line& l) {
        needNoChildren(r, l);
        const std::string& which = r.word(l, 1, "doc-changed or foreign");
        // Tested before the checking() return, so a misspelt word is found without running
        // anything; notifierFor would otherwise treat it as doc-changed.
        if (which != "doc-changed" && which != "foreign") r.mistake(l, "notify doc-changed or notify foreign");
        r.noMore(l, 2);
        if (r.checking()) return;
        AINotifierHandle h = notifierFor(r, l, which);
        r.act(l, "AI Notifier / AI Notify for " + r.session().host().describeHandle(HandleKind::Notifier, h),
              [&, h] { return r.session().send(kCallerNotifier, kSelectorNotify, h); });
    });

DirectiveRegistration regMenu(
    "menu", "menu go|update TEXT", "AI Menu / AI Go (or AI Update) for the menu item showing TEXT",
    [](Runner& r, const Line& l) {
        needNoChildren(r, l);
        const std::string& verb = r.word(l, 1, "go or update");
        if (verb != "go" && verb != "update") r.mistake(l, "menu go TEXT or menu update TEXT");
        // The text must be one word of the line, since noMore rejects anything from index 3 on.
        std::string text = r.word(l, 2, "the item's text");
        r.noMore(l, 3);
        if (r.checking()) return;
        // Looked up by the text shown at this moment, so if an earlier message changed an item's
        // text, the script must use the new one.
        AIMenuItemHandle h = r.session().menuItemHandle(text);
        if (h == nullptr) r.fail(l, "no menu item shows \"" + text + "\"");
        const char* selector = verb == "go" ? kSelectorGo : kSelectorUpdate;
        r.act(l, std::string("AI Menu / ") + selector + " for item \"" + text + "\"",
              [&, h, selector] { return r.session().send(kCallerMenu, selector, h); });
    });

DirectiveRegistration regUnload("unload", "unload",
                                "SP Access / Unload, then the module's code is unloaded for real",
                                [](Runner& r, const Line& l) {
                                    r.noMore(l, 1);
                                    needNoChildren(r, l);
                                    if (r.checking()) return;
                                    // Whether the code is loaded depends on the directives run
                                    // before this one, so it can be tested only here and not in
                                    // the checking pass.
                                    if (!r.session().loaded()) r.fail(l, "the module's code is not loaded");
                                    r.act(l, "SP Access / Unload, then unload the code", [&] {
                                        std::string error;
                                        r.session().unload(&error);
                                        // The closure must return a message result, as send does
                                        // elsewhere; here it is read from the last entry of the
                                        // session's message list.
                                        return r.session().messages().back().result;
                                    });
                                    // Printed after act, so it shows what the host holds once the
                                    // unload is over.
                                    if (!r.quiet())
                                        r.out() << "    globals kept by the host: "
                                                << (r.session().heldGlobals() ? "a block" : "null") << "\n";
                                });

DirectiveRegistration regReload("reload", "reload", "maps the module's code again, then SP Access / Reload",
                                [](Runner& r, const Line& l) {
                                    r.noMore(l, 1);
                                    needNoChildren(r, l);
                                    if (r.checking()) return;
                                    std::string error;
                                    r.act(l, "load the code again, then SP Access / Reload", [&] {
                                        // The failure is handled before the message list is read,
                                        // because after a failed reload its last entry could
                                        // belong to an earlier directive.
                                        if (!r.session().reload(&error)) r.fail(l, "cannot reload: " + error);
                                        return r.session().messages().back().result;
                                    });
                                });

// send CALLER SELECTOR [tool T | menu TEXT | notifier doc-changed|foreign | handle N] [at X Y]
DirectiveRegistration regSend(
    "send", "send CALLER SELECTOR [tool T|menu TEXT|notifier doc-changed|foreign|handle N] [at X Y]",
    "sends any caller and selector, with the handle and point given (null and (0, 0) otherwise)",
    [](Runner& r, const Line& l) {
        needNoChildren(r, l);
        std::string caller = r.word(l, 1, "a caller");
        std::string selector = r.word(l, 2, "a selector");
        size_t i = 3;
        std::string kind, arg;
        AIRealPoint p{0, 0};
        bool hasPoint = false;
        // The options may come in either order. Only one handle is kept, so a later one replaces
        // an earlier: "tool A menu B" sends the handle of menu item B. A repeated "at" likewise
        // overwrites the point.
        while (i < l.words.size()) {
            const std::string& w = l.words[i];
            if (w == "at") {
                i = r.point(l, i, &p);
                hasPoint = true;
            } else if (w == "tool" || w == "menu" || w == "notifier" || w == "handle") {
                kind = w;
                arg = r.word(l, i + 1, "the handle's name");
                // The value is dropped; the call is there to reject a bad number during the
                // checking pass, before stoull meets it below.
                if (w == "handle") r.integer(l, i + 1, "a number");
                i += 2;
            } else {
                // i does not advance here, so the loop relies on mistake not returning.
                r.mistake(l, "unexpected \"" + w + "\"");
            }
        }
        if (r.checking()) return;
        // Stays null when the line names no handle. The handle is untyped because it may stand for
        // a tool, a notifier, a menu item or a bare number.
        void* h = nullptr;
        if (kind == "tool") h = r.tool(l, arg);
        else if (kind == "notifier") h = notifierFor(r, l, arg);
        else if (kind == "menu") {
            h = r.session().menuItemHandle(arg);
            if (h == nullptr) r.fail(l, "no menu item shows \"" + arg + "\"");
        } else if (kind == "handle") {
            // Base 0 lets the prefix choose the radix: 16 and 0x10 give the same handle, while 010
            // gives 8. The number is passed on as a pointer value and not looked up.
            h = reinterpret_cast<void*>(static_cast<uintptr_t>(std::stoull(arg, nullptr, 0)));
        }
        std::string what = "\"" + caller + "\" / \"" + selector + "\"";
        // to_string prints six decimals, so "at 10 20" appears as (10.000000, 20.000000).
        if (hasPoint) what += " at (" + std::to_string(p.h) + ", " + std::to_string(p.v) + ")";
        r.act(l, what, [&, h, p] { return r.session().send(caller, selector, h, p); });
    });

}  // namespace
}  // namespace scenario
}  // namespace host

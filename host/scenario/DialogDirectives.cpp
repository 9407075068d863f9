// Dialogs, menus and the small host services around them: the screen, the user's actions in modal dialogs,
// menu groups made by other plug-ins; what the user met in dialogs, the addresses opened, the About menu, the
// application contexts. Also the transcript's pictures of dialogs and of the About menu.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

#include "dialogs/Dialogs.h"
#include "dialogs/Menus.h"
#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

using dialogs::DialogView;
using dialogs::ItemView;
using dialogs::Run;
using dialogs::UserAction;

// Sets up the screen, dialogs and menus a scenario needs, checks what became of them, and prints
// dialogs and the About menu into the transcript. Set-up handlers parse, return in the checking
// pass, and otherwise change the session's host and echo their line; a dialog line queues a script
// for a later modal run. An action leaves its traces in the host's call log and the dialog
// manager's runs, and most expectations pick those that fall in the last action's log range. The
// About menu is compared as it stands now. The printer keeps its own marks of what it has shown.
void echo(Runner& r, const Line& l) {
    if (!r.quiet()) r.out() << "\n" << l.number << ": " << l.text << "\n";
}

// ---- set-up ----

DirectiveRegistration regScreen(
    "screen", "screen WIDTH HEIGHT\n  screen LEFT TOP RIGHT BOTTOM",
    "the screen rectangle the host reports (0 0 1024 768 at first)", [](Runner& r, const Line& l) {
        ADMRect s{0, 0, 0, 0};
        // A word at index 3 selects the form with four edges. With two numbers left and top stay
        // 0, so "screen 800 600" gives 0 0 800 600. Three numbers are read as the long form, which
        // then asks for the bottom edge.
        if (r.has(l, 3)) {
            s.left = static_cast<int32_t>(r.integer(l, 1, "the left edge"));
            s.top = static_cast<int32_t>(r.integer(l, 2, "the top edge"));
            s.right = static_cast<int32_t>(r.integer(l, 3, "the right edge"));
            s.bottom = static_cast<int32_t>(r.integer(l, 4, "the bottom edge"));
            r.noMore(l, 5);
        } else {
            s.right = static_cast<int32_t>(r.integer(l, 1, "the width"));
            s.bottom = static_cast<int32_t>(r.integer(l, 2, "the height"));
            r.noMore(l, 3);
        }
        // Tested before the checking() return, so an empty or inverted rectangle is found in the
        // checking pass. Equal edges count as empty.
        if (s.right <= s.left || s.bottom <= s.top) r.mistake(l, "the screen must not be empty");
        if (r.checking()) return;
        r.session().host().screen = s;
        echo(r, l);
    });

// One action of the user in a modal dialog, from words[i]; *next is the word after it. `nested` lines
// (then ...) are parsed in the checking pass and run at the modal point.
UserAction userAction(Runner& r, const Line& l, size_t i, size_t* next, bool allowThen) {
    // The first word decides how many words the action takes, and *next is set past them: 2 for
    // press, 3 for notify, 1 for enter or close. That lets a caller read several actions from one
    // line.
    const std::string& w = r.word(l, i, "a user action (press N, notify N TYPE, enter, close)");
    if (w == "press") {
        *next = i + 2;
        return UserAction::press(static_cast<int32_t>(r.integer(l, i + 1, "an item id")));
    }
    if (w == "notify") {
        *next = i + 3;
        int32_t id = static_cast<int32_t>(r.integer(l, i + 1, "an item id"));
        return UserAction::notify(id, r.word(l, i + 2, "a notifier type"));
    }
    if (w == "enter") {
        *next = i + 1;
        return UserAction::enter();
    }
    if (w == "close" || w == "escape") {
        *next = i + 1;
        return UserAction::close();
    }
    // "then" takes the whole rest of the line as a directive of its own, so no further action can
    // follow it. The caller therefore allows it only on indented lines, which hold one action
    // each.
    if (w == "then" && allowThen) {
        if (!r.has(l, i + 1)) r.mistake(l, "then what?");
        // The copy keeps the line number of the scenario line, while words and text are cut to
        // what follows "then": "then screen 800 600" leaves the words screen, 800, 600. The
        // children are dropped, so a nested directive cannot have indented lines of its own.
        Line nested = l;
        nested.words.assign(l.words.begin() + static_cast<long>(i) + 1, l.words.end());
        size_t at = l.text.find("then ");
        nested.text = at == std::string::npos ? l.text : l.text.substr(at + 5);
        nested.children.clear();
        if (r.checking()) r.dispatch(nested);  // parses it; it runs at the modal point
        *next = l.words.size();
        // nested is captured by value because the action runs after this call has returned. The
        // runner is captured by pointer, so it must outlive the queued script.
        Runner* runner = &r;
        return UserAction::run([runner, nested] { runner->atModalPoint(nested); }, nested.text);
    }
    r.mistake(l, "unknown user action \"" + w + "\" (press N, notify N TYPE, enter, close" +
                     (allowThen ? ", then ACTION)" : "; then ACTION on an indented line)"));
}

// dialog NAME [ACTION ...]
//     ACTION
//     then DIRECTIVE ...
DirectiveRegistration regDialog(
    "dialog",
    "dialog NAME [press N|notify N TYPE|enter|close ...]\n    press N | notify N TYPE | enter | close | then ACTION",
    "queues what the user does in the next modal run of the dialog called NAME, in order, on the line or on "
    "indented lines: press a button (its notify procedure gets an \"ADM User Changed Notifier\"), send item N "
    "another notification, press the default-button key, close the dialog with Escape (value 2), or run an "
    "action at that modal point (e.g. a message to the module). A run with no queued actions, or still open "
    "after them, is a violation",
    [](Runner& r, const Line& l) {
        std::string name = r.word(l, 1, "a dialog name");
        dialogs::Script script;
        // The loop has no step of its own: userAction gets i by value and writes the next position
        // back into it. For "dialog D press 5 enter" i goes 2, 4, 5. Actions on the line come
        // before those on indented lines in the script.
        for (size_t i = 2; i < l.words.size();) script.actions.push_back(userAction(r, l, i, &i, false));
        for (const Line& c : l.children) {
            size_t next = 0;
            script.actions.push_back(userAction(r, c, 0, &next, true));
            // Refuses a second action on an indented line. After "then" nothing is left to refuse,
            // as next is the number of words.
            r.noMore(c, next);
        }
        if (script.actions.empty()) r.mistake(l, "what does the user do? (press N, enter, close, ...)");
        if (r.checking()) return;
        // Nothing runs yet: the script waits under the dialog's name until a modal run of that
        // name takes it.
        dialogs::queue(r.session().host(), name, std::move(script));
        echo(r, l);
    });

// menu-group NAME title TEXT [items TEXT ...]
DirectiveRegistration regMenuGroup(
    "menu-group", "menu-group NAME title TEXT [items TEXT ...]",
    "does what another plug-in of the maker does at its startup: adds the item TEXT to the host's About menu, "
    "hangs a group NAME under it and adds the items to that group",
    [](Runner& r, const Line& l) {
        std::string name = r.word(l, 1, "a group name");
        if (r.word(l, 2, "title") != "title") r.mistake(l, "menu-group NAME title TEXT [items TEXT ...]");
        std::string title = r.word(l, 3, "the title of the group's item");
        std::vector<std::string> items;
        // The word "items" needs at least one text after it; a group without items leaves the word
        // out. Since words[4] exists here, begin() + 5 is at most end().
        if (r.has(l, 4)) {
            if (l.words[4] != "items") r.mistake(l, "unexpected \"" + l.words[4] + "\" (items TEXT ...)");
            items.assign(l.words.begin() + 5, l.words.end());
            if (items.empty()) r.mistake(l, "items TEXT ...");
        }
        if (r.checking()) return;
        // Whether the name is taken depends on the host's state, so it can be known only when
        // running. That is why it is a failure and not a mistake in the line.
        if (!menus::addForeignGroup(r.session().host(), name, title, items))
            r.fail(l, "the host has a group called \"" + name + "\" already");
        echo(r, l);
    });

DirectiveRegistration regMenuGroups("menu-groups", "menu-groups hidden|shown",
                                    "hidden: the host reports no menu groups at all (they still take items)",
                                    [](Runner& r, const Line& l) {
                                        const std::string& w = r.word(l, 1, "hidden or shown");
                                        if (w != "hidden" && w != "shown") r.mistake(l, "menu-groups hidden|shown");
                                        r.noMore(l, 2);
                                        if (r.checking()) return;
                                        // Sets a flag and removes no group, so a later
                                        // "menu-groups shown" undoes it.
                                        menus::state(r.session().host()).groupsHidden = w == "hidden";
                                        echo(r, l);
                                    });

// ---- expectations ----

void needAction(Runner& r, const Line& l) {
    if (!r.last().valid) r.mistake(l, "this expectation is about the last action, and there has been none");
}

// The modal runs of the last action, in the order they began.
std::vector<const Run*> runsOfLastAction(Runner& r) {
    std::vector<const Run*> out;
    // A run belongs to the action if it began inside [logBegin, logEnd): with a range of 10 to 20,
    // a run begun at 10 counts and one begun at 20 does not. The pointers refer to the manager's
    // own runs, so they are meant for use at once, before another dialog can run.
    for (const Run& run : dialogs::manager(r.session().host()).runs)
        if (run.logBegin >= r.last().logBegin && run.logBegin < r.last().logEnd) out.push_back(&run);
    return out;
}

// Writes a list the way a scenario line would give it, with "none" when it is empty, so that a
// failure message can be held against the expectation word for word.
std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + menus::quoteWord(w);
    return s.empty() ? "none" : s;
}

ExpectationRegistration regDialogs("dialogs", "expect dialogs NAME ...|none",
                                   "the modal dialogs run during the last action, in the order they opened",
                                   [](Runner& r, const Line& l) {
                                       std::vector<std::string> want;
                                       // A first word "none" means an empty list and must stand
                                       // alone.
                                       if (r.word(l, 2, "dialog names or none") == "none") r.noMore(l, 3);
                                       else want.assign(l.words.begin() + 2, l.words.end());
                                       if (r.checking()) return;
                                       needAction(r, l);
                                       std::vector<std::string> got;
                                       // Only the name is looked at, so a run whose dialog was not
                                       // shown is listed too.
                                       for (const Run* run : runsOfLastAction(r)) got.push_back(run->name);
                                       if (got != want) r.fail(l, "the dialogs run were: " + joined(got));
                                       r.passed(l);
                                   });

// An item line gives the kind as a single word, so blanks become hyphens before the comparison:
// "push button" becomes "push-button". The parameter is a copy, and the item itself keeps its
// kind.
std::string kindWord(std::string kind) {
    std::replace(kind.begin(), kind.end(), ' ', '-');
    return kind;
}

// Reads four words from i on; callers then step over 5, the keyword included. Values in braces are
// evaluated from left to right, so the first bad edge is the one reported.
ADMRect rectAt(Runner& r, const Line& l, size_t i) {
    return {static_cast<int32_t>(r.integer(l, i, "a left edge")), static_cast<int32_t>(r.integer(l, i + 1, "a top edge")),
            static_cast<int32_t>(r.integer(l, i + 2, "a right edge")),
            static_cast<int32_t>(r.integer(l, i + 3, "a bottom edge"))};
}

bool sameRect(const ADMRect& a, const ADMRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// item ID [KIND] [text T] [bounds L T R B], checked against the dialog as shown. Items with id -1 are taken in
// template order, one per line.
void checkItem(Runner& r, const Line& c, const DialogView* v, std::map<int32_t, int>* seen, const Run* run) {
    if (r.word(c, 0, "item") != "item") r.mistake(c, "item ID [KIND] [text T] [bounds L T R B]");
    int32_t id = static_cast<int32_t>(r.integer(c, 1, "an item id"));
    size_t i = 2;
    std::string kind, text;
    bool hasText = false, hasBounds = false;
    ADMRect bounds{0, 0, 0, 0};
    // text and bounds can come in either order, and a repeated one replaces the earlier value. i
    // moves past the keyword and its arguments, 2 words for text and 5 for bounds.
    while (i < c.words.size()) {
        const std::string& w = c.words[i];
        if (w == "text") {
            text = r.word(c, i + 1, "the item's text");
            hasText = true;
            i += 2;
        } else if (w == "bounds") {
            bounds = rectAt(r, c, i + 1);
            hasBounds = true;
            i += 5;
        } else if (kind.empty() && i == 2) {
            // The kind is accepted only right after the id: "item 5 frame text A" is read, "item 5
            // text A frame" is a mistake.
            kind = w;
            ++i;
        } else {
            r.mistake(c, "unexpected \"" + w + "\" (item ID [KIND] [text T] [bounds L T R B])");
        }
    }
    // A null view means the checking pass: the line has been parsed, and seen and run, which may
    // be null as well, are not used.
    if (v == nullptr) return;
    // Counts how often this id has come up so far, so the second line with the same id asks for
    // the second such item. This works only if the item lines of one expectation share the same
    // map.
    int nth = ++(*seen)[id];
    const ItemView* it = v->item(id, nth);
    std::string where = "dialog \"" + run->name + "\" item " + std::to_string(id);
    // The comparisons below follow the pointer, so they rely on fail() not returning.
    if (it == nullptr) r.fail(c, "dialog \"" + run->name + "\" has no item " + std::to_string(id) + (nth > 1 ? " #" + std::to_string(nth) : ""));
    if (!kind.empty() && kindWord(it->kind) != kind)
        r.fail(c, where + " is a " + kindWord(it->kind) + ", expected a " + kind);
    if (hasText && dialogs::visibleText(it->text) != text)
        r.fail(c, where + " shows \"" + dialogs::visibleText(it->text) + "\", expected \"" + text + "\"");
    if (hasBounds && !sameRect(it->bounds, bounds))
        r.fail(c, where + " has bounds " + dialogs::rectText(it->bounds) + ", expected " + dialogs::rectText(bounds));
}

// expect dialog NAME [run N] [resource R] [data none|given] [title T] [bounds L T R B] [default ID|none] [value V]
//               [not-shown]
//     item ID [KIND] [text T] [bounds L T R B]
ExpectationRegistration regExpectDialog(
    "dialog",
    "expect dialog NAME [run N] [resource R] [data none|given] [title T] [bounds L T R B] [default ID|none] [value V]"
    " [not-shown]\n"
    "    item ID [KIND] [text T] [bounds L T R B]",
    "the N-th (default first) modal run of NAME during the last action: the user data the module gave the run "
    "(none: null), the dialog as the user met it (its resource, title, screen bounds, default item and, on indented lines, items: kind such as push-button, "
    "default-push-button, static-text or frame, text, bounds in the dialog), and the value the run returned. "
    "Texts compare as the transcript shows them: \\\\n for a line break, \\\\xHH for other bytes",
    [](Runner& r, const Line& l) {
        std::string name = r.word(l, 2, "a dialog name");
        int64_t nthRun = 1, resource = 0, value = 0, defaultItem = 0;
        // These flags tell an option that was given from its zero default: "value 0" is compared,
        // while a line without "value" leaves the result open.
        bool hasResource = false, hasTitle = false, hasBounds = false, hasDefault = false, hasValue = false,
             notShown = false, hasData = false, dataGiven = false;
        std::string title;
        ADMRect bounds{0, 0, 0, 0};
        // Options can come in any order. i moves by the keyword and its arguments: 2 for an option
        // with one argument, 5 for bounds, 1 for not-shown.
        for (size_t i = 3; i < l.words.size();) {
            const std::string& w = l.words[i];
            if (w == "run") {
                nthRun = r.integer(l, i + 1, "a run number");
                // The counter that finds the run is 1 at the first match, so it could never equal
                // 0 or less.
                if (nthRun < 1) r.mistake(l, "runs are counted from 1");
                i += 2;
            } else if (w == "resource") {
                resource = r.integer(l, i + 1, "a resource id");
                hasResource = true;
                i += 2;
            } else if (w == "data") {
                std::string d = r.word(l, i + 1, "none or given");
                if (d != "none" && d != "given") r.mistake(l, "data none or data given");
                hasData = true;
                dataGiven = d == "given";
                i += 2;
            } else if (w == "title") {
                title = r.word(l, i + 1, "a title");
                hasTitle = true;
                i += 2;
            } else if (w == "bounds") {
                bounds = rectAt(r, l, i + 1);
                hasBounds = true;
                i += 5;
            } else if (w == "default") {
                // "none" is stored as 0, which is also how a view without a default item is
                // reported below, so "default 0" and "default none" ask for the same thing.
                defaultItem = r.word(l, i + 1, "an item id or none") == "none" ? 0 : r.integer(l, i + 1, "an item id");
                hasDefault = true;
                i += 2;
            } else if (w == "value") {
                value = r.integer(l, i + 1, "the run's value");
                hasValue = true;
                i += 2;
            } else if (w == "not-shown") {
                notShown = true;
                ++i;
            } else {
                r.mistake(l, "unexpected \"" + w + "\" (see pellistra-host --help)");
            }
        }
        std::map<int32_t, int> seen;
        if (r.checking()) {
            // Parses the item lines against a null view, so that mistakes in them come up in the
            // checking pass too.
            for (const Line& c : l.children) checkItem(r, c, nullptr, &seen, nullptr);
            return;
        }
        needAction(r, l);
        const Run* run = nullptr;
        int64_t k = 0;
        std::vector<std::string> names;
        // k counts only the runs called name, while names collects them all for the message. With
        // runs A, B, A and "run 2" of A, k is 1 at the first and 2 at the third, which is taken.
        // Later runs cannot replace it, as k has moved past nthRun.
        for (const Run* x : runsOfLastAction(r)) {
            names.push_back(x->name);
            if (x->name == name && ++k == nthRun) run = x;
        }
        if (run == nullptr)
            r.fail(l, "no run " + std::to_string(nthRun) + " of dialog \"" + name +
                          "\" during the last action (dialogs run: " + joined(names) + ")");
        // Needs a run that was found, so it comes after the null test. The picture is added to
        // those messages below where the whole run helps to explain the difference.
        std::string desc = "\n" + dialogs::describeRun(*run, "    ");
        if (hasResource && run->resourceId != resource)
            r.fail(l, "dialog \"" + name + "\" was run from resource " + std::to_string(run->resourceId) + desc);
        // The pointer is only compared with null; what it points to is not looked at.
        if (hasData && (run->userData != nullptr) != dataGiven)
            r.fail(l, std::string("the module gave the run ") + (run->userData ? "user data" : "no user data") +
                          ", expected " + (dataGiven ? "user data" : "none") + desc);
        // Without "not-shown" the line demands that the dialog was shown, whatever else it names.
        // With it, the other options and item lines are still compared with asShown if they are
        // given.
        if (notShown) {
            if (run->shown) r.fail(l, "dialog \"" + name + "\" was shown" + desc);
        } else if (!run->shown) {
            r.fail(l, "dialog \"" + name + "\" was not shown" + desc);
        }
        const DialogView& v = run->asShown;
        if (hasTitle && dialogs::visibleText(v.title) != title) r.fail(l, "the title is \"" + v.title + "\", expected \"" + title + "\"");
        if (hasBounds && !sameRect(v.bounds, bounds))
            r.fail(l, "the dialog's bounds are " + dialogs::rectText(v.bounds) + ", expected " + dialogs::rectText(bounds));
        if (hasDefault && v.defaultItem != defaultItem)
            r.fail(l, "the default item is " + (v.defaultItem ? std::to_string(v.defaultItem) : std::string("none")) +
                          ", expected " + (defaultItem ? std::to_string(defaultItem) : std::string("none")));
        if (hasValue && run->value != value)
            r.fail(l, "the run returned " + std::to_string(run->value) + ", expected " + std::to_string(value) + desc);
        // seen is still empty here and goes through all the item lines, which makes repeated ids
        // count up. Items of the dialog that no line names are not reported.
        for (const Line& c : l.children) checkItem(r, c, &v, &seen, run);
        r.passed(l);
    });

// expect error-dialog "MESSAGE" code "CODE" | expect error-dialog none
ExpectationRegistration regErrorDialog(
    "error-dialog", "expect error-dialog MESSAGE code CODE-TEXT\n  expect error-dialog none",
    "the \"Error Dialog\" the user met during the last action showed MESSAGE (item 2) and CODE-TEXT (item 3); "
    "or no error dialog was run",
    [](Runner& r, const Line& l) {
        // "none" is the keyword only when nothing follows it; "none code X" expects an error
        // dialog whose message is the word none.
        bool none = r.word(l, 2, "a message or none") == "none" && !r.has(l, 3);
        std::string message, code;
        if (!none) {
            message = l.words[2];
            if (r.word(l, 3, "code") != "code") r.mistake(l, "expect error-dialog MESSAGE code CODE-TEXT");
            code = r.word(l, 4, "the code text");
            r.noMore(l, 5);
        }
        if (r.checking()) return;
        needAction(r, l);
        std::vector<const Run*> errors;
        for (const Run* run : runsOfLastAction(r))
            if (run->name == "Error Dialog") errors.push_back(run);
        // This form wants no run at all, so an error dialog that was run but not shown fails it as
        // well.
        if (none) {
            if (!errors.empty()) r.fail(l, "an error dialog was run:\n" + dialogs::describeRun(*errors[0], "    "));
            r.passed(l);
            return;
        }
        if (errors.empty()) r.fail(l, "no error dialog was run during the last action");
        // Exactly one run is required, so that message and code are not held against the wrong
        // dialog. An action that raises two can be checked with "expect dialog" and "run N".
        if (errors.size() > 1) r.fail(l, std::to_string(errors.size()) + " error dialogs were run");
        const Run& run = *errors[0];
        if (!run.shown) r.fail(l, "the error dialog was not shown\n" + dialogs::describeRun(run, "    "));
        const ItemView* m = run.asShown.item(2);
        const ItemView* c = run.asShown.item(3);
        // A missing item becomes a placeholder text, so no null pointer is followed and the
        // failure message tells which item is absent.
        std::string gotMessage = m ? dialogs::visibleText(m->text) : "(no item 2)";
        std::string gotCode = c ? dialogs::visibleText(c->text) : "(no item 3)";
        if (gotMessage != message || gotCode != code)
            r.fail(l, "the error dialog showed \"" + gotMessage + "\" with the code \"" + gotCode + "\"");
        r.passed(l);
    });

ExpectationRegistration regOpened("opened", "expect opened ADDRESS ...|none",
                                  "the web addresses the browser opened during the last action, in order",
                                  [](Runner& r, const Line& l) {
                                      std::vector<std::string> want;
                                      if (r.word(l, 2, "addresses or none") == "none") r.noMore(l, 3);
                                      else want.assign(l.words.begin() + 2, l.words.end());
                                      if (r.checking()) return;
                                      needAction(r, l);
                                      const Host& h = r.session().host();
                                      std::vector<std::string> got;
                                      for (size_t i = r.last().logBegin; i < r.last().logEnd; ++i) {
                                          const CallRecord& c = h.log[i];
                                          // An address counts only if the call did not fault and
                                          // returned code 0. The kind is tested before the value,
                                          // because i is read here as a code. An address opened
                                          // twice is listed twice.
                                          if (c.op->fullName() == "AI URL Suite.OpenURL" && !c.faulted &&
                                              c.result.kind == Arg::Code && c.result.i == 0)
                                              got.emplace_back(c.args[0].s);
                                      }
                                      if (got != want) r.fail(l, "the addresses opened were: " + joined(got));
                                      r.passed(l);
                                  });

// expect about-menu
//     "About Illustrator..." by host
//     "About Calvenard Plug-ins" submenu CalvenardAboutPluginsGroupName
//       Pellistra...
ExpectationRegistration regAboutMenu(
    "about-menu", "expect about-menu\n    TEXT [submenu GROUP] [by host|another]\n      TEXT ...",
    "the host's About menu now, one indented line per item, as the transcript shows it: a submenu's items "
    "indented below their item; items the module did not add say who did",
    [](Runner& r, const Line& l) {
        r.noMore(l, 2);
        if (l.children.empty()) r.mistake(l, "list the About menu's items on indented lines below");
        // The indented lines are flattened into pairs of depth and words, in line order: A with B
        // below it and then C gives (0, A), (1, B), (0, C). Without the depth, a submenu's items
        // would look the same as items beside it.
        std::vector<std::pair<int, std::vector<std::string>>> want;
        // The lambda calls itself, so it needs a named type; auto could not be used inside its own
        // initializer.
        std::function<void(const std::vector<Line>&, int)> collect = [&](const std::vector<Line>& lines, int depth) {
            for (const Line& c : lines) {
                want.push_back({depth, c.words});
                collect(c.children, depth + 1);
            }
        };
        collect(l.children, 0);
        if (r.checking()) return;
        std::vector<int> depths;
        // The menu is read as it is now, so no last action is needed and the line can follow
        // set-up directives alone.
        std::vector<std::vector<std::string>> got = menus::aboutMenuWords(r.session().host(), &depths);
        bool same = got.size() == want.size();
        // Runs only when the sizes agree, so want[i] exists; depths is relied on to have an entry
        // for each line of got.
        for (size_t i = 0; same && i < got.size(); ++i) same = depths[i] == want[i].first && got[i] == want[i].second;
        if (!same) {
            std::string g;
            for (const std::string& s : menus::aboutMenuTree(r.session().host())) g += "\n    " + s;
            r.fail(l, "the About menu is:" + g);
        }
        r.passed(l);
    });

ExpectationRegistration regContexts(
    "contexts", "expect contexts balanced [entered N]",
    "during the last action every application context entered was left (and N were entered)",
    [](Runner& r, const Line& l) {
        if (r.word(l, 2, "balanced") != "balanced") r.mistake(l, "expect contexts balanced [entered N]");
        // -1 stands for no count asked for. 0 is a real demand: no context may have been entered.
        int64_t want = -1;
        if (r.has(l, 3)) {
            if (l.words[3] != "entered") r.mistake(l, "expect contexts balanced [entered N]");
            want = r.integer(l, 4, "a count");
            r.noMore(l, 5);
        }
        if (r.checking()) return;
        needAction(r, l);
        const Host& h = r.session().host();
        int entered = 0, left = 0;
        for (size_t i = r.last().logBegin; i < r.last().logEnd; ++i) {
            const CallRecord& c = h.log[i];
            // A push that failed entered nothing and a pop that failed left nothing, so only calls
            // that did not fault and returned code 0 are counted.
            bool ok = !c.faulted && c.result.kind == Arg::Code && c.result.i == 0;
            if (!ok) continue;
            if (c.op->fullName() == "AI Context Suite.PushAppContext") ++entered;
            if (c.op->fullName() == "AI Context Suite.PopAppContext") ++left;
        }
        // Only the totals are compared, not the nesting: 2 entered and 2 left pass in whatever
        // order they stand in the log.
        if (entered != left)
            r.fail(l, std::to_string(entered) + " contexts entered, " + std::to_string(left) + " left");
        if (want >= 0 && entered != want)
            r.fail(l, std::to_string(entered) + " contexts entered, expected " + std::to_string(want));
        r.passed(l);
    });

// ---- the transcript ----

TranscriptRegistration regPictures([](Runner& r, const LastAction&) {
    Host& h = r.session().host();
    dialogs::DialogManager& m = dialogs::manager(h);
    // reported is kept in the manager between calls, so a run is described once, in the first
    // transcript part after it was recorded. The mark is an index, so it stays right only while
    // runs are added at the end.
    for (; m.reported < m.runs.size(); ++m.reported) r.out() << dialogs::describeRun(m.runs[m.reported], "    ");
    std::string tree;
    for (const std::string& s : menus::aboutMenuTree(h)) tree += "      " + s + "\n";
    menus::MenuState& ms = menus::state(h);
    // The menu is printed only when its text differs from the one printed last. lastTree must be
    // updated along with the printing, or the same menu would appear again after the next action.
    if (tree != ms.lastTree) {
        r.out() << "    About menu now:\n" << tree;
        ms.lastTree = tree;
    }
});

}  // namespace
}  // namespace scenario
}  // namespace host

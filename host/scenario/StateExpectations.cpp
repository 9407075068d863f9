// Expectations about the state of the host now: the document, the cursor, the toolbox, notifiers, menus.
#include <ostream>
#include <algorithm>
#include <cstdio>
#include <set>

#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// Joins the words from index `from` on with one blank between them; a `from` at or past the end
// gives "". The quotes that made a word are gone by now, so a word holding a blank reads like two
// words in the result.
std::string joinWords(const std::vector<std::string>& w, size_t from) {
    std::string s;
    for (size_t i = from; i < w.size(); ++i) s += (s.empty() ? "" : " ") + w[i];
    return s;
}

// "G{a b}" and "G { a b }" read the same: braces become words of their own.
std::string normaliseOrder(const std::string& text) {
    // A brace gets a blank on both sides and a comma becomes a blank, so "G{a,b}" turns into "G {
    // a b } ".
    std::string spaced;
    for (char c : text) {
        if (c == '{' || c == '}' || c == ',') {
            if (c != ',') spaced += std::string(" ") + c + " ";
            else spaced += ' ';
        } else {
            spaced += c;
        }
    }
    std::string error;
    // Splitting and joining again reduces each run of blanks to one and drops those at the ends.
    // The result can then be compared as plain text, here "G { a b }".
    return joinWords(splitWords(spaced, &error), 0);
}

// As with the other registrations below, the constructor of this namespace-scope object registers
// the handler before main. The handler is called in both passes: what stands above the
// `checking()` test looks only at the line, what stands below it looks at the session. Word 0 is
// `expect` and word 1 the expectation's own name, so arguments start at word 2.
ExpectationRegistration regOrder(
    "order", "expect order LAYER: NAME NAME GROUP { NAME NAME } ...",
    "the layer's objects back to front, a group's members in braces", [](Runner& r, const Line& l) {
        std::string layer = r.word(l, 2, "a layer name followed by a colon");
        size_t from = 3;
        // The colon may touch the layer name or stand alone. "Art: a b" gives layer "Art" with
        // objects from word 3; "Art : a b" gives the same layer with objects from word 4.
        if (!layer.empty() && layer.back() == ':') layer.pop_back();
        else if (r.word(l, 3, "a colon") == ":") from = 4;
        else r.mistake(l, "put a colon after the layer name");
        // With nothing after the colon this is "", which asks for a layer without objects.
        std::string want = normaliseOrder(joinWords(l.words, from));
        r.useName(l, Runner::NameKind::Layer, layer);
        for (size_t i = from; i < l.words.size(); ++i) {  // each word, its braces and commas cut off
            std::string name;
            // The "{" added to the word is an end mark: names are only handed on when a brace or
            // comma is met, so without it the last name would be lost. "G{a" is read as "G{a{" and
            // yields G, then a.
            for (char c : l.words[i] + "{") {
                if (c != '{' && c != '}' && c != ',') {
                    name += c;
                } else if (!name.empty()) {
                    // This has to come before the `checking()` return, because the first pass is
                    // the one that gathers the names to check.
                    r.useName(l, Runner::NameKind::Object, name);
                    name.clear();
                }
            }
        }
        if (r.checking()) return;
        // The document's order goes through the same normalising as the expected text, so spacing
        // and commas can't cause a difference. The layer look-up can still fail here, for a name
        // the first pass left open.
        std::string got = normaliseOrder(r.session().doc().order(r.layer(l, layer)));
        if (got != want) r.fail(l, "layer " + layer + " holds " + got + ", expected " + want);
        // `fail` throws and does not return, so this line is reached only when the expectation
        // held. The other handlers count on the same thing.
        r.passed(l);
    });

// Shared by selected, locked and hidden: `bit` is the attribute to test, and `word` only opens the
// failure message. Both sides are sets, so neither the order of the names on the line nor a name
// given twice matters.
void attrSet(Runner& r, const Line& l, uint32_t bit, const char* word) {
    std::set<std::string> want;
    // "none" has its special meaning only as the first name, and nothing may follow it. A line
    // with no names at all is a mistake and is not taken as none.
    bool none = r.word(l, 2, "object names or none") == "none";
    if (none) r.noMore(l, 3);
    else
        for (size_t i = 2; i < l.words.size(); ++i) want.insert(l.words[i]);
    for (const std::string& n : want) r.useName(l, Runner::NameKind::Object, n);
    if (r.checking()) return;
    // Called for its failure, not its result: a name the document does not have is reported as
    // unknown instead of showing up as a difference between the sets.
    for (const std::string& n : want) r.art(l, n);
    std::set<std::string> got;
    for (const Art& a : r.session().doc().arts())
        if (a.attrs & bit) got.insert(a.name);
    // Equality works both ways, so an object missing from the set and one too many both fail. With
    // a and b expected and only b selected, the message is "selected: b, expected a b".
    if (got != want) {
        auto list = [](const std::set<std::string>& s) {
            std::string o;
            for (const auto& n : s) o += (o.empty() ? "" : " ") + n;
            return o.empty() ? std::string("none") : o;
        };
        r.fail(l, std::string(word) + ": " + list(got) + ", expected " + list(want));
    }
    r.passed(l);
}

ExpectationRegistration regSelected("selected", "expect selected NAME ...|none",
                                    "exactly these objects are selected, in the whole document",
                                    [](Runner& r, const Line& l) { attrSet(r, l, kAttrSelected, "selected"); });
// Looks at the locked bit in the object's own attributes; a layer's lock state is checked by
// `expect layer`.
ExpectationRegistration regLocked("locked", "expect locked NAME ...|none", "exactly these objects are locked",
                                  [](Runner& r, const Line& l) { attrSet(r, l, kAttrLocked, "locked"); });
ExpectationRegistration regHidden("hidden", "expect hidden NAME ...|none", "exactly these objects are hidden",
                                  [](Runner& r, const Line& l) { attrSet(r, l, kAttrHidden, "hidden"); });

ExpectationRegistration regLayer("layer", "expect layer NAME editable|locked [visible|hidden]",
                                 "the layer's lock state (and visibility)", [](Runner& r, const Line& l) {
                                     std::string name = r.word(l, 2, "a layer name");
                                     const std::string& e = r.word(l, 3, "editable or locked");
                                     if (e != "editable" && e != "locked") r.mistake(l, "editable or locked");
                                     // Stays empty when the line says nothing about visibility,
                                     // and the visibility test is then skipped.
                                     std::string v;
                                     if (r.has(l, 4)) {
                                         v = l.words[4];
                                         if (v != "visible" && v != "hidden") r.mistake(l, "visible or hidden");
                                     }
                                     // The index is that of the first word not yet used: 4 when
                                     // only the lock state was given, 5 with a visibility.
                                     r.noMore(l, v.empty() ? 4 : 5);
                                     r.useName(l, Runner::NameKind::Layer, name);
                                     if (r.checking()) return;
                                     const Layer& ly = r.session().doc().layer(r.layer(l, name));
                                     // Both sides are booleans. For an editable layer and "locked"
                                     // on the line, true differs from false and the run fails with
                                     // "is editable".
                                     if (ly.editable != (e == "editable"))
                                         r.fail(l, "layer " + name + " is " + (ly.editable ? "editable" : "locked"));
                                     if (!v.empty() && ly.visible != (v == "visible"))
                                         r.fail(l, "layer " + name + " is " + (ly.visible ? "visible" : "hidden"));
                                     r.passed(l);
                                 });

ExpectationRegistration regCursor("cursor", "expect cursor ID|none",
                                  "the module's cursor now current (none: the module has set none)",
                                  [](Runner& r, const Line& l) {
                                      const std::string& w = r.word(l, 2, "a cursor id or none");
                                      // 0 stands for no cursor, so "none" and "0" ask for the same
                                      // thing.
                                      int want = w == "none" ? 0 : static_cast<int>(r.integer(l, 2, "a cursor id"));
                                      r.noMore(l, 3);
                                      if (r.checking()) return;
                                      int got = r.session().host().cursorId;
                                      if (got != want)
                                          r.fail(l, "the cursor is " + (got ? std::to_string(got) : std::string("none")) +
                                                        ", expected " + w);
                                      r.passed(l);
                                  });

// The names are compared as a list, unlike those of `attrSet`: order and repeats count.
ExpectationRegistration regTools("tools", "expect tools NAME ...|none", "the toolbox holds exactly these tools, in order",
                                 [](Runner& r, const Line& l) {
                                     std::vector<std::string> want;
                                     if (r.word(l, 2, "tool names or none") == "none") r.noMore(l, 3);
                                     else want.assign(l.words.begin() + 2, l.words.end());
                                     if (r.checking()) return;
                                     std::vector<std::string> got;
                                     for (const Tool& t : r.session().host().toolbox.tools()) got.push_back(t.name);
                                     if (got != want) {
                                         std::string g;
                                         // Each name is quoted because it may contain blanks.
                                         for (auto& n : got) g += " \"" + n + "\"";
                                         r.fail(l, "the toolbox holds" + (g.empty() ? std::string(" no tool") : g));
                                     }
                                     r.passed(l);
                                 });

// expect tool NAME [title T] [tooltip T] [icon N] [options N] [group own|TOOL] [toolset own|TOOL]
ExpectationRegistration regTool(
    "tool", "expect tool NAME [title T] [tooltip T] [icon RESOURCE] [options N] [group own|TOOL] [toolset own|TOOL]",
    "what the tool was added with; group / toolset own: the tool opened it, TOOL: it shares that tool's",
    [](Runner& r, const Line& l) {
        std::string name = r.word(l, 2, "a tool name");
        std::vector<std::pair<std::string, std::string>> checks;
        // Properties come in pairs of key and value. A key at the end of the line without its
        // value is reported as a mistake by `word`.
        for (size_t i = 3; i < l.words.size(); i += 2) {
            const std::string& k = l.words[i];
            if (k != "title" && k != "tooltip" && k != "icon" && k != "options" && k != "group" && k != "toolset")
                r.mistake(l, "unknown tool property \"" + k + "\"");
            checks.push_back({k, r.word(l, i + 1, "a value")});
        }
        // With no properties on the line, what remains to check is that the tool exists.
        if (r.checking()) return;
        const Toolbox& tb = r.session().host().toolbox;
        int i = tb.findName(name);
        if (i < 0) r.fail(l, "the toolbox has no tool \"" + name + "\"");
        const Tool& t = tb.tools()[i];
        // Each property is turned into text in `got` and compared once, below. Numbers become
        // plain decimal, so an icon 16 matches "16" but not "0x10" or "016".
        for (auto& c : checks) {
            std::string got;
            if (c.first == "title") got = t.title;
            else if (c.first == "tooltip") got = t.tooltip;
            else if (c.first == "icon") got = std::to_string(t.iconResource);
            else if (c.first == "options") got = std::to_string(t.options);
            else {
                // Unknown keys were turned away while parsing, so only group and toolset get here.
                bool group = c.first == "group";
                int mine = group ? t.group : t.toolset;
                int opener = -1;
                // The opener is the first tool in toolbox order with the same number. The search
                // always finds one, since tool `i` itself matches. With groups 1, 1, 2 the first
                // and third tools have their own group, and the second has that of the first.
                for (size_t k = 0; k < tb.tools().size(); ++k)
                    if ((group ? tb.tools()[k].group : tb.tools()[k].toolset) == mine) {
                        opener = static_cast<int>(k);
                        break;
                    }
                if (c.second == "own") {
                    got = opener == i ? "own" : "that of \"" + tb.tools()[opener].name + "\"";
                } else {
                    int other = tb.findName(c.second);
                    if (other < 0) r.fail(l, "the toolbox has no tool \"" + c.second + "\"");
                    int theirs = group ? tb.tools()[other].group : tb.tools()[other].toolset;
                    // On a match `got` takes the expected word itself, so the comparison below
                    // succeeds. The other tool need not be the opener; sharing the number is
                    // enough.
                    got = theirs == mine ? c.second : "another " + c.first;
                }
            }
            if (got != c.second) r.fail(l, "tool \"" + name + "\" has " + c.first + " " + got + ", expected " + c.second);
        }
        r.passed(l);
    });

ExpectationRegistration regToolbox("toolbox", "expect toolbox\n    group 1: [TOOL, TOOL] [TOOL]",
                                   "the whole toolbox, one indented line per group, toolsets in brackets",
                                   [](Runner& r, const Line& l) {
                                       r.noMore(l, 2);
                                       if (r.checking()) return;
                                       std::vector<std::string> got = r.session().host().toolbox.describe();
                                       std::vector<std::string> want;
                                       // The indented lines are used as text, not run as
                                       // directives, and must equal `describe()` line for line,
                                       // spacing included. With no indented lines an empty toolbox
                                       // is expected.
                                       for (const Line& c : l.children) want.push_back(c.text);
                                       if (got != want) {
                                           std::string g;
                                           for (auto& s : got) g += "\n    " + s;
                                           r.fail(l, "the toolbox is:" + (g.empty() ? std::string(" empty") : g));
                                       }
                                       r.passed(l);
                                   });

ExpectationRegistration regNotifiers("notifiers", "expect notifiers N", "the module has added N notifiers",
                                     [](Runner& r, const Line& l) {
                                         int64_t want = r.integer(l, 2, "a count");
                                         r.noMore(l, 3);
                                         if (r.checking()) return;
                                         int64_t got = 0;
                                         // The host's list can also hold notifiers not marked as
                                         // the module's; these are not counted.
                                         for (auto& n : r.session().host().notifiers) got += n.byModule ? 1 : 0;
                                         if (got != want) r.fail(l, "the module has added " + std::to_string(got));
                                         r.passed(l);
                                     });

ExpectationRegistration regNotifier("notifier", "expect notifier TYPE owner NAME",
                                    "the module has a notifier of that type under that owner name",
                                    [](Runner& r, const Line& l) {
                                        std::string type = r.word(l, 2, "a notification type");
                                        if (r.word(l, 3, "owner") != "owner") r.mistake(l, "expect notifier TYPE owner NAME");
                                        std::string owner = r.word(l, 4, "an owner name");
                                        r.noMore(l, 5);
                                        if (r.checking()) return;
                                        // One notifier has to match in type and owner together.
                                        // Others may exist beside it, and the first match ends the
                                        // search so that the pass is noted once.
                                        for (auto& n : r.session().host().notifiers)
                                            if (n.byModule && n.type == type && n.owner == owner) {
                                                r.passed(l);
                                                return;
                                            }
                                        r.fail(l, "the module has no notifier for \"" + type + "\" owned by \"" + owner + "\"");
                                    });

ExpectationRegistration regMenuItems("menu-items", "expect menu-items TEXT ...|none",
                                     "the menu items the module has added, in order", [](Runner& r, const Line& l) {
                                         std::vector<std::string> want;
                                         if (r.word(l, 2, "item texts or none") == "none") r.noMore(l, 3);
                                         else want.assign(l.words.begin() + 2, l.words.end());
                                         if (r.checking()) return;
                                         std::vector<std::string> got;
                                         // Filtering keeps the order of the host's list, and that
                                         // order is part of the comparison.
                                         for (auto& m : r.session().host().menuItems)
                                             if (m.byModule) got.push_back(m.text);
                                         if (got != want) {
                                             std::string g;
                                             for (auto& n : got) g += " \"" + n + "\"";
                                             r.fail(l, "the menu items are" + (g.empty() ? std::string(" none") : g));
                                         }
                                         r.passed(l);
                                     });

ExpectationRegistration regGlobals("globals", "expect globals null|block",
                                   "what the host holds for the module as its globals after the last message",
                                   [](Runner& r, const Line& l) {
                                       const std::string& w = r.word(l, 2, "null or block");
                                       if (w != "null" && w != "block") r.mistake(l, "null or block");
                                       r.noMore(l, 3);
                                       if (r.checking()) return;
                                       void* g = r.session().heldGlobals();
                                       // The pointer is only looked up among the host's blocks,
                                       // never read through, so any value can be tested here.
                                       bool isBlock = g != nullptr && r.session().host().blocks.count(g) != 0;
                                       // The first half catches null against non-null; the second
                                       // catches a pointer that is not null but is no block of the
                                       // host. Such a pointer fails for either word and is
                                       // reported as "an unknown pointer".
                                       if ((w == "null") != (g == nullptr) || (w == "block" && !isBlock))
                                           r.fail(l, std::string("the host holds ") +
                                                         (g == nullptr ? "null" : isBlock ? "a block" : "an unknown pointer"));
                                       r.passed(l);
                                   });

ExpectationRegistration regOptions("plugin-options", "expect plugin-options N", "the module's plug-in option bits",
                                   [](Runner& r, const Line& l) {
                                       int64_t want = r.integer(l, 2, "a number");
                                       r.noMore(l, 3);
                                       if (r.checking()) return;
                                       // 32 bits, however they were written (0x80000000 or -2147483648)
                                       uint32_t got = static_cast<uint32_t>(r.session().host().pluginOptions);
                                       // The conversion works modulo 2^32: -2147483648 plus
                                       // 4294967296 is 2147483648, the same bits as 0x80000000.
                                       if (got != static_cast<uint32_t>(want)) {
                                           // "0x", at most eight digits and the closing zero need
                                           // 11 characters, so the text is not cut off.
                                           char hex[16];
                                           std::snprintf(hex, sizeof hex, "0x%X", got);
                                           r.fail(l, std::string("the options are ") + hex);
                                       }
                                       r.passed(l);
                                   });

}  // namespace
}  // namespace scenario
}  // namespace host

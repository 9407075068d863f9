// The story teller: each action of a scenario in words and, optionally, as a picture. See Story.h.
#include "pictures/Story.h"
#include "pictures/StoryDrawing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>

#include "iface/Interface.h"
#include "core/Codes.h"
#include "core/Resources.h"
#include "dialogs/Dialogs.h"
#include "dialogs/Menus.h"

namespace host {
namespace pictures {

using scenario::LastAction;
using scenario::Line;
using scenario::Runner;

// Turns a cursor id into two texts: what the picture looks like and what it tells the user.
// acted() uses both in the step's words and as the caption beside the cursor in the frame.
CursorWords cursorWords(int id) {
    switch (id) {
    case kCursorArrangeIdle:
        return {"arrow", "Arrange Tool, no pick held; the plain arrow shows over empty canvas, and after a pick has "
                         "been used or dropped until the pointer moves"};
    // The small square marks the pictures shown over an object. Chevrons appear in the four armed
    // ones, pointing right for above and left for below, so these texts have to stay in step with
    // the cursor images.
    case kCursorArrangePick: return {"arrow and a small square", "Arrange Tool, idle, over an object: a click picks it"};
    case kCursorArrangeArmedAbove:
        return {"arrow and chevrons pointing right",
                "Arrange Tool, holding a pick, over empty canvas: a click here cancels the pick"};
    case kCursorArrangeArmedBelow:
        return {"arrow and chevrons pointing left",
                "Arrange Tool, holding a pick, placement key down, over empty canvas: a click here cancels the pick"};
    case kCursorArrangeAbove:
        return {"arrow, chevrons pointing right and a small square",
                "Arrange Tool, holding a pick, over an object: a click puts the pick directly above it"};
    case kCursorArrangeBelow:
        return {"arrow, chevrons pointing left and a small square",
                "Arrange Tool, holding a pick, placement key down, over an object: a click puts the pick directly "
                "below it"};
    case kCursorLockNone: return {"arrow", "Lock Tool, nothing under the pointer"};
    case kCursorLockLock: return {"arrow and a closed padlock", "Lock Tool, over an unlocked object: a click locks it"};
    case kCursorLockUnlock:
        return {"arrow and an open padlock",
                "Lock Tool, over a locked object or an object on a locked layer: a click unlocks it"};
    // An id outside the list gives two empty strings, never null pointers. acted() tests the first
    // character of the picture and then writes the bare number, without brackets or meaning.
    default: return {"", ""};
    }
}

namespace {

std::string named(const std::string& name) { return "'" + name + "'"; }

// The separator goes in front of a name when i is not 0, so one name gets no comma and an empty
// list gives an empty string.
std::string joinNames(const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
    return s;
}

// "Green bar, Badge { Purple tag, Gold disc }, Red square": front to back, as the pictures' Layers panel lists
// them, a group's members in braces.
std::string orderText(const Document& d, const std::vector<int>& list) {
    std::string s;
    // Children are kept in paint order, back to front, so the list is walked from its end to name
    // the frontmost object first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Art& a = d.art(*it);
        if (!s.empty()) s += ", ";
        s += a.name;
        std::vector<std::string> flags;
        if (a.attrs & kAttrLocked) flags.push_back("locked");
        if (a.attrs & kAttrHidden) flags.push_back("hidden");
        if (!flags.empty()) s += " (" + joinNames(flags) + ")";
        // A group's members go through the same function, so nesting may be of any depth. A group
        // with no members reads "Badge { (empty) }", because the inner call returns "(empty)" for
        // an empty list.
        if (a.shape == Shape::Group) s += " { " + orderText(d, a.children) + " }";
    }
    return s.empty() ? std::string("(empty)") : s;
}

// One layer as a line of text, for example "Layer 'Front', locked, front to back: Red square, Gold
// disc". The index is not checked, so it must be within layers(). acted() also compares two such
// lines to find out whether a layer changed, so whatever is left out of this text goes unnoticed
// there.
std::string layerLine(const Document& d, int layer) {
    const Layer& l = d.layers()[static_cast<size_t>(layer)];
    std::string state = l.editable ? "" : ", locked";
    if (!l.visible) state += ", hidden";
    return "Layer " + named(l.name) + state + ", front to back: " + orderText(d, l.children);
}

// Names of the selected objects from back to front, the opposite direction to orderText. A
// selected group and its selected members are all listed, the group first. acted() compares the
// lists from before and after an action, so the order must be the same on both calls.
std::vector<std::string> selectedNames(const Document& d) {
    std::vector<std::string> out;
    // Paint order, layer by layer, parents before members.
    std::function<void(const std::vector<int>&)> walk = [&](const std::vector<int>& list) {
        for (int id : list) {
            const Art& a = d.art(id);
            if (a.attrs & kAttrSelected) out.push_back(a.name);
            if (a.shape == Shape::Group) walk(a.children);
        }
    };
    for (const Layer& l : d.layers()) walk(l.children);
    return out;
}

// Makes a file name part from a title: letters and digits in lower case, any run of other
// characters as one dash, none at the start or end. "Lock Tool: click at (10, 20)" becomes
// "lock-tool-click-at-10-20".
std::string slug(const std::string& text) {
    std::string s;
    for (char c : text) {
        // std::tolower and std::isalnum are undefined for negative values, which a plain char can
        // hold for bytes of UTF-8 text, hence the unsigned copy.
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) s += static_cast<char>(std::tolower(u));
        else if (!s.empty() && s.back() != '-') s += '-';
        // The length is tested after each character, so the result has at most 40. The cut may
        // fall just after a dash, which the loop below then removes.
        if (s.size() >= 40) break;
    }
    while (!s.empty() && s.back() == '-') s.pop_back();
    // A title without a single letter or digit still needs a usable file name.
    return s.empty() ? std::string("step") : s;
}

#if !defined(_WIN32)
// A word for /bin/sh: in single quotes, a quote inside written as '\''.
std::string shellWord(const std::string& s) {
    // Inside single quotes the shell expands nothing, so blanks, dollar signs and backslashes in a
    // path arrive unchanged. The single quote itself is the one character that has to be handled.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
#endif

// Index of the first word equal to w, or the number of words when there is none. Callers can
// therefore test "index + n < size" and cover both a missing word and missing arguments in one
// comparison.
size_t wordAt(const Line& l, const std::string& w) {
    for (size_t i = 0; i < l.words.size(); ++i)
        if (l.words[i] == w) return i;
    return l.words.size();
}

// The directives whose second word names a tool. acted() passes that word through toolName for
// these and leaves the tool empty for the others.
bool isToolDirective(const std::string& w) {
    return w == "select" || w == "deselect" || w == "edit-options" || w == "track" || w == "down" || w == "drag" ||
           w == "up";
}

std::string userEdit(const Line& l) {
    // The verb and the name are words 1 and 2, so a shorter line is told as it was written instead
    // of being read past its end.
    if (l.words.size() < 3) return "The user: " + l.text;
    const std::string& v = l.words[1];
    const std::string n = named(l.words[2]);
    if (v == "lock-layer") return "The user locks layer " + n + " in the Layers panel";
    if (v == "unlock-layer") return "The user unlocks layer " + n + " in the Layers panel";
    if (v == "hide-layer") return "The user hides layer " + n + " in the Layers panel";
    if (v == "show-layer") return "The user shows layer " + n + " in the Layers panel";
    if (v == "select") return "The user adds " + n + " to the selection";
    if (v == "deselect") return "The user takes " + n + " out of the selection";
    // Other verbs just get an "s": "user lock X" is told as "The user locks 'X' in the Layers
    // panel".
    return "The user " + v + "s " + n + " in the Layers panel";
}

}  // namespace

// "About Calvenard Plug-ins > Pellistra...": the item with that text in the About menu, after the items it
// hangs under.
int countSteps(const std::vector<Line>& lines) {
    static const std::set<std::string> actions = {"startup", "shutdown", "about", "select", "deselect",
                                                  "edit-options", "track", "down", "drag", "up", "notify",
                                                  "menu", "unload", "reload", "send"};
    int n = 0;
    // The test for an empty line comes first because words[0] must exist. The result is a bool,
    // which adds 0 or 1.
    for (const Line& l : lines) n += !l.words.empty() && actions.count(l.words[0]) != 0;
    return n;
}

// Finds the first menu item with the given text and puts the items it hangs under in front of it.
// The depths come from aboutMenuWords, one for each item, in the same order as the words. A text
// that is not in the menu is returned alone, in quotes.
static std::string menuPath(const Host& h, const std::string& text) {
    std::vector<int> depths;
    std::vector<std::vector<std::string>> words = menus::aboutMenuWords(h, &depths);
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i][0] != text) continue;
        std::string path = text;
        int depth = depths[i];
        // Walks back from the item and takes a line whenever it is less deep than the last one
        // taken, stopping at depth 0. With depths 0, 1, 1 and the third item sought, the second
        // line is passed over as a sibling and the first becomes the parent.
        for (size_t k = i; k-- > 0 && depth > 0;)
            if (depths[k] < depth) {
                path = words[k][0] + " > " + path;
                depth = depths[k];
            }
        return "\"" + path + "\"";
    }
    return "\"" + text + "\"";
}

// The host's state just before an action, taken by acting() and compared by acted(). The document
// is held as a value, so the story can tell what changed. The indices mark where the host's
// growing lists and the transcript stood.
struct Story::Before {
    Document doc;
    int cursorId = 0;
    size_t logBegin = 0;
    size_t runsBegin = 0;
    size_t transcriptAt = 0;
};

// The two streams are kept as pointers and not owned: both must outlive the Story. The transcript
// is read here, never written.
Story::Story(StoryOptions options, std::ostream& terminal, std::ostringstream& transcript)
    : options_(std::move(options)), terminal_(&terminal), transcript_(&transcript) {}

// Defined in this file because Before is complete only here, and destroying before_ needs the
// complete type.
Story::~Story() = default;

// Copies the transcript to the terminal as far as upTo, unless the story is told in words, which
// takes the transcript's place there. printed_ only grows, so nothing is printed twice: with
// printed_ at 100 and upTo at 140, characters 100 to 139 go out, and a second call with 140 prints
// nothing.
void Story::flushTranscript(size_t upTo) {
    if (options_.words) return;
    std::string all = transcript_->str();
    upTo = std::min(upTo, all.size());
    if (upTo > printed_) *terminal_ << all.substr(printed_, upTo - printed_) << std::flush;
    printed_ = std::max(printed_, upTo);
}

// Gives the toolbox's full name for a tool written in a scenario. It accepts the exact name or the
// first word in any case, so "arrange" finds "Arrange Tool". An unknown word is returned
// unchanged. The full name matters: acted() compares it with "Arrange Tool" and with the names in
// the toolbox.
std::string Story::toolName(Runner& r, const std::string& word) const {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const Tool& t : r.session().host().toolbox.tools())
        if (t.name == word || lower(t.name.substr(0, t.name.find(' '))) == lower(word)) return t.name;
    return word;
}

void Story::loadImages(Runner& r) {
    if (imagesLoaded_) return;
    // Set before the attempt, so a module whose resources cannot be opened is tried and reported
    // once. images_ then stays empty, and the pictures are made without icons and cursor images.
    imagesLoaded_ = true;
    std::string why;
    images_ = openModuleResourceSet(r.session().modulePath(), &why);
    if (!images_ && options_.words) *terminal_ << "(no cursor or icon images: " << why << ")\n";
}

// Takes in a scenario line that sets things up or checks them. Notes and set-up sentences wait in
// note_ and setUp_ until the next acted() moves them into its step. An expectation goes to the
// step already told.
void Story::line(Runner& r, const Line& l) {
    flushTranscript(transcript_->str().size());
    // The conditional yields a string of its own, and binding it to a const reference keeps it
    // alive to the end of the function, also when the line has no words.
    const std::string& w = l.words.empty() ? std::string() : l.words[0];
    if (w == "note") {
        note_ = scenario::noteText(l);
    } else if (w == "expect") {
        ++expectations_;
        // An expectation before the first action has no step to belong to. It is counted all the
        // same.
        if (!steps_.empty()) steps_.back().checks.push_back(l.text);
    } else if (w == "modifiers") {
        bool held = (r.modifiers(l, 1) & kModifierPlacement) != 0;
        setUp_.push_back(held ? "The user holds down the placement key" : "The user lets go of the placement key");
    } else if (w == "fault") {
        // Skips six characters, the word "fault" and the blank after it.
        setUp_.push_back("The host is set to fail: " + l.text.substr(6));
    } else if (w == "faults") {
        setUp_.push_back("The host works normally again");
    } else if (w == "user") {
        setUp_.push_back(userEdit(l));
    } else if (w == "browser") {
        setUp_.push_back(l.words.size() > 1 && l.words[1] == "available" ? "The host has a web browser"
                                                                          : "The host has no web browser");
    } else if (w == "drawing") {
        drawing_ = storyDrawing(l);
    } else if (w == "screen" || w == "menu-group" || w == "menu-groups") {
        setUp_.push_back("Set-up: " + l.text);
    }
    // layer (the document), answer and dialog (the user's answers, told with the question or dialog) say nothing
    // of their own here.
}

// Runs before each action and must come before acted(), which relies on before_. It closes the
// transcript of the previous step, does the work of the first action (images, opening words, view)
// and then takes the snapshot. The order counts: the previous step's transcript begins at the old
// before_, which is replaced at the end.
void Story::acting(Runner& r, const Line& l) {
    (void)l;
    Host& h = r.session().host();
    size_t now = transcript_->str().size();
    flushTranscript(now);
    if (!steps_.empty()) {
        Step& prev = steps_.back();
        std::string all = transcript_->str();
        // A step's transcript runs from its own action to the start of the next one, so the output
        // of the lines between the two belongs to the earlier step.
        prev.transcript = all.substr(before_ ? before_->transcriptAt : 0, now - (before_ ? before_->transcriptAt : 0));
    }
    if (!before_) {
        loadImages(r);
        if (options_.words) {
            *terminal_ << "Pellistra in the simulated host: " << r.session().modulePath()
                       << "\n\nThe document, the frontmost layer first:\n";
            // Layers are stored from back to front, so the index counts down. The "i-- > 0" form
            // ends properly with an unsigned index and also copes with no layers.
            for (size_t i = h.doc.layers().size(); i-- > 0;)
                *terminal_ << "  " << layerLine(h.doc, static_cast<int>(i)) << "\n";
        }
    }
    if (!viewFixed_) {
        // One view for the whole story, so that the pictures do not jump: the document as it is at the first
        // action, with a margin.
        bool any = false;
        for (const Art& a : h.doc.arts()) {
            // A group is left out because its members are in arts() themselves and give the
            // extent.
            if (a.shape == Shape::Group) continue;
            if (!any) viewX1_ = a.x1, viewY1_ = a.y1, viewX2_ = a.x2, viewY2_ = a.y2;
            viewX1_ = std::min(viewX1_, a.x1), viewY1_ = std::min(viewY1_, a.y1);
            viewX2_ = std::max(viewX2_, a.x2), viewY2_ = std::max(viewY2_, a.y2);
            any = true;
        }
        if (any) {
            // The margin is 8 percent of the size but at least 30: artwork 200 wide gets 30 on
            // each side, artwork 1000 wide gets 80.
            double mx = std::max(30.0, (viewX2_ - viewX1_) * 0.08), my = std::max(30.0, (viewY2_ - viewY1_) * 0.08);
            viewX1_ -= mx, viewY1_ -= my, viewX2_ += mx, viewY2_ += my;
            // Set only when there was something to measure. A story that begins with an empty
            // document tries again at its next action, and until then the frame's view stays
            // empty, which means the document's own extent.
            viewFixed_ = true;
        }
    }
    before_.reset(new Before());
    before_->doc = h.doc;
    before_->cursorId = h.cursorId;
    before_->logBegin = h.log.size();
    before_->runsBegin = dialogs::manager(h).runs.size();
    before_->transcriptAt = now;
}

// Builds the step for an action just carried out. It compares the document with the snapshot from
// acting(), reads the stretch of the host's log that belongs to the action, puts both into
// sentences, fills the Frame from the same facts and writes the picture. Needs a preceding
// acting() and a line with at least one word.
void Story::acted(Runner& r, const Line& l, const LastAction& last) {
    Host& h = r.session().host();
    const Document& was = before_->doc;
    const Document& now = h.doc;
    const std::string& directive = l.words[0];
    Step s;
    s.number = static_cast<int>(steps_.size()) + 1;
    s.line = l.number;
    s.title = note_;
    note_.clear();
    // The gathered set-up belongs to this step alone, so it is copied and then cleared, as the
    // note is above.
    s.before = setUp_;
    setUp_.clear();

    std::string tool;
    bool hasPoint = false;
    double px = 0, py = 0;
    if (isToolDirective(directive) && l.words.size() > 1) tool = toolName(r, l.words[1]);
    size_t at = wordAt(l, "at");
    std::string at2;
    // Needs two words after "at". In "down arrange at 10 20" the word is at index 2 of 5, and 4 <
    // 5 holds. Without "at" the index is 5 and the test fails.
    if (at + 2 < l.words.size()) {
        hasPoint = true;
        px = std::strtod(l.words[at + 1].c_str(), nullptr);
        py = std::strtod(l.words[at + 2].c_str(), nullptr);
        at2 = " (" + l.words[at + 1] + ", " + l.words[at + 2] + ")";
    } else if (l.words.size() > 3 && l.words[2] == "on" && last.what.find(" at (") != std::string::npos) {
        // "down TOOL on ID": the point the host found, as the action's record holds it ("... at (X, Y)").
        std::string p = last.what.substr(last.what.rfind(" at (") + 5);
        hasPoint = true;
        // strtod stops at the first character that is not part of a number. From "12.5, 40)" it
        // reads 12.5 here, and 40 on the next line from the text after the comma and blank.
        px = std::strtod(p.c_str(), nullptr);
        py = std::strtod(p.substr(p.find(", ") + 2).c_str(), nullptr);
        at2 = " (" + p.substr(0, p.find(')')) + ")";
    }

    // What lay under the point before the action: the leaf, and the object the tools act on.
    std::string under;
    if (hasPoint) {
        // Looks in the document from before the action, since the action may have moved, locked or
        // re-stacked what was clicked. A negative index means that nothing was hit.
        int leaf = was.hitTest(px, py);
        if (leaf < 0) {
            under = "empty canvas";
        } else {
            int top = was.outermostGroup(leaf);
            const Art& a = was.art(leaf);
            const Layer& ly = was.layers()[static_cast<size_t>(a.layer)];
            under = named(a.name);
            // An object in no group is its own outermost one, so the group is named only when it
            // differs: "'Gold disc' in group 'Badge' on layer 'Front'".
            if (top != leaf) under += " in group " + named(was.art(top).name);
            under += " on layer " + named(ly.name) + (ly.editable ? "" : " (locked)");
        }
    }

    // The first sentence pushed is the action itself. Exactly one branch below runs and pushes it,
    // so w.front() exists later, where it serves as the title when the scenario gave no note.
    std::vector<std::string>& w = s.words;
    if (directive == "startup") w.push_back("The host starts Pellistra");
    else if (directive == "shutdown") w.push_back("The host quits: it tells Pellistra to shut down");
    else if (directive == "select") w.push_back("The user chooses the " + tool + " in the toolbox");
    else if (directive == "deselect") w.push_back("The user leaves the " + tool);
    else if (directive == "track") w.push_back(tool + ": the pointer moves to" + at2 + ", over " + under);
    else if (directive == "down") w.push_back(tool + ": click at" + at2 + " on " + under);
    else if (directive == "drag") w.push_back(tool + ": the mouse is dragged to" + at2);
    else if (directive == "up") w.push_back(tool + ": the mouse button is released at" + at2);
    else if (directive == "menu" && l.words.size() > 2 && l.words[1] == "go")
        w.push_back("The user chooses " + menuPath(h, l.words[2]) + " in the host's About menu");
    else if (directive == "about") w.push_back("The host asks for Pellistra's About dialog");
    else if (directive == "notify") w.push_back("The host tells Pellistra: the document changed");
    else if (directive == "undo" || directive == "redo")
        w.push_back("The user chooses Edit > " + std::string(directive == "undo" ? "Undo " : "Redo ") +
                    last.what.substr(5, last.what.find(" (Edit > ") - 5) +
                    "; the host tells Pellistra: the document changed");
    else w.push_back("The host sends: " + last.what);

    if (directive == "select") {
        // activeTool_ outlives the step: the toolbox in later pictures marks this tool until
        // another is chosen or it is left. A change of tool also ends a pick that was held.
        activeTool_ = tool;
        armed_ = false;
    } else if (directive == "deselect") {
        activeTool_.clear();
        armed_ = false;
    } else if (directive == "notify" || directive == "undo" || directive == "redo") {
        armed_ = false;  // the module forgets its pick when told the document changed
    }

    // Questions and alerts, in the order they came.
    std::vector<QuestionPicture> questions;
    // The action's own questions are a half-open range of the host's whole list, so an action that
    // asked nothing has begin equal to end and adds nothing.
    for (size_t i = last.questionsBegin; i < last.questionsEnd; ++i) {
        const QuestionRecord& q = h.questions[i];
        w.push_back("Pellistra asks: \"" + q.text + "\" The user answers " +
                    (q.answered ? (q.yes ? "Yes" : "No") : "nothing (no answer was given)"));
        questions.push_back({q.text, q.answered, q.yes});
    }
    std::vector<std::string> alerts;
    for (size_t i = last.alertsBegin; i < last.alertsEnd; ++i) {
        w.push_back("Alert: \"" + h.alerts[i] + "\"");
        alerts.push_back(h.alerts[i]);
    }

    // Dialogs run during the action.
    std::vector<std::string> opened;
    for (size_t i = last.logBegin; i < last.logEnd; ++i) {
        const CallRecord& c = h.log[i];
        // Counts an address as opened only when the call was not made to fail and returned code 0.
        // Attempts that failed are not told as opened.
        if (c.op->fullName() == "AI URL Suite.OpenURL" && !c.faulted && c.result.kind == Arg::Code && c.result.i == 0)
            opened.emplace_back(c.args[0].s);
    }
    std::vector<DialogPicture> dialogsMet;
    const dialogs::DialogManager& dm = dialogs::manager(h);
    for (size_t i = before_->runsBegin; i < dm.runs.size(); ++i) {
        const dialogs::Run& run = dm.runs[i];
        // A dialog that failed to appear has no view to draw, so it gets a sentence and no
        // picture.
        if (!run.shown) {
            w.push_back("Dialog \"" + run.name + "\" could not be shown");
            continue;
        }
        const dialogs::DialogView& v = run.asShown;
        DialogPicture dp;
        dp.title = v.title;
        dp.width = v.bounds.right - v.bounds.left;
        dp.height = v.bounds.bottom - v.bounds.top;
        std::set<int32_t> pressed;
        for (const std::string& e : run.events) {
            if (e.rfind("user: press ", 0) == 0) {
                // "user: press " is 12 characters long, so for "user: press 2" the number read is
                // 2.
                int32_t id = std::atoi(e.c_str() + 12);
                pressed.insert(id);
                const dialogs::ItemView* it = v.item(id);
                dp.notes.push_back("The user presses " + (it && !it->text.empty() ? named(it->text) : "item " + std::to_string(id)));
            } else if (e == "user: enter") {
                dp.notes.push_back("The user presses Enter");
                // Enter works the default button, so that item is marked as pressed in the
                // picture. Closing with Escape, below, marks none.
                pressed.insert(v.defaultItem);
            } else if (e == "user: close") {
                dp.notes.push_back("The user closes the dialog (Escape)");
            }
        }
        if (run.name == "Error Dialog") {
            const dialogs::ItemView* m = v.item(2);
            // Items 2 and 3 hold the message and the code. Either may be absent, in which case its
            // text is left empty.
            const dialogs::ItemView* c = v.item(3);
            w.push_back("Error dialog \"" + v.title + "\": \"" + (m ? m->text : std::string()) + "\", code " +
                        (c ? c->text : std::string()));
        } else {
            std::string texts;
            for (const dialogs::ItemView& it : v.items)
                if (it.kind == "static text" && !it.text.empty()) texts += (texts.empty() ? "" : " / ") + dialogs::visibleText(it.text);
            w.push_back("Dialog \"" + v.title + "\" opens" + (texts.empty() ? "" : ": " + texts));
        }
        // At this point the notes hold only what the user did. Those added below, about the
        // browser and the closing, stay in the dialog's picture. Copying them here too would tell
        // the browser's part twice, as it gets its own sentence after the loop.
        for (const std::string& n : dp.notes) w.push_back("  " + n);
        if (run.name != "Error Dialog" && !opened.empty()) {
            for (const std::string& u : opened) dp.notes.push_back("While it was open, the browser opened " + u);
        }
        dp.notes.push_back("The dialog closes (run value " + std::to_string(run.value) + ")");
        for (const dialogs::ItemView& it : v.items) {
            ItemPicture ip;
            ip.kind = it.kind;
            ip.text = it.text;
            ip.left = it.bounds.left, ip.top = it.bounds.top, ip.right = it.bounds.right, ip.bottom = it.bounds.bottom;
            ip.pressed = pressed.count(it.id) != 0;
            dp.items.push_back(ip);
        }
        dialogsMet.push_back(dp);
    }
    for (const std::string& u : opened) w.push_back("The browser opens " + u);

    // Re-stacking, as the host carried it out.
    int moves = 0;
    for (size_t i = last.logBegin; i < last.logEnd; ++i) {
        const CallRecord& c = h.log[i];
        // Only calls that succeeded count. A failed one left the order as it was and must not be
        // told as a move.
        if (c.op->fullName() != "AI Art Suite.ReorderArt" || c.faulted || c.result.i != 0) continue;
        uint32_t a = 0, ref = 0;
        // Arguments 0 and 2 are the moved object and the one it is placed against. Both handles
        // must resolve to art indices before they are used to look up names.
        if (!handleIndex(c.args[0].p, HandleKind::Art, &a) || !handleIndex(c.args[2].p, HandleKind::Art, &ref)) continue;
        // Also decides further down whether a click in the Arrange Tool was a pick or a completed
        // move.
        ++moves;
        std::string m = "Moved " + named(now.art(static_cast<int>(a)).name) + " directly " + std::string(c.args[1].s) +
                        " " + named(now.art(static_cast<int>(ref)).name);
        // The same index is looked up in both documents: the old one tells the layer the object
        // came from, the new one where it is now.
        int from = was.art(static_cast<int>(a)).layer, to = now.art(static_cast<int>(a)).layer;
        if (from != to)
            m += ", from layer " + named(was.layers()[static_cast<size_t>(from)].name) + " into layer " +
                 named(now.layers()[static_cast<size_t>(to)].name);
        w.push_back(m);
    }
    // Layers and objects locked or unlocked.
    for (size_t i = 0; i < now.layers().size() && i < was.layers().size(); ++i)
        if (now.layers()[i].editable != was.layers()[i].editable)
            w.push_back("Layer " + named(now.layers()[i].name) + (now.layers()[i].editable ? " is unlocked" : " is locked"));
    // Objects are matched by index, and the loop stops at the shorter list, so an object present
    // in just one of the documents is not compared.
    for (size_t i = 0; i < now.arts().size() && i < was.arts().size(); ++i) {
        bool a = (now.arts()[i].attrs & kAttrLocked) != 0, b = (was.arts()[i].attrs & kAttrLocked) != 0;
        if (a != b) w.push_back((a ? "Locked " : "Unlocked ") + named(now.arts()[i].name));
    }

    // The cursor the module made current during the action, if any.
    int cursorSets = 0;
    std::string firstSelected;
    int deselects = 0;
    for (size_t i = last.logBegin; i < last.logEnd; ++i) {
        const CallRecord& c = h.log[i];
        std::string name = c.op->fullName();
        if (name == "USER32.SetCursor") ++cursorSets;
        if (name == "AI Layer Suite.DeselectArtOnLayer" && !c.faulted) ++deselects;
        // Remembers the first object for which both arguments are 1 and ignores later ones. When a
        // group is picked, this is the object named as the pick.
        if (name == "AI Art Suite.SetArtUserAttr" && firstSelected.empty() && c.args[1].i == 1 && c.args[2].i == 1) {
            uint32_t a = 0;
            if (handleIndex(c.args[0].p, HandleKind::Art, &a)) firstSelected = now.art(static_cast<int>(a)).name;
        }
    }
    // Either sign is enough. Setting the same cursor again leaves the id unchanged but shows up as
    // a call in the log.
    bool cursorSet = cursorSets > 0 || h.cursorId != before_->cursorId;

    // The Arrange Tool's two clicks, as its cursor after the click tells.
    if (directive == "down" && tool == "Arrange Tool" && cursorSet) {
        // A pick shows as three things together: the cursor for placing above, no object moved,
        // and something selected. Any one alone is not enough, since the same cursor could also be
        // current after other clicks.
        if (h.cursorId == kCursorArrangeAbove && moves == 0 && !firstSelected.empty()) {
            std::string root = firstSelected;
            int id = now.findArt(root);
            bool group = id >= 0 && now.art(id).shape == Shape::Group;
            w.push_back("Picked " + named(root) + (group ? ": the group and everything in it are selected" : ": it is selected") +
                        "; the next click on another object re-stacks it");
            armed_ = true;
            pick_ = root;
        } else if (moves == 0 && armed_) {
            // Reached when a pick was held, nothing moved and no new pick began. After a completed
            // move the last branch lets go of the pick without a sentence, as the move has been
            // told already.
            w.push_back("The pick of " + named(pick_) + " is cancelled");
            armed_ = false;
        } else {
            armed_ = false;
        }
    }
    if (deselects > 0)
        w.push_back("All art deselected (every layer, " + std::to_string(deselects) +
                    (deselects == 1 ? " deselect call)" : " deselect calls)"));

    std::vector<std::string> sel = selectedNames(now), selWas = selectedNames(was);
    // A click always gets this line, even when the selection stayed the same. Other actions get it
    // only when the list changed.
    if (directive == "down" || sel != selWas) w.push_back(sel.empty() ? "Nothing is selected" : "Selected: " + joinNames(sel));

    bool pointerStep = directive == "track" || directive == "down" || directive == "drag" || directive == "up";
    // The cursor on screen at this point is one the module set here, now or when the pointer last stood here; a
    // cursor set for another point says nothing about this one, and is not drawn here.
    bool cursorHere = false;
    if (pointerStep && hasPoint) {
        // Remembers where the cursor was set. If a move to (100, 50) sets one and a click there
        // sets none, the cursor is still right for that point. After a drag to (120, 50) without a
        // new one it is not.
        if (cursorSet && h.cursorId) {
            cursorPlaced_ = true;
            cursorX_ = px;
            cursorY_ = py;
        }
        // Exact comparison of doubles works because the same coordinates in a scenario are read to
        // the same values.
        cursorHere = h.cursorId && cursorPlaced_ && cursorX_ == px && cursorY_ == py;
    }
    if (cursorSet && h.cursorId) {
        CursorWords cw = cursorWords(h.cursorId);
        w.push_back("Cursor " + std::to_string(h.cursorId) + (cw.picture[0] ? " (" + std::string(cw.picture) + "): " + cw.meaning : ""));
    } else if (pointerStep && h.cursorId && !cursorHere) {
        w.push_back("The module sets no cursor this time, and none for this point before (the pointer did not stop "
                    "here first): the picture shows a plain arrow");
    } else if (pointerStep) {
        w.push_back("The module sets no cursor this time" +
                    (h.cursorId ? ": " + std::to_string(h.cursorId) + " stays" : std::string()));
    }

    // The stacking order after a click, and after anything that changed it.
    for (size_t i = now.layers().size(); i-- > 0;) {
        std::string after = layerLine(now, static_cast<int>(i));
        // The bounds test comes first, since a new layer has no earlier line to compare with. The
        // comparison covers names, locks, visibility and order alike, at any depth.
        bool changed = i >= was.layers().size() || layerLine(was, static_cast<int>(i)) != after;
        if (changed || directive == "down") w.push_back(after);
    }

    if (directive == "startup" && last.result == 0) {
        std::vector<std::string> tools;
        for (const Tool& t : h.toolbox.tools()) tools.push_back(t.name);
        w.push_back("Toolbox: " + (tools.empty() ? std::string("(empty)") : joinNames(tools)));
    }
    std::vector<MenuLine> menu;
    bool menuChoice = directive == "menu" && l.words.size() > 2 && l.words[1] == "go";
    if (directive == "startup" || directive == "shutdown" || menuChoice) {
        std::vector<int> depths;
        std::vector<std::vector<std::string>> words = menus::aboutMenuWords(h, &depths);
        std::string text;
        for (size_t i = 0; i < words.size(); ++i) {
            // An entry whose words include "by" is not marked as the module's. One without it is.
            bool byModule = std::find(words[i].begin(), words[i].end(), "by") == words[i].end();
            menu.push_back({depths[i], words[i][0], byModule, menuChoice && words[i][0] == l.words[2]});
            // A deeper item follows its parent after " > ", the others after " | ". Items A, B, C
            // with depths 0, 1, 0 read "A > B | C".
            text += (i == 0 ? "" : depths[i] > depths[i - 1] ? " > " : " | ") + words[i][0];
        }
        // After a choice the first sentence has already given the path of the item, so the whole
        // menu goes into the picture alone.
        if (!menu.empty() && !menuChoice) w.push_back("About menu: " + text);
    }
    if (directive == "shutdown") w.push_back(h.blocks.empty() ? "Every block of memory Pellistra took is given back"
                                                               : std::to_string(h.blocks.size()) + " blocks still held");
    if (last.result != 0) w.push_back("The message returns " + describeCode(last.result) + " to the host");
    else if (directive == "startup") w.push_back("Startup returns 0: no error");

    // Must come after the sentences are complete. tell() compares the title with the first one and
    // leaves it out when they are the same.
    if (s.title.empty()) s.title = w.front();

    // The picture.
    Frame& f = s.frame;
    f.step = s.number;
    // Keeps the total from falling below the step's own number when the count given in the options
    // is missing or too small.
    f.steps = std::max(options_.steps, s.number);
    f.title = s.title;
    f.before = s.before;
    f.words = w;
    f.doc = now;
    if (viewFixed_) f.viewX1 = viewX1_, f.viewY1 = viewY1_, f.viewX2 = viewX2_, f.viewY2 = viewY2_;
    for (const Tool& t : h.toolbox.tools()) {
        ToolPicture tp;
        tp.name = t.name;
        tp.active = t.name == activeTool_;
        if (images_ && t.iconResource > 0) {
            std::vector<Bitmap> icons = loadGroupIcon(*images_, static_cast<uint16_t>(t.iconResource));
            // Keeps the image with the most bits per pixel. Among equals the first one stays.
            for (const Bitmap& b : icons)
                if (!tp.icon || b.bitsPerPixel > tp.icon->bitsPerPixel) tp.icon = b;
        }
        f.tools.push_back(tp);
    }
    f.aboutMenu = menu;
    // A point in any other kind of line is not a place of the pointer, so it is not drawn.
    f.hasPoint = hasPoint && pointerStep;
    f.click = directive == "down";
    f.pointX = px, f.pointY = py;
    if (pointerStep && cursorHere) {
        f.cursorId = h.cursorId;
        if (images_) f.cursor = loadGroupCursor(*images_, static_cast<uint16_t>(h.cursorId));
        f.cursorMeaning = std::string(cursorWords(h.cursorId).picture) + ". " + cursorWords(h.cursorId).meaning +
                          (cursorSet ? "" : " (unchanged by this step)");
    }
    f.placementKey = (h.modifiers & kModifierPlacement) != 0;
    // The pick is held by name, so it is shown only while the document still has an object of that
    // name.
    if (armed_ && now.findArt(pick_) >= 0) f.pick = pick_;
    f.questions = questions;
    f.alerts = alerts;
    f.dialogs = dialogsMet;

    if (!options_.picturesDir.empty()) {
        char prefix[8];
        // Two digits keep the files in story order in a listing, up to step 99: step 3 gives
        // "03-".
        std::snprintf(prefix, sizeof prefix, "%02d-", s.number);
        s.svg = prefix + slug(s.title) + ".svg";
        std::string why;
        // The backdrop has to be settled before drawFrame reads the frame. The call stands before
        // the test of options_.words, so it is made in both modes and only the message depends on
        // the words.
        if (drawing_ && !drawingBackdrop(*drawing_, now, options_.picturesDir, prefix + std::string("drawing.png"), f, &why) &&
            options_.words)
            *terminal_ << "(the drawing is not in the picture: " << why << ")\n";
        std::ofstream out(std::filesystem::path(options_.picturesDir) / s.svg, std::ios::binary);
        out << drawFrame(f);
        // An empty name means there is no picture: tell() then prints no path for it and finish()
        // does not try to convert it.
        if (!out) s.svg.clear();
    }
    // The step is moved into the list, so s and the references into it (w and f) must not be used
    // after this line. tell() therefore gets the stored step.
    steps_.push_back(std::move(s));
    tell(steps_.back());
    flushTranscript(transcript_->str().size());
}

void Story::tell(const Step& s) {
    if (!options_.words) return;
    std::ostream& o = *terminal_;
    o << "\n" << (s.number < 10 ? " " : "") << s.number << ". " << s.title << "   [line " << s.line << "]\n";
    for (const std::string& b : s.before) o << "    - " << b << "\n";
    for (size_t i = 0; i < s.words.size(); ++i) {
        if (i == 0 && s.words[0] == s.title) continue;
        o << "    " << s.words[i] << "\n";
    }
    if (!s.svg.empty()) o << "    picture: " << (std::filesystem::path(options_.picturesDir) / s.svg).string() << "\n";
}

// Ends the story: completes the last step, prints the result, converts the pictures and writes the
// album page. Returns the status given, or 1 when the run passed but the page could not be
// written.
int Story::finish(Runner& r, int status, const std::string& scenarioFile) {
    std::string all = transcript_->str();
    // The other steps had their transcript closed by the next acting(). The last one has no
    // successor, so it takes everything to the end.
    if (!steps_.empty() && before_) steps_.back().transcript = all.substr(before_->transcriptAt);
    std::string verdict;
    {
        // The verdict is the last line of the transcript that is not empty. Trailing line breaks
        // are passed over, and when no line break comes before it, the text is taken from the
        // start.
        size_t end = all.find_last_not_of("\n");
        if (end != std::string::npos) {
            size_t begin = all.rfind('\n', end);
            verdict = all.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1));
        }
    }
    if (options_.words) {
        std::ostream& o = *terminal_;
        o << "\n";
        if (status == 0) {
            size_t calls = r.checking() ? 0 : r.session().host().log.size();
            o << "PASS " << scenarioFile << ": " << steps_.size() << " steps, " << expectations_
              << " expectations held, " << calls << " host calls checked, no violation\n";
        } else {
            o << verdict << "\n";
        }
    } else {
        flushTranscript(all.size());
    }
    if (options_.picturesDir.empty()) return status;

    namespace fs = std::filesystem;
    fs::path dir(options_.picturesDir);
    int pngs = 0;
#if !defined(_WIN32)
    // The shell returns 0 when it finds the converter. The test is skipped when no PNG files are
    // wanted, and a missing converter leaves the SVG pictures as they are.
    bool rsvg = options_.png && std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
    for (Step& s : steps_) {
        if (!rsvg || s.svg.empty()) continue;
        // Replaces the last four characters, ".svg", which acted() put there.
        std::string png = s.svg.substr(0, s.svg.size() - 4) + ".png";
        std::string cmd = "rsvg-convert -o " + shellWord((dir / png).string()) + " " + shellWord((dir / s.svg).string());
        if (std::system(cmd.c_str()) == 0) {
            // Set only after the converter reported success, so a failed conversion leaves the
            // step with its SVG.
            s.png = png;
            ++pngs;
        }
    }
    if (options_.png && !rsvg && options_.words) *terminal_ << "(rsvg-convert is not installed: SVG pictures only)\n";
#endif
    std::string sheet = options_.contactSheet;
    // The album is given the contact sheet's name only if that file exists in the pictures'
    // directory.
    if (!sheet.empty() && !fs::exists(dir / sheet)) sheet.clear();
    std::ofstream page(dir / "index.html", std::ios::binary);
    page << albumPage(steps_, scenarioFile, status == 0 ? "PASS: every expectation held and the module broke no rule"
                                                         : verdict,
                      sheet);
    if (!page) {
        *terminal_ << "pellistra-host: cannot write " << (dir / "index.html").string() << "\n";
        // A failed scenario keeps its own status, so the trouble with the page does not hide it.
        return status == 0 ? 1 : status;
    }
    if (options_.words)
        *terminal_ << "Pictures: " << steps_.size() << " SVG" << (pngs ? " and PNG" : "") << " in " << dir.string()
                   << "/, the whole story in " << (dir / "index.html").string() << "\n";
    return status;
}

}  // namespace pictures
}  // namespace host

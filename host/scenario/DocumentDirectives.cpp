// The document: layers and the objects on them, written in paint order (each line in front of those above it).
//
//   layer Artwork                      # editable and visible unless "locked" / "hidden" follow
//     rect P 0 0 100 100               # rect|ellipse NAME X1 Y1 X2 Y2 [selected] [locked] [hidden] [fill #RGB]
//     group G locked
//       ellipse a 10 10 30 30
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "dialogs/Menus.h"

#include "scenario/Scenario.h"

namespace host {
namespace scenario {
namespace {

// Registers two directives, one that builds the document from `layer` blocks and one that changes
// its attributes as a user would. Both handlers run twice: in the checking pass they only parse
// words and report mistakes, because the session holding the document is created after that pass.
// In the playing pass a layer's handler adds the layer, then gives its indented lines to object(),
// which recurses for groups and hands each new group's index down as the parent. Bad flags and
// colours are therefore found before anything runs, duplicate names only while playing. A colour
// is # and three or six hex digits: #d33 passes, #dd33 does not.
bool isColour(const std::string& c) {
    if (c.size() != 4 && c.size() != 7) return false;
    if (c[0] != '#') return false;
    return c.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
}

// The flags after an object's name and box; `fill` (shapes only) takes the paint colour, #rgb or #rrggbb.
uint32_t flags(Runner& r, const Line& l, size_t from, std::string* fill) {
    uint32_t f = 0;
    for (size_t i = from; i < l.words.size(); ++i) {
        const std::string& w = l.words[i];
        // Each flag only sets its bit, so order and repetition do not matter; of several fills the
        // last one wins.
        if (w == "selected") f |= kAttrSelected;
        else if (w == "locked") f |= kAttrLocked;
        else if (w == "hidden") f |= kAttrHidden;
        else if (w == "fill" && fill != nullptr) {
            // The increment steps onto the colour so that the loop does not read it as a flag
            // next; a `fill` at the end of the line is reported by word().
            const std::string& c = r.word(l, ++i, "a fill colour such as #d33");
            if (!isColour(c)) r.mistake(l, "a fill colour is #rgb or #rrggbb, not \"" + c + "\"");
            *fill = c;
        } else if (w == "fill") {
            r.mistake(l, "a group has no fill of its own; give its members one");
        } else {
            r.mistake(l, "unknown object flag \"" + w + "\" (selected, locked, hidden" +
                             (fill != nullptr ? ", fill #RGB)" : ")"));
        }
    }
    return f;
}

// One object line (and a group's members); `d` is null while the file is only being checked, when every mistake
// of a line is recorded and the names are declared for the checks of the whole file.
void object(Runner& r, const Line& l, Document* d, int layer, int parent) {
    const std::string& kind = r.word(l, 0, "an object kind");
    const std::string& name = r.word(l, 1, "the object's name");
    if (d == nullptr) r.declareName(l, Runner::NameKind::Object, name);  // first: a mistake below still names it
    if (kind == "group") {
        if (d == nullptr) {  // the members first: a mistake in the group's own line must not hide theirs
            r.eachLine(l.children, [&](const Line& c) { object(r, c, nullptr, layer, -1); });
            flags(r, l, 2, nullptr);
            return;
        }
        uint32_t f = flags(r, l, 2, nullptr);
        if (d->findArt(name) >= 0) r.mistake(l, "a second object named \"" + name + "\"");
        int g = d->addGroup(layer, parent, name);
        d->art(g).attrs = f;
        for (const Line& c : l.children) object(r, c, d, layer, g);
        return;
    }
    Shape shape;
    if (kind == "rect") shape = Shape::Rect;
    else if (kind == "ellipse") shape = Shape::Ellipse;
    else r.mistake(l, "unknown object kind \"" + kind + "\" (rect, ellipse, group)");
    if (!l.children.empty()) r.mistake(l.children[0], "only a group has members");
    double x1 = r.number(l, 2, "X1"), y1 = r.number(l, 3, "Y1"), x2 = r.number(l, 4, "X2"), y2 = r.number(l, 5, "Y2");
    std::string fill;
    uint32_t f = flags(r, l, 6, &fill);
    if (d == nullptr) return;
    if (d->findArt(name) >= 0) r.mistake(l, "a second object named \"" + name + "\"");
    int a = d->addShape(layer, parent, name, shape, x1, y1, x2, y2);
    d->art(a).attrs = f;
    d->art(a).fill = fill;
}

// A `layer` line with its objects; `d` is null while the file is only being checked.
void layerBlock(Runner& r, const Line& l, Document* d) {
    const std::string& name = r.word(l, 1, "the layer's name");
    if (d == nullptr) {  // the objects first: a mistake in the layer's own line must not hide theirs
        r.declareName(l, Runner::NameKind::Layer, name);
        r.eachLine(l.children, [&](const Line& c) { object(r, c, nullptr, -1, -1); });
    }
    bool locked = false, hidden = false;
    for (size_t i = 2; i < l.words.size(); ++i) {
        if (l.words[i] == "locked") locked = true;
        else if (l.words[i] == "hidden") hidden = true;
        else r.mistake(l, "unknown layer flag \"" + l.words[i] + "\" (locked, hidden)");
    }
    if (d == nullptr) return;
    if (d->findLayer(name) >= 0) r.mistake(l, "a second layer named \"" + name + "\"");
    int layer = d->addLayer(name);
    d->layer(layer).editable = !locked;
    d->layer(layer).visible = !hidden;
    for (const Line& c : l.children) object(r, c, d, layer, -1);
}

DirectiveRegistration regLayer(
    "layer",
    "layer NAME [locked] [hidden]\n  rect|ellipse NAME X1 Y1 X2 Y2 [selected] [locked] [hidden] [fill #RGB]\n  group NAME "
    "[selected] [locked] [hidden]",
    "adds a layer in front of the layers before it, with its objects indented below it, back to front",
    [](Runner& r, const Line& l) { layerBlock(r, l, r.checking() ? nullptr : &r.session().doc()); });

// Edits the user makes in the host's own panels between messages; the module is not told (send "notify
// doc-changed" for the host's notification). Each is a step of the document's history (`undo` takes it back),
// but a selection alone.
DirectiveRegistration regUser(
    "user", "user lock-layer|unlock-layer|hide-layer|show-layer LAYER\n  user lock|unlock|select|deselect|hide|show OBJECT",
    "changes the document as the user would in the host's panels, without a message to the module",
    [](Runner& r, const Line& l) {
        const std::string& verb = r.word(l, 1, "what the user does");
        const std::string& name = r.word(l, 2, "a layer or object name");
        r.noMore(l, 3);
        static const char* layerVerbs[] = {"lock-layer", "unlock-layer", "hide-layer", "show-layer"};
        static const char* artVerbs[] = {"lock", "unlock", "select", "deselect", "hide", "show"};
        bool isLayer = std::find(std::begin(layerVerbs), std::end(layerVerbs), verb) != std::end(layerVerbs);
        bool isArt = std::find(std::begin(artVerbs), std::end(artVerbs), verb) != std::end(artVerbs);
        if (!isLayer && !isArt) r.mistake(l, "unknown user action \"" + verb + "\"");
        r.useName(l, isLayer ? Runner::NameKind::Layer : Runner::NameKind::Object, name);
        if (r.checking()) return;
        Document& d = r.session().doc();
        // Each edit but a selection is one step of the document's history, named as the application names it.
        std::string step = isLayer ? (verb == "lock-layer" || verb == "unlock-layer" ? "Layer Lock" : "Layer Visibility")
                           : verb == "lock"                      ? "Lock"
                           : verb == "unlock"                    ? "Unlock"
                           : verb == "hide"                      ? "Hide"
                           : verb == "show"                      ? "Show"
                                                                 : "Selection";
        int target = isLayer ? r.layer(l, name) : r.art(l, name);
        r.session().userEdit(step, [&] {
            if (isLayer) {
                Layer& ly = d.layer(target);
                if (verb == "lock-layer") ly.editable = false;
                if (verb == "unlock-layer") ly.editable = true;
                if (verb == "hide-layer") ly.visible = false;
                if (verb == "show-layer") ly.visible = true;
            } else {
                Art& a = d.art(target);
                uint32_t bit = (verb == "lock" || verb == "unlock") ? kAttrLocked
                               : (verb == "select" || verb == "deselect") ? kAttrSelected : kAttrHidden;
                bool on = verb == "lock" || verb == "select" || verb == "hide";
                a.attrs = on ? (a.attrs | bit) : (a.attrs & ~bit);
            }
        });
        if (!r.quiet()) r.out() << "\n" << l.number << ": the user: " << verb << " " << name << "\n";
    });

}  // namespace

void readDocument(const std::vector<Line>& lines, Document& doc) {
    std::ostringstream unused;
    Runner r({}, {}, unused);
    Document d;
    for (const Line& l : lines)
        if (!l.words.empty() && l.words[0] == "layer") layerBlock(r, l, &d);
    doc = std::move(d);
}

namespace {

std::string numberText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

void writeObjects(const Document& d, const std::vector<int>& list, int depth, std::string& out) {
    for (int id : list) {
        const Art& a = d.art(id);
        out.append(static_cast<size_t>(depth) * 2, ' ');
        if (a.shape == Shape::Group) out += "group " + menus::quoteWord(a.name);
        else
            out += std::string(a.shape == Shape::Ellipse ? "ellipse " : "rect ") + menus::quoteWord(a.name) + " " +
                   numberText(a.x1) + " " + numberText(a.y1) + " " + numberText(a.x2) + " " + numberText(a.y2);
        if (a.attrs & kAttrSelected) out += " selected";
        if (a.attrs & kAttrLocked) out += " locked";
        if (a.attrs & kAttrHidden) out += " hidden";
        if (a.shape != Shape::Group && !a.fill.empty()) out += " fill " + a.fill;
        out += "\n";
        if (a.shape == Shape::Group) writeObjects(d, a.children, depth + 1, out);
    }
}

}  // namespace

std::string writeDocument(const Document& doc) {
    std::string out;
    for (const Layer& l : doc.layers()) {
        out += "layer " + menus::quoteWord(l.name);
        if (!l.editable) out += " locked";
        if (!l.visible) out += " hidden";
        out += "\n";
        writeObjects(doc, l.children, 1, out);
    }
    return out;
}

}  // namespace scenario
}  // namespace host

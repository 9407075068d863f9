// SVG drawings as the scenario's document:
//
//   drawing drawings/shapes.svg      # the document: relative to the scenario's folder, or absolute
//   ...
//   save shapes-saved.svg            # the document written back (relative to the current folder)
//
// The objects are named by their ids (host/svg), so every expectation names them as usual; a click on an object
// is `down TOOL on ID` (scenario/ClickPoint.h).
#include <memory>
#include <ostream>

#include "scenario/Drawing.h"
#include "scenario/Scenario.h"
#include "svg/Svg.h"

namespace host {
namespace scenario {
namespace {

struct DrawingState {
    std::shared_ptr<svg::Drawing> drawing;
};

std::string resolve(const Line& l, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    size_t slash = l.file.rfind('/');
    return slash == std::string::npos ? path : l.file.substr(0, slash + 1) + path;
}

std::shared_ptr<svg::Drawing> read(Runner& r, const Line& l, const std::string& path) {
    svg::Error e;
    std::shared_ptr<svg::Drawing> d = svg::Drawing::open(path, &e);
    if (!d) r.mistake(l, "cannot read the drawing: " + e.text());
    return d;
}

DirectiveRegistration regDrawing(
    "drawing", "drawing PATH",
    "reads an SVG drawing (relative to the scenario's folder, or absolute) as the document: Inkscape layers\n"
    "      as layers (named by their labels, or by their ids where two share a label), objects named by their ids\n"
    "      (see pellistra-host open)",
    [](Runner& r, const Line& l) {
        std::string path = resolve(l, r.word(l, 1, "the drawing's file"));
        r.noMore(l, 2);
        if (!l.children.empty()) r.mistake(l.children[0], "a drawing takes no indented lines");
        std::shared_ptr<svg::Drawing> d = read(r, l, path);  // both passes: a bad file is a mistake found early
        if (r.checking()) {  // its layers and ids are the names the file's other lines may use
            const Document& doc = d->document();
            for (size_t i = 0; i < doc.layers().size(); ++i) {
                int layer = static_cast<int>(i);
                r.declareName(l, Runner::NameKind::Layer, doc.layerRef(layer));
                if (doc.layerRef(layer) != doc.layers()[i].name) r.declareSharedName(doc.layers()[i].name, doc.layerRef(layer));
            }
            for (const Art& a : d->document().arts()) r.declareName(l, Runner::NameKind::Object, a.name);
            return;
        }
        if (!r.session().doc().layers().empty())
            r.mistake(l, "the document already has layers: a drawing is the whole document");
        r.session().doc() = d->document();
        r.session().host().history.clear();  // its steps were made on another document
        r.session().host().ext<DrawingState>().drawing = d;
        if (!r.quiet())
            r.out() << "\n" << l.number << ": drawing " << path << ": " << d->document().layers().size()
                    << " layers, " << d->document().arts().size() << " objects\n";
    });

// The saved file must read back as the document is now: the same layers, objects in the same order, the same
// locks. A layer made of objects directly under the root keeps its lock in the host only, is a layer only while
// it holds objects, and is named by its place among such layers.
bool rootRun(const Layer& l) { return l.name.rfind("(root", 0) == 0; }

std::vector<int> layersWithPlace(const Document& d) {
    std::vector<int> out;
    for (size_t l = 0; l < d.layers().size(); ++l)
        if (!rootRun(d.layers()[l]) || !d.layers()[l].children.empty()) out.push_back(static_cast<int>(l));
    return out;
}

std::string compare(const Document& now, const Document& back) {
    std::vector<int> a = layersWithPlace(now), b = layersWithPlace(back);
    if (a.size() != b.size()) return "a different number of layers";
    for (size_t i = 0; i < a.size(); ++i) {
        const Layer& ln = now.layers()[static_cast<size_t>(a[i])];
        const Layer& lb = back.layers()[static_cast<size_t>(b[i])];
        std::string on = now.order(a[i]), ob = back.order(b[i]);
        if (on != ob) return "layer \"" + ln.name + "\" reads back as \"" + ob + "\", not \"" + on + "\"";
        if (!rootRun(ln) && ln.editable != lb.editable)
            return "layer \"" + ln.name + "\" reads back " + (lb.editable ? "un" : "") + "locked";
    }
    for (size_t i = 0; i < now.arts().size(); ++i) {
        const Art& x = now.arts()[i];
        int j = back.findArt(x.name);
        if (j < 0) return "object \"" + x.name + "\" is missing";
        if ((x.attrs & kAttrLocked) != (back.art(j).attrs & kAttrLocked))
            return "object \"" + x.name + "\" reads back " + ((x.attrs & kAttrLocked) ? "un" : "") + "locked";
    }
    return std::string();
}

DirectiveRegistration regSave(
    "save", "save PATH",
    "writes the drawing back as SVG (relative to the current folder), with the document's order and locks;\n"
    "      the saved file must read back as the document is",
    [](Runner& r, const Line& l) {
        std::string path = r.word(l, 1, "the file to write");
        r.noMore(l, 2);
        if (r.checking()) return;
        std::shared_ptr<svg::Drawing> d = r.session().host().ext<DrawingState>().drawing;
        if (!d) r.fail(l, "there is no drawing to save (the document did not come from a `drawing` line)");
        std::string error;
        if (!d->save(r.session().doc(), path, &error)) r.fail(l, error);
        svg::Error e;
        std::unique_ptr<svg::Drawing> back = svg::Drawing::open(path, &e);
        if (!back) r.fail(l, "the saved file cannot be read: " + e.text());
        std::string differs = compare(r.session().doc(), back->document());
        if (!differs.empty()) r.fail(l, "the saved file differs from the document: " + differs);
        if (!r.quiet())
            r.out() << "\n" << l.number << ": saved " << path << ": " << back->bytes().size()
                    << " bytes; it reads back with the document's layers, order and locks\n";
    });

// expect drawing as-read|changed: whether a save now writes the file's own bytes (after every step undone, say).
ExpectationRegistration regSavedBytes(
    "drawing", "expect drawing as-read|changed",
    "a save now would write the drawing's own bytes, as read (as-read), or other bytes (changed)",
    [](Runner& r, const Line& l) {
        const std::string& want = r.word(l, 2, "as-read or changed");
        if (want != "as-read" && want != "changed") r.mistake(l, "as-read or changed");
        r.noMore(l, 3);
        if (r.checking()) return;
        std::shared_ptr<svg::Drawing> d = r.session().host().ext<DrawingState>().drawing;
        if (!d) r.fail(l, "there is no drawing (the document did not come from a `drawing` line)");
        std::string text, why;
        if (!d->write(r.session().doc(), &text, &why)) r.fail(l, "the drawing cannot be written: " + why);
        bool same = text == d->bytes();
        if (same != (want == "as-read"))
            r.fail(l, same ? "a save now writes the drawing's own bytes, expected a change"
                           : "a save now writes " + std::to_string(text.size()) + " bytes that are not the drawing's " +
                                 std::to_string(d->bytes().size()) + " as read");
        r.passed(l);
    });

}  // namespace

std::shared_ptr<const svg::Drawing> drawingOf(Host& host) { return host.ext<DrawingState>().drawing; }

}  // namespace scenario
}  // namespace host

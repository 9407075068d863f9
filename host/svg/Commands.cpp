// The pellistra-host commands on drawings: `open` (the Layers panel in words) and `hit` (what a click picks).
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "svg/Svg.h"

namespace host {
namespace svg {

namespace {

// Turns a loaded drawing into text for the two commands. Both go through load(), which prints the
// reader's error and returns null, and both return 2 for bad arguments or an unreadable drawing
// and 0 otherwise. The panel text is built layer by layer, with an explicit stack of child lists
// and positions standing in for recursion; a null drawing leaves out the line numbers.
void objects(const Document& doc, const Drawing* drawing, const std::vector<int>& list, int depth, std::string& out) {
    // Iterative: nesting is bounded by the reader, but the panel text of a deep drawing should not need the stack.
    std::vector<std::pair<const std::vector<int>*, size_t>> stack{{&list, 0}};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second == top.first->size()) {
            stack.pop_back();
            continue;
        }
        int id = (*top.first)[top.second++];
        const Art& a = doc.art(id);
        // The stack holds one list at the top level, so with depth 0 a layer's own objects get 2
        // spaces and members of a group among them 4.
        out.append(2 * (depth + stack.size()), ' ');
        out += a.name;
        if (a.shape == Shape::Group) out += " (group)";
        if (a.attrs & kAttrLocked) out += " [locked]";
        if (a.attrs & kAttrHidden) out += " [hidden]";
        if (a.shape == Shape::Outline && !a.outline) out += " (paints nothing)";
        if (drawing) out += "  line " + std::to_string(drawing->line(id));
        out += "\n";
        // Pushed after the group's own line is written, so its members follow directly below it.
        // The push may move the stack's storage, so top must not be used after this.
        if (a.shape == Shape::Group) stack.push_back({&a.children, 0});
    }
}

std::string panel(const Document& doc, const Drawing* drawing) {
    std::string out;
    for (size_t l = 0; l < doc.layers().size(); ++l) {
        const Layer& ly = doc.layers()[l];
        out += "layer \"" + ly.name + "\"";
        // The reference is printed only where it differs from the name, which keeps ordinary
        // layers short.
        if (doc.layerRef(static_cast<int>(l)) != ly.name) out += " (id " + doc.layerRef(static_cast<int>(l)) + ")";
        if (!ly.editable) out += " [locked]";
        if (!ly.visible) out += " [hidden]";
        if (drawing && drawing->layerLine(static_cast<int>(l)) > 0)
            out += "  line " + std::to_string(drawing->layerLine(static_cast<int>(l)));
        out += ly.children.empty() ? " (empty)\n" : "\n";
        objects(doc, drawing, ly.children, 0, out);
    }
    return out;
}

std::unique_ptr<Drawing> load(const char* path, std::ostream& err) {
    Error e;
    std::unique_ptr<Drawing> d = Drawing::open(path, &e);
    if (!d) err << "pellistra-host: " << e.text() << "\n";
    return d;
}

}  // namespace

std::string layersPanel(const Document& doc) { return panel(doc, nullptr); }

int openCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc != 1) {
        err << "usage: pellistra-host open DRAWING.svg\n";
        return 2;
    }
    // The drawing owns the document referred to below, so it has to live until the output is done.
    std::unique_ptr<Drawing> d = load(argv[0], err);
    if (!d) return 2;
    const Document& doc = d->document();
    out << d->file() << ": " << doc.layers().size() << (doc.layers().size() == 1 ? " layer, " : " layers, ")
        << doc.arts().size() << " objects";
    ViewBox vb = d->viewBox();
    if (vb.given) out << "; user units: viewBox " << vb.x << " " << vb.y << " " << vb.width << " " << vb.height;
    // What the reader left out as renderers leave it out, a line each (never indented as objects are).
    for (const Error& s : d->skipped()) out << "\nskipped: " << s.text();
    // The summary or last skipped line is still unterminated here, hence the leading newline.
    out << "\nLayers and objects back to front (the last is in front), members indented below their group:\n"
        << panel(doc, d.get());
    return 0;
}

int hitCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc != 3) {
        err << "usage: pellistra-host hit DRAWING.svg X Y\n";
        return 2;
    }
    float xy[2];
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        double v = std::strtod(argv[1 + i], &end);
        // The whole argument must be used up: "12px" stops at the p, an empty one never starts,
        // and "nan" or "inf" parse but are not finite.
        if (end == argv[1 + i] || *end != '\0' || !std::isfinite(v)) {
            err << "pellistra-host: \"" << argv[1 + i] << "\" is not a number\n";
            return 2;
        }
        xy[i] = static_cast<float>(v);  // the host's points are 32-bit, as the module's messages carry them
    }
    std::unique_ptr<Drawing> d = load(argv[0], err);
    if (!d) return 2;
    const Document& doc = d->document();
    int leaf = doc.hitTest(xy[0], xy[1]);
    // A miss is a valid result, so it returns 0, unlike bad input.
    if (leaf < 0) {
        out << "nothing\n";
        return 0;
    }
    // The leaf is what was hit; the group line names the object that outermostGroup() gives for
    // it, and the layer is taken from the leaf.
    int group = doc.outermostGroup(leaf);
    out << "hit: " << doc.art(leaf).name << "  line " << d->line(leaf) << "\n"
        << "group object: " << doc.art(group).name << "  line " << d->line(group) << "\n"
        << "layer: " << doc.layers()[static_cast<size_t>(doc.art(leaf).layer)].name;
    if (doc.layerRef(doc.art(leaf).layer) != doc.layers()[static_cast<size_t>(doc.art(leaf).layer)].name)
        out << " (id " << doc.layerRef(doc.art(leaf).layer) << ")";
    out << "\n";
    return 0;
}

}  // namespace svg
}  // namespace host

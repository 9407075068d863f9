// A second opinion on what a click hits, found without the host's geometry: a copy of the drawing is rewritten so
// that every leaf paints in a flat colour of its own (fill and stroke alike, nothing else), librsvg renders it with
// Cairo without antialiasing, and the colour under the point is read back. Whatever the host's reader decides
// about paths, transforms, fill rules, strokes and clipping, librsvg decides it again on its own.
//
// The rewritten copy keeps what makes a leaf's area (path data, shapes, transforms, fill-rule, stroke width, joins,
// caps, clip paths) and takes out what changes how it looks but not where it is: opacity, gradients and patterns
// (a flat colour instead), filters, masks, markers, dashes. A `use` is inlined (a copy of what it refers to, all in
// the use's colour); an `image` becomes a rectangle of its box. Text keeps its glyphs: the host hits text by its
// box, so a point on text is not compared (reported as such).
//
// A point is answered only where the method is unambiguous: every pixel within `radius` of it shows the same
// colour (or all are empty), and that colour is one the copy painted with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

struct Leaf {
    std::string id;        // the element's id; empty when it has none
    std::string tag;       // path, rect, circle, ..., use
    std::vector<int> path; // where the element is: the index among its parent's element children, from the root
    int line = 0;          // its line in the file (pugixml offset turned into a line)
    long offset = -1;      // where its '<' is in the file; -1 when unknown
    bool text = false;     // text: hit by its box in the host, by its glyphs here
};

// What the oracle says about one point.
struct Answer {
    enum Kind { Nothing, Leaf, Ambiguous } kind = Ambiguous;
    int leaf = -1;        // index into leaves() for Leaf
    const char* why = ""; // for Ambiguous: "edge", "outside", "unknown colour"
};

struct ViewBox {
    double x = 0, y = 0, w = 0, h = 0;
};

class Render {
public:
    // Reads and rewrites `file`, renders the copy so that its longer side is `longSide` pixels. False with a
    // reason in `error` when it cannot (not XML, no size, librsvg refuses it).
    bool open(const std::string& file, int longSide, std::string& error);

    const std::vector<Leaf>& leaves() const { return leaves_; }
    const ViewBox& viewBox() const { return viewBox_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The point in the drawing's user units (the root's viewBox; x right, y down).
    Answer at(double x, double y, int radius = 2) const;

    // The box of everything painted, in user units; false when nothing is.
    bool paintedBox(ViewBox& box) const;

    // The rewritten copy (for a look at what was rendered), and the rendering as PNG.
    const std::string& copy() const { return copy_; }
    bool writePng(const std::string& file) const;
    // The colour a leaf paints with, 0xRRGGBB.
    static uint32_t colourOf(int leaf);

    // Whether the drawing has a CSS style sheet (its rules are not read by the rewrite: a leaf styled only by a
    // class may be painted here where the drawing does not paint it, or the other way round).
    bool hasStyleSheet() const { return styleSheet_; }

private:
    std::vector<Leaf> leaves_;
    ViewBox viewBox_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;  // 0xAARRGGBB, row by row
    std::string copy_;
    bool styleSheet_ = false;
};

}  // namespace oracle

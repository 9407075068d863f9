// The picture of one demo step as SVG: a header with the step's title, the artboard (shapes in paint order,
// selection and lock marks, the module's cursor at the point of the click), the toolbox, the Layers panel, the
// cursor's meaning, the dialogs and questions the user met, and the step's words at the bottom.
//
// Plain SVG 1.1 that rsvg-convert and browsers draw alike: no CSS, no scripts, no external files. The only font
// asked for is DejaVu Sans (Debian's fonts-dejavu-core), with sans-serif as the fallback. Text widths are
// estimated (0.6 em per character), which is enough to wrap lines and size buttons.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "pictures/Frame.h"

namespace host {
namespace pictures {

// Makes text fit for both element content and double-quoted attribute values, which is why the
// quote is replaced too. Whatever goes through here cannot end a tag or an attribute early, so
// names and titles taken from the document must pass it before they reach the stream.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 has no way to write most control characters, so they are dropped, a carriage
            // return included. The cast matters where char is signed: bytes of UTF-8 sequences
            // would compare as negative and be lost without it.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
        }
    }
    return out;
}

namespace {

constexpr int kWidth = 1200, kMinHeight = 800;
// The artboard panel, the right column and the footer.
constexpr double kBoardX = 24, kBoardY = 94, kBoardW = 760, kBoardH = 470;
constexpr double kSideX = 808, kSideW = 368;
constexpr double kFooterY = 638;
const char* const kFont = "DejaVu Sans, Verdana, sans-serif";
const char* const kSelect = "#1473e6";
const char* const kAccent = "#e8590c";
const char* const kPick = "#0b7285";
const char* const kGroup = "#6b7785";

std::string num(double v) {
    char buf[32];
    double r = std::round(v * 10) / 10;
    if (r == std::floor(r)) std::snprintf(buf, sizeof buf, "%.0f", r);
    else std::snprintf(buf, sizeof buf, "%.1f", r);
    return buf;
}

// Characters of UTF-8 text (continuation bytes do not count).
size_t chars(const std::string& s) {
    // A continuation byte has the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for those bytes
    // alone; each other byte starts a character and adds 1.
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

double textWidth(const std::string& s, double size) { return static_cast<double>(chars(s)) * size * 0.6; }

// Breaks text at blanks into lines of at most `width` pixels at `size` (a longer word stands alone). Line breaks
// in the text are kept.
std::vector<std::string> wrap(const std::string& text, double width, double size) {
    std::vector<std::string> lines;
    // The limit is worked out in characters: 300 pixels at size 13 give 300 / 7.8, cut to 38. The
    // floor of 4 keeps a very narrow box from ending up with a limit of zero.
    size_t perLine = std::max<size_t>(4, static_cast<size_t>(width / (size * 0.6)));
    std::istringstream paragraphs(text);
    std::string para;
    while (std::getline(paragraphs, para)) {
        std::istringstream words(para);
        std::string w, line;
        while (words >> w) {
            // The 1 is the blank that would join the word to the line. The test for an empty line
            // lets an overlong word take a line by itself without an empty line being pushed
            // before it.
            if (!line.empty() && chars(line) + 1 + chars(w) > perLine) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + w;
        }
        // Pushed even when the paragraph held no words, so a blank line in the text stays a blank
        // line in the picture. Runs of blanks inside a paragraph shrink to one.
        lines.push_back(line);
    }
    // Empty text gives no paragraph at all, yet the result must hold at least one line: header
    // reads element 0 without asking.
    if (lines.empty()) lines.push_back("");
    return lines;
}

struct Rgb {
    int r = 200, g = 200, b = 200;
};

// Accepts "#rgb" and "#rrggbb" in either case. Other lengths, a missing "#" or a digit that is not
// hexadecimal give nullopt, and fillOf then falls back to light grey, so an unreadable fill still
// leaves a visible shape.
std::optional<Rgb> parseColour(const std::string& c) {
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    if (c.size() == 4 && c[0] == '#') {
        int r = hex(c[1]), g = hex(c[2]), b = hex(c[3]);
        if (r < 0 || g < 0 || b < 0) return std::nullopt;
        // A single digit stands for the same digit twice, and 16 * d + d is 17 * d: "a" is 10 and
        // becomes 170, which is "aa".
        return Rgb{r * 17, g * 17, b * 17};
    }
    if (c.size() == 7 && c[0] == '#') {
        int v[6];
        for (int i = 0; i < 6; ++i)
            if ((v[i] = hex(c[1 + i])) < 0) return std::nullopt;
        return Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
    }
    return std::nullopt;
}

// The masks keep each channel to two hexadecimal digits, so "#", six digits and the closing null
// fill the 8 bytes of the buffer exactly.
std::string colourText(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    return buf;
}

// Derives a shape's outline from its fill by scaling each channel and cutting the fraction: 255
// with the factor 0.55 gives 140. The factor is expected between 0 and 1, as nothing clamps the
// result.
Rgb darker(Rgb c, double f) {
    return Rgb{static_cast<int>(c.r * f), static_cast<int>(c.g * f), static_cast<int>(c.b * f)};
}

Rgb fillOf(const Art& a) {
    std::optional<Rgb> c = parseColour(a.fill);
    return c ? *c : Rgb{200, 200, 200};
}

// Collects the elements of one picture in a single stream. SVG paints in document order, so
// whatever is written later covers what came before, and the order of the drawing calls decides
// what stays visible.
class Svg {
public:
    std::ostringstream o;

    void text(double x, double y, const std::string& s, double size, const std::string& extra = "",
              const char* fill = "#1d2733") {
        // Only the shown text is escaped; `extra` and `fill` go in as they are. A caller that
        // builds attributes from document data has to escape them itself, and the same holds for
        // `attrs` in rect.
        o << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\"" << num(size) << "\" fill=\"" << fill
          << "\"" << (extra.empty() ? "" : " " + extra) << ">" << escapeXml(s) << "</text>\n";
    }
    void rect(double x, double y, double w, double h, const std::string& attrs) {
        o << "<rect x=\"" << num(x) << "\" y=\"" << num(y) << "\" width=\"" << num(w) << "\" height=\"" << num(h)
          << "\" " << attrs << "/>\n";
    }
    // A bitmap, one path per colour, runs of pixels merged; pixel (0, 0) at (x, y), each pixel `scale` wide.
    // Pixels that would invert the screen are drawn black: on the white page that is what the user sees.
    void bitmap(const Bitmap& b, double x, double y, double scale, const std::string& id) {
        // Gathers the path data per colour while the rows are scanned, so that each colour needs
        // just one element. The runs do not overlap, so painting colour by colour gives the same
        // image as painting pixel by pixel, and the map's order makes the output repeatable.
        std::map<uint32_t, std::string> paths;
        for (int py = 0; py < b.height; ++py) {
            for (int px = 0; px < b.width;) {
                uint32_t c = b.at(px, py);
                bool inv = Bitmap::isInverting(c);
                // A pixel with zero alpha is skipped unless it inverts the screen; without the
                // second test those parts of a cursor would vanish.
                if ((c >> 24) == 0 && !inv) {
                    ++px;
                    continue;
                }
                // Alpha is forced to full in the key, so a partly transparent pixel is painted
                // solid and shares a path with opaque pixels of its colour.
                uint32_t key = inv ? 0xFF000000u : (c | 0xFF000000u);
                int run = 1;
                while (px + run < b.width && (b.at(px + run, py) | 0xFF000000u) == key &&
                       ((b.at(px + run, py) >> 24) != 0 || Bitmap::isInverting(b.at(px + run, py))))
                    ++run;
                // Each run is a closed box one pixel high: four pixels starting at (3, 2) become
                // "M3 2h4v1h-4z".
                paths[key] += "M" + std::to_string(px) + " " + std::to_string(py) + "h" + std::to_string(run) +
                              "v1h-" + std::to_string(run) + "z";
                px += run;
            }
        }
        // The paths stay in whole pixel units and the transform places and enlarges them.
        // crispEdges turns off the smoothing that would show thin seams between neighbouring runs.
        // The scale passes through num as well, so it keeps one decimal only.
        o << "<g id=\"" << id << "\" transform=\"translate(" << num(x) << " " << num(y) << ") scale(" << num(scale)
          << ")\" shape-rendering=\"crispEdges\">\n";
        for (const auto& p : paths)
            o << "<path fill=\"" << colourText(Rgb{static_cast<int>((p.first >> 16) & 0xFF), static_cast<int>((p.first >> 8) & 0xFF),
                                                   static_cast<int>(p.first & 0xFF)})
              << "\" d=\"" << p.second << "\"/>\n";
        o << "</g>\n";
    }
    // A small padlock, closed or open, its body's top left corner at (x, y).
    void padlock(double x, double y, double s, bool closed, const char* colour = "#222") {
        // The body is 10 by 8 units, but the shackle rises 5.5 units above y: 3 of straight bar
        // and 2.5 of arc. Callers must leave that room above the point they pass. The closed
        // shackle comes back down to the body, while the open one starts at the right and ends in
        // the air beside it.
        double w = 10 * s, h = 8 * s;
        if (closed)
            o << "<path d=\"M" << num(x + 2.5 * s) << " " << num(y) << "v" << num(-3 * s) << "a" << num(2.5 * s) << " "
              << num(2.5 * s) << " 0 0 1 " << num(5 * s) << " 0v" << num(3 * s) << "\" fill=\"none\" stroke=\"" << colour
              << "\" stroke-width=\"" << num(1.6 * s) << "\"/>\n";
        else
            o << "<path d=\"M" << num(x + 7.5 * s) << " " << num(y) << "v" << num(-3 * s) << "a" << num(2.5 * s) << " "
              << num(2.5 * s) << " 0 0 1 " << num(5 * s) << " 0v" << num(1 * s) << "\" fill=\"none\" stroke=\"" << colour
              << "\" stroke-width=\"" << num(1.6 * s) << "\"/>\n";
        rect(x, y, w, h, "rx=\"" + num(1.2 * s) + "\" fill=\"" + colour + "\"");
    }
};

// Where the document's coordinates land on the artboard panel.
struct View {
    // (x1, y1) is the document corner that lands on the picture point (ox, oy). One scale serves
    // both axes, so proportions are kept and circles stay round. Both y axes grow downwards, so
    // nothing is flipped.
    double x1 = 0, y1 = 0, scale = 1, ox = 0, oy = 0;
    double px(double x) const { return ox + (x - x1) * scale; }
    double py(double y) const { return oy + (y - y1) * scale; }
};

// A growing bounding box. The flag marks a box that has taken nothing yet, so that its initial
// zeros do not pull the origin into the result. add expects its corners in ascending order.
struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool empty = true;
    void add(double ax1, double ay1, double ax2, double ay2) {
        if (empty) {
            x1 = ax1, y1 = ay1, x2 = ax2, y2 = ay2;
            empty = false;
            return;
        }
        x1 = std::min(x1, ax1), y1 = std::min(y1, ay1), x2 = std::max(x2, ax2), y2 = std::max(y2, ay2);
    }
};

// The bounds of one object in document coordinates. A group's own coordinates are not used: its
// box is the union of what its children cover at any depth, hidden ones included. A group with no
// leaves under it gives an empty box, which callers have to test before use.
Box boxOf(const Document& d, int art) {
    Box b;
    const Art& a = d.art(art);
    if (a.shape != Shape::Group) {
        b.add(a.x1, a.y1, a.x2, a.y2);
        return b;
    }
    for (int c : a.children) {
        Box cb = boxOf(d, c);
        if (!cb.empty) b.add(cb.x1, cb.y1, cb.x2, cb.y2);
    }
    return b;
}

// Chooses the part of the document to show and fits it to the board. A view given by the frame is
// taken as it stands, without margins, which lets a series of steps share one scale; otherwise the
// view is fitted to this frame's contents.
View viewOf(const Frame& f) {
    Box b;
    if (f.viewX1 < f.viewX2 && f.viewY1 < f.viewY2) {
        b.add(f.viewX1, f.viewY1, f.viewX2, f.viewY2);
    } else {
        // Hidden objects count here too, so hiding or showing one does not shift or rescale the
        // picture. Groups are passed over because their leaves are in the same list.
        for (size_t i = 0; i < f.doc.arts().size(); ++i) {
            const Art& a = f.doc.arts()[i];
            if (a.shape != Shape::Group) b.add(a.x1, a.y1, a.x2, a.y2);
        }
        // Takes in the click or mouse point, so a point away from all artwork still lands on the
        // board.
        if (f.hasPoint) b.add(f.pointX, f.pointY, f.pointX, f.pointY);
        if (b.empty) b.add(0, 0, 100, 100);
        // The margin is 6 percent of the extent but at least 20 units on each side. It keeps
        // outlines and handles off the edge and gives a lone point some extent.
        double mx = std::max(20.0, (b.x2 - b.x1) * 0.06), my = std::max(20.0, (b.y2 - b.y1) * 0.06);
        b.x1 -= mx, b.y1 -= my, b.x2 += mx, b.y2 += my;
    }
    View v;
    double w = std::max(1.0, b.x2 - b.x1), h = std::max(1.0, b.y2 - b.y1);
    // The smaller ratio wins, so the whole view fits. For a view from -20 to 120 both ways, the
    // ratios are 736 / 140 and 446 / 140, so the scale is about 3.19. The 24 taken off matches the
    // 12 pixels of grey rim that board leaves on each side of the page.
    v.scale = std::min((kBoardW - 24) / w, (kBoardH - 24) / h);
    v.x1 = b.x1, v.y1 = b.y1;
    // Centres the view along the axis that has room to spare. In the example the height is used
    // up, so ox is 24 + (760 - 446) / 2 = 181 and oy is 94 + 12 = 106.
    v.ox = kBoardX + (kBoardW - w * v.scale) / 2;
    v.oy = kBoardY + (kBoardH - h * v.scale) / 2;
    return v;
}

// Fill, hatch and selection outline of a leaf all come through here, so they share the same
// geometry and lie exactly on each other. Any shape other than an ellipse is drawn as its bounding
// rectangle.
void shapeElement(Svg& s, const View& v, const Art& a, const std::string& attrs) {
    double x = v.px(a.x1), y = v.py(a.y1), w = (a.x2 - a.x1) * v.scale, h = (a.y2 - a.y1) * v.scale;
    if (a.shape == Shape::Ellipse)
        s.o << "<ellipse cx=\"" << num(x + w / 2) << "\" cy=\"" << num(y + h / 2) << "\" rx=\"" << num(w / 2)
            << "\" ry=\"" << num(h / 2) << "\" " << attrs << "/>\n";
    else
        s.rect(x, y, w, h, attrs);
}

// Where an object's name goes: the middle of the shape, unless the click's rings are there; then just above or
// below them, whichever stays nearer the shape.
struct Ring {
    bool on = false;
    double x = 0, y = 0;
};
constexpr double kRingClear = 27;  // the outer ring's radius and its stroke

double labelY(double cx, double cy, double width, const Ring& ring, double top, double bottom) {
    double y = cy + 5;  // baseline; the text stands from y - 14 to y + 4
    if (!ring.on || std::fabs(cx - ring.x) > width / 2 + kRingClear) return y;
    if (y + 4 < ring.y - kRingClear || y - 14 > ring.y + kRingClear) return y;
    double above = ring.y - kRingClear - 6, below = ring.y + kRingClear + 16;
    bool aboveFits = above - 14 >= top, belowFits = below + 4 <= bottom;
    if (aboveFits != belowFits) return aboveFits ? above : below;
    return std::fabs(above - y) <= std::fabs(below - y) ? above : below;
}

// Leaves in paint order, back to front; hidden objects (and what they hold) and hidden layers are left out.
void paintList(Svg& s, const View& v, const Document& d, const std::vector<int>& list, bool layerLocked,
               const Ring& ring) {
    for (int id : list) {
        const Art& a = d.art(id);
        if (a.attrs & kAttrHidden) continue;
        if (a.shape == Shape::Group) {
            s.o << "<g id=\"group-" << escapeXml(a.name) << "\">\n";
            paintList(s, v, d, a.children, layerLocked, ring);
            s.o << "</g>\n";
            continue;
        }
        Rgb fill = fillOf(a);
        shapeElement(s, v, a,
                     "fill=\"" + colourText(fill) + "\" stroke=\"" + colourText(darker(fill, 0.55)) +
                         "\" stroke-width=\"2\" data-name=\"" + escapeXml(a.name) + "\"");
        if (layerLocked) shapeElement(s, v, a, "fill=\"url(#hatch)\" stroke=\"none\"");
        double cx = v.px((a.x1 + a.x2) / 2), cy = v.py((a.y1 + a.y2) / 2);
        s.text(cx, labelY(cx, cy, textWidth(a.name, 14), ring, v.py(a.y1), v.py(a.y2)), a.name, 14,
               "text-anchor=\"middle\" font-weight=\"bold\" stroke=\"#ffffff\" stroke-width=\"3.5\" "
               "stroke-linejoin=\"round\" paint-order=\"stroke\"");
    }
}

// Selection outlines and handles, group outlines, lock badges and the Arrange Tool's pick: on top of everything,
// so a mark is never hidden. A group's outline stands a little outside its members, and the group's own lock badge
// sits on that outline's corner, apart from its members' badges.
// `compact` (a real drawing under the marks, thousands of objects): a selected leaf is marked by its box, not its
// outline, and the members of a selected (or locked) group are marked by the group's own mark alone.
void marks(Svg& s, const View& v, const Document& d, const std::vector<int>& list, bool visibleLayer,
           const std::string& pick, bool compact = false, bool inSelected = false, bool inLocked = false) {
    for (int id : list) {
        const Art& a = d.art(id);
        if (a.attrs & kAttrHidden) continue;
        Box b = boxOf(d, id);
        if (b.empty) continue;
        double x1 = v.px(b.x1), y1 = v.py(b.y1), x2 = v.px(b.x2), y2 = v.py(b.y2);
        bool group = a.shape == Shape::Group;
        if (visibleLayer && group)
            s.rect(x1 - 9, y1 - 9, x2 - x1 + 18, y2 - y1 + 18,
                   std::string("rx=\"6\" fill=\"none\" stroke=\"") + kGroup +
                       "\" stroke-width=\"1.2\" stroke-dasharray=\"8 3 2 3\" class=\"group-outline\" data-name=\"" +
                       escapeXml(a.name) + "\"");
        if (visibleLayer && a.name == pick) {
            s.o << "<g class=\"pick\" data-name=\"" << escapeXml(a.name) << "\">\n";
            double m = group ? 14 : 9;
            s.rect(x1 - m, y1 - m, x2 - x1 + 2 * m, y2 - y1 + 2 * m,
                   std::string("rx=\"8\" fill=\"none\" stroke=\"") + kPick + "\" stroke-width=\"3\"");
            s.rect(x1 - m, y1 - m - 19, 56, 18, std::string("rx=\"3\" fill=\"") + kPick + "\"");
            s.text(x1 - m + 28, y1 - m - 6, "picked", 11.5, "text-anchor=\"middle\" font-weight=\"bold\"", "#ffffff");
            s.o << "</g>\n";
        }
        if (visibleLayer && (a.attrs & kAttrSelected) && !(compact && inSelected)) {
            if (a.shape == Shape::Group || compact)
                s.rect(x1 - 5, y1 - 5, x2 - x1 + 10, y2 - y1 + 10,
                       std::string("fill=\"none\" stroke=\"") + kSelect + "\" stroke-width=\"1.5\" stroke-dasharray=\"2 3\" class=\"selection\"");
            else
                shapeElement(s, v, a,
                             std::string("fill=\"none\" stroke=\"") + kSelect +
                                 "\" stroke-width=\"2.5\" stroke-dasharray=\"7 4\" class=\"selection\"");
            for (double hx : {x1, x2})
                for (double hy : {y1, y2}) s.rect(hx - 4, hy - 4, 8, 8, std::string("fill=\"#ffffff\" stroke=\"") + kSelect + "\" stroke-width=\"1.5\"");
        }
        if (visibleLayer && (a.attrs & kAttrLocked) && !(compact && inLocked)) {
            // A leaf's badge inside its top right corner; a group's centred on its outline's corner.
            double bx = group ? x2 + 9 - 10 : x2 - 24, by = group ? y1 - 9 - 11 : y1 + 3;
            s.o << "<g class=\"lock-badge\" data-name=\"" << escapeXml(a.name) << "\" data-x=\"" << num(bx)
                << "\" data-y=\"" << num(by) << "\">\n";
            s.rect(bx, by, 20, 22, "rx=\"4\" fill=\"#fff8e1\" stroke=\"#5c4400\" stroke-width=\"1.2\"");
            s.padlock(bx + 5, by + 10, 1, true, "#5c4400");
            s.o << "</g>\n";
        }
        if (group)
            marks(s, v, d, a.children, visibleLayer, pick, compact, inSelected || (a.attrs & kAttrSelected),
                  inLocked || (a.attrs & kAttrLocked));
    }
}

// Fits the title by trying one line at size 22 first, then two at size 17; anything beyond the
// second line is cut and shown as dots. At the base width that is 87 characters for the large size
// and 112 per line for the small one. With no title, the first sentence of the step stands in.
void header(Svg& s, const Frame& f, double width) {
    s.rect(0, 0, width, 76, "fill=\"#1d2733\"");
    std::string step = f.steps > 0 ? "Step " + std::to_string(f.step) + " of " + std::to_string(f.steps)
                                   : "Step " + std::to_string(f.step);
    s.text(24, 24, step, 13, "font-weight=\"bold\"", "#9fb3c8");
    s.text(width - 24, 24, "Pellistra in the simulated host", 13, "text-anchor=\"end\"", "#9fb3c8");
    std::string title = f.title.empty() && !f.words.empty() ? f.words[0] : f.title;
    std::vector<std::string> one = wrap(title, width - 48, 22);
    if (one.size() == 1) {
        s.text(24, 56, one[0], 22, "font-weight=\"bold\"", "#ffffff");
        return;
    }
    std::vector<std::string> two = wrap(title, width - 48, 17);
    s.text(24, 46, two[0], 17, "font-weight=\"bold\"", "#ffffff");
    if (two.size() > 1) s.text(24, 68, two[1] + (two.size() > 2 ? " ..." : ""), 17, "font-weight=\"bold\"", "#ffffff");
}

// A real drawing: librsvg's picture of it over the part of the document it shows, instead of shapes drawn here.
void drawingBackdrop(Svg& s, const Frame& f, const View& v) {
    s.o << "<image id=\"drawing\" x=\"" << num(v.px(f.backdropX1)) << "\" y=\"" << num(v.py(f.backdropY1)) << "\" width=\""
        << num((f.backdropX2 - f.backdropX1) * v.scale) << "\" height=\"" << num((f.backdropY2 - f.backdropY1) * v.scale)
        << "\" preserveAspectRatio=\"none\" href=\"" << escapeXml(f.backdrop) << "\"/>\n";
}

void board(Svg& s, const Frame& f, const View& v) {
    s.rect(kBoardX, kBoardY, kBoardW, kBoardH, "rx=\"6\" fill=\"#d5dae0\" stroke=\"#b8c0c8\"");
    s.o << "<clipPath id=\"board\"><rect x=\"" << num(kBoardX) << "\" y=\"" << num(kBoardY) << "\" width=\""
        << num(kBoardW) << "\" height=\"" << num(kBoardH) << "\" rx=\"6\"/></clipPath>\n";
    s.o << "<g clip-path=\"url(#board)\">\n";
    s.rect(kBoardX + 12, kBoardY + 12, kBoardW - 24, kBoardH - 24, "fill=\"#ffffff\" stroke=\"#aab4be\"");
    s.o << "<g id=\"artwork\">\n";
    const Document& d = f.doc;
    if (!f.backdrop.empty()) drawingBackdrop(s, f, v);
    for (size_t i = 0; f.backdrop.empty() && i < d.layers().size(); ++i) {
        const Layer& l = d.layers()[i];
        if (!l.visible) continue;
        s.o << "<g id=\"layer-" << escapeXml(l.name) << "\"" << (l.editable ? "" : " class=\"locked-layer\"") << ">\n";
        Ring ring;
        ring.on = f.hasPoint && f.click;
        ring.x = v.px(f.pointX);
        ring.y = v.py(f.pointY);
        paintList(s, v, d, l.children, !l.editable, ring);
        s.o << "</g>\n";
    }
    s.o << "</g>\n<g id=\"marks\">\n";
    for (const Layer& l : d.layers()) marks(s, v, d, l.children, l.visible, f.pick);
    s.o << "</g>\n</g>\n";
}

// Draws the tools in one row and moves y below it. The side panels share this y: each starts where
// the one before it ended, so their order of calls is their order in the column.
void toolbox(Svg& s, const Frame& f, double& y) {
    s.text(kSideX, y + 14, "Toolbox", 14, "font-weight=\"bold\"");
    y += 24;
    double x = kSideX;
    for (size_t i = 0; i < f.tools.size(); ++i) {
        const ToolPicture& t = f.tools[i];
        // A box is at least 96 pixels wide and grows with its name: 20 characters at size 12 take
        // 144 pixels, which with 16 of padding makes 160.
        double w = std::max(96.0, textWidth(t.name, 12) + 16);
        s.o << "<g class=\"tool\" data-name=\"" << escapeXml(t.name) << "\"" << (t.active ? " data-active=\"1\"" : "")
            << ">\n";
        s.rect(x, y, w, 70,
               t.active ? std::string("rx=\"5\" fill=\"#d6e6ff\" stroke=\"") + kSelect + "\" stroke-width=\"2\""
                        : "rx=\"5\" fill=\"#ffffff\" stroke=\"#aab4be\"");
        if (t.icon) s.bitmap(*t.icon, x + w / 2 - t.icon->width / 2.0, y + 6, 1, "icon-" + std::to_string(i));
        s.text(x + w / 2, y + 60, t.name, 12, "text-anchor=\"middle\"");
        s.o << "</g>\n";
        x += w + 10;
    }
    if (f.tools.empty()) s.text(kSideX, y + 18, "(no tools of the module yet)", 12, "font-style=\"italic\"", "#5b6b7b");
    y += f.tools.empty() ? 30 : 82;
}

// One row of the Layers panel: a layer's header, an object at its depth, or the count of what did not fit.
struct PanelRow {
    int layer = -1;   // the layer of a header or of a cut list's count
    int art = -1;     // the object of an object's row
    int depth = 0;
    size_t more = 0;  // on a header: the objects of a cut list; on a row of its own (layer -1): the layers not shown
    bool layerLocked = false;
};

void artRows(const Document& d, const std::vector<int>& list, int depth, bool layerLocked, bool nested,
             std::vector<PanelRow>& rows) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        PanelRow r;
        r.art = *it, r.depth = depth, r.layerLocked = layerLocked;
        rows.push_back(r);
        const Art& a = d.art(*it);
        if (nested && a.shape == Shape::Group) artRows(d, a.children, depth + 1, layerLocked, nested, rows);
    }
}

// The panel's rows, front layer first, in at most `budget` rows (at least 2): every object when all fit; else each
// layer's own objects with its groups closed; else every layer's header and the rows left shared out evenly among
// the layers, the header of a cut list saying how many objects it holds, the rows its selected objects and then its
// frontmost; with more layers than rows, the front layers and the count of the others.
std::vector<PanelRow> panelRows(const Document& d, size_t budget) {
    std::vector<PanelRow> rows;
    size_t layers = d.layers().size();
    auto header = [&](size_t k) {
        PanelRow h;
        h.layer = static_cast<int>(k);
        rows.push_back(h);
    };
    auto all = [&](bool nested) {
        rows.clear();
        for (size_t k = layers; k-- > 0;) {
            header(k);
            artRows(d, d.layers()[k].children, 1, !d.layers()[k].editable, nested, rows);
        }
    };
    all(true);
    if (rows.size() <= budget) return rows;
    all(false);
    if (rows.size() <= budget) return rows;
    rows.clear();
    if (layers > budget) {
        for (size_t n = 0; n + 1 < budget; ++n) header(layers - 1 - n);
        PanelRow m;
        m.more = layers - (budget - 1);
        rows.push_back(m);
        return rows;
    }
    // The rows under the headers, shared out: each round gives every layer that wants more one row more.
    std::vector<size_t> share(layers, 0);
    size_t left = budget - layers;
    for (bool gave = true; left > 0 && gave;) {
        gave = false;
        for (size_t k = layers; k-- > 0 && left > 0;)
            if (share[k] < d.layers()[k].children.size()) ++share[k], --left, gave = true;
    }
    for (size_t k = layers; k-- > 0;) {
        header(k);
        const std::vector<int>& list = d.layers()[k].children;
        bool locked = !d.layers()[k].editable;
        if (share[k] == list.size()) {
            artRows(d, list, 1, locked, false, rows);
            continue;
        }
        rows.back().more = list.size();  // the header says how many objects the layer holds
        // The selected objects first, then the frontmost, shown in their order.
        std::vector<bool> shown(list.size(), false);
        size_t n = 0;
        for (size_t i = list.size(); i-- > 0 && n < share[k];)
            if (d.art(list[i]).attrs & kAttrSelected) shown[i] = true, ++n;
        for (size_t i = list.size(); i-- > 0 && n < share[k];)
            if (!shown[i]) shown[i] = true, ++n;
        for (size_t i = list.size(); i-- > 0;) {
            if (!shown[i]) continue;
            PanelRow r;
            r.art = list[i], r.depth = 1, r.layerLocked = locked;
            rows.push_back(r);
        }
    }
    return rows;
}

void artRow(Svg& s, const Document& d, const PanelRow& r, double y) {
    const Art& a = d.art(r.art);
    bool sel = (a.attrs & kAttrSelected) != 0;
    s.o << "<g class=\"layer-row\" data-name=\"" << escapeXml(a.name) << "\">\n";
    if (sel) s.rect(kSideX + 1, y, kSideW - 2, 21, "fill=\"#e3efff\"");
    double x = kSideX + 14 + r.depth * 18;
    if (a.shape == Shape::Group) {
        s.o << "<path d=\"M" << num(x) << " " << num(y + 6) << "l8 5l-8 5z\" fill=\"#5b6b7b\"/>\n";
    } else {
        Rgb fill = fillOf(a);
        if (a.shape == Shape::Ellipse)
            s.o << "<circle cx=\"" << num(x + 6) << "\" cy=\"" << num(y + 11) << "\" r=\"6\" fill=\"" << colourText(fill)
                << "\" stroke=\"" << colourText(darker(fill, 0.55)) << "\"/>\n";
        else
            s.rect(x, y + 5, 12, 12, "fill=\"" + colourText(fill) + "\" stroke=\"" + colourText(darker(fill, 0.55)) + "\"");
    }
    std::string label = a.name + ((a.attrs & kAttrHidden) ? "  (hidden)" : "");
    s.text(x + 20, y + 15, label, 13, a.shape == Shape::Group ? "font-style=\"italic\"" : "",
           r.layerLocked ? "#6b7785" : "#1d2733");
    if (a.attrs & kAttrLocked) s.padlock(kSideX + kSideW - 50, y + 9, 1, true, "#5c4400");
    if (sel) s.rect(kSideX + kSideW - 22, y + 6, 10, 10, std::string("fill=\"") + kSelect + "\"");
    s.o << "</g>\n";
}

// The cursor panel's height: it stands under the Layers panel.
double cursorPanelHeight(const Frame& f) {
    std::vector<std::string> lines = wrap(f.cursorMeaning, kSideW - 132, 12.5);
    return std::max(118.0, 48 + lines.size() * 17.0);
}

void layersPanel(Svg& s, const Frame& f, double& y) {
    s.text(kSideX, y + 14, "Layers  (front to back)", 14, "font-weight=\"bold\"");
    y += 22;
    double top = y;
    // The panel, and the cursor panel under it, end above the words: a drawing with more objects than fit is cut.
    double room = kFooterY - 14 - 12 - top - 8 - (f.cursorId ? cursorPanelHeight(f) + 12 : 0);
    size_t budget = static_cast<size_t>(std::max(2.0, room / 22));
    const Document& d = f.doc;
    std::vector<PanelRow> rows = panelRows(d, budget);
    s.rect(kSideX, top, kSideW, rows.size() * 22.0 + 8, "rx=\"4\" fill=\"#ffffff\" stroke=\"#aab4be\"");
    y += 4;
    for (const PanelRow& r : rows) {
        if (r.layer < 0 && r.art < 0) {
            std::string what = std::to_string(r.more) + (r.more == 1 ? " more layer" : " more layers");
            s.text(kSideX + 8, y + 15, "\u2026 " + what, 12.5, "class=\"layer-more\" font-style=\"italic\"", "#5b6b7b");
        } else if (r.art < 0) {
            const Layer& l = d.layers()[r.layer];
            s.o << "<g class=\"layer\" data-name=\"" << escapeXml(l.name) << "\"" << (l.editable ? "" : " data-locked=\"1\"")
                << ">\n";
            s.rect(kSideX + 1, y, kSideW - 2, 21, l.editable ? "fill=\"#eef1f4\"" : "fill=\"url(#hatch-panel)\"");
            std::string label = l.name + (l.editable ? "" : "  (locked layer)") + (l.visible ? "" : "  (hidden)");
            s.text(kSideX + 8, y + 15, label, 13, "font-weight=\"bold\"", l.visible ? "#1d2733" : "#8a96a3");
            if (r.more)
                s.text(kSideX + kSideW - 62, y + 15, std::to_string(r.more) + (r.more == 1 ? " object" : " objects"), 12,
                       "class=\"layer-count\" text-anchor=\"end\" font-style=\"italic\"", "#5b6b7b");
            if (!l.editable) s.padlock(kSideX + kSideW - 50, y + 9, 1, true, "#5c4400");
            s.o << "</g>\n";
        } else {
            artRow(s, d, r, y);
        }
        y += 22;
    }
    y = top + rows.size() * 22.0 + 8 + 14;
}

void cursorPanel(Svg& s, const Frame& f, double& y) {
    if (!f.cursorId) return;
    std::vector<std::string> lines = wrap(f.cursorMeaning, kSideW - 132, 12.5);
    double h = cursorPanelHeight(f);
    s.o << "<g id=\"cursor-legend\" data-cursor=\"" << f.cursorId << "\">\n";
    s.rect(kSideX, y, kSideW, h, "rx=\"4\" fill=\"#ffffff\" stroke=\"#aab4be\"");
    s.rect(kSideX + 8, y + 8, 102, 102, "fill=\"#f4f6f8\" stroke=\"#d5dae0\"");
    if (f.cursor) s.bitmap(*f.cursor, kSideX + 11, y + 11, 3, "cursor-enlarged");
    else s.text(kSideX + 59, y + 64, "no image", 11, "text-anchor=\"middle\"", "#8a96a3");
    s.text(kSideX + 122, y + 26, "Cursor " + std::to_string(f.cursorId), 15, "font-weight=\"bold\"");
    double ty = y + 48;
    for (const std::string& line : lines) {
        s.text(kSideX + 122, ty, line, 12.5);
        ty += 17;
    }
    s.o << "</g>\n";
    y += h + 12;
}

// The modifier key, beside the tools.
void keyPanel(Svg& s, const Frame& f) {
    if (!f.placementKey) return;
    // Stands at a fixed place, flush with the right edge of the side column and level with the
    // tool boxes, so it neither reads nor moves the y that the other panels share.
    double x = kSideX + kSideW - 140, y = kBoardY + 24;
    s.o << "<g id=\"placement-key\">\n";
    s.rect(x, y, 140, 70, "rx=\"5\" fill=\"#fff4e6\" stroke=\"#e8590c\" stroke-width=\"1.5\"");
    s.rect(x + 50, y + 10, 40, 26, "rx=\"4\" fill=\"#ffffff\" stroke=\"#a63c06\" stroke-width=\"1.5\"");
    s.rect(x + 53, y + 13, 34, 20, "rx=\"3\" fill=\"#ffe8cc\"");
    s.text(x + 70, y + 56, "placement key held", 11.5, "text-anchor=\"middle\" font-weight=\"bold\"", "#a63c06");
    s.o << "</g>\n";
}

// Marks and the cursor at the point of the click or mouse move.
void pointer(Svg& s, const Frame& f, const View& v) {
    if (!f.hasPoint) return;
    double x = v.px(f.pointX), y = v.py(f.pointY);
    s.o << "<g id=\"pointer\" data-x=\"" << num(f.pointX) << "\" data-y=\"" << num(f.pointY) << "\">\n";
    // The rings mark a click; a mere mouse move shows the cursor without them.
    if (f.click) {
        s.o << "<circle cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"14\" fill=\"none\" stroke=\"" << kAccent
            << "\" stroke-width=\"2.5\" opacity=\"0.85\"/>\n";
        s.o << "<circle cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"24\" fill=\"none\" stroke=\"" << kAccent
            << "\" stroke-width=\"1.5\" opacity=\"0.5\"/>\n";
    }
    if (f.cursor) {
        // Twice the screen size, the hot spot on the point.
        s.bitmap(*f.cursor, x - f.cursor->hotX * 2, y - f.cursor->hotY * 2, 2, "cursor");
    } else {
        s.o << "<path d=\"M" << num(x) << " " << num(y) << "l0 22l6 -6l4 9l4 -2l-4 -9l8 0z\" fill=\"#ffffff\" stroke=\"#000000\" "
                                                              "stroke-width=\"1.5\"/>\n";
    }
    s.o << "</g>\n";
}

// A box whose size is known before it is drawn. drawFrame needs the sizes to settle the picture's
// width and height, which go into the opening tag, long before the place of each box is reached.
// `draw` then takes the top left corner.
struct Overlay {
    double w = 0, h = 0;
    std::function<void(Svg&, double, double)> draw;
};

void windowFrame(Svg& s, double x, double y, double w, double h, const std::string& title) {
    s.rect(x + 4, y + 5, w, h, "rx=\"4\" fill=\"#000000\" opacity=\"0.22\"");
    s.rect(x, y, w, h, "rx=\"4\" fill=\"#f0f0f0\" stroke=\"#55606b\" stroke-width=\"1.2\"");
    s.rect(x, y, w, 26, "rx=\"4\" fill=\"#2b5797\"");
    // Squares off the lower corners of the title bar, so that only its upper ones look rounded.
    s.rect(x, y + 18, w, 8, "fill=\"#2b5797\"");
    s.text(x + 10, y + 18, title, 13, "font-weight=\"bold\"", "#ffffff");
}

void button(Svg& s, double x, double y, double w, double h, const std::string& label, bool isDefault, bool pressed) {
    s.rect(x, y, w, h,
           std::string("rx=\"3\" fill=\"#e4e6e9\" stroke=\"") + (isDefault ? "#1d2733" : "#7a8590") +
               "\" stroke-width=\"" + (isDefault ? "2" : "1") + "\"");
    // The ring lies 4 pixels outside the button, so the choice made stays distinct from the
    // thicker border of a default button.
    if (pressed)
        s.rect(x - 4, y - 4, w + 8, h + 8, std::string("rx=\"6\" fill=\"none\" stroke=\"") + kAccent + "\" stroke-width=\"3\"");
    s.text(x + w / 2, y + h / 2 + 4.5, label, 12, "text-anchor=\"middle\"");
}

Overlay questionBox(const QuestionPicture& q) {
    Overlay o;
    std::vector<std::string> lines = wrap(q.text, 300, 13);
    o.w = 380;
    // Title bar, space above the text, 18 per line, then room for the buttons: two lines give 26 +
    // 20 + 36 + 64 = 146. The drawing code repeats this sum for the window, so both must change
    // together.
    o.h = 26 + 20 + lines.size() * 18 + 64;
    // The question and its lines are captured by copy, because the drawing runs after this
    // function has returned.
    o.draw = [q, lines](Svg& s, double x, double y) {
        s.o << "<g class=\"question\">\n";
        windowFrame(s, x, y, 380, 26 + 20 + lines.size() * 18 + 64, "Question");
        s.o << "<circle cx=\"" << num(x + 30) << "\" cy=\"" << num(y + 58) << "\" r=\"14\" fill=\"#2b5797\"/>\n";
        s.text(x + 30, y + 64, "?", 18, "text-anchor=\"middle\" font-weight=\"bold\"", "#ffffff");
        double ty = y + 26 + 28;
        for (const std::string& l : lines) {
            s.text(x + 56, ty, l, 13);
            ty += 18;
        }
        double by = ty + 10;
        // A ring is drawn only for a question that was answered; with no answer, neither button
        // has one and the caption says so.
        button(s, x + 380 - 190, by, 80, 26, "Yes", true, q.answered && q.yes);
        button(s, x + 380 - 98, by, 80, 26, "No", false, q.answered && !q.yes);
        std::string said = q.answered ? (q.yes ? "The user answered Yes" : "The user answered No") : "(no answer)";
        s.text(x + 14, by + 18, said, 12, "font-weight=\"bold\"", kAccent);
        s.o << "</g>\n";
    };
    return o;
}

Overlay alertBox(const std::string& text) {
    Overlay o;
    std::vector<std::string> lines = wrap(text, 300, 13);
    o.w = 380;
    // Follows the same plan as questionBox with 56 pixels at the foot, and is repeated in the
    // drawing code below. The single button is shown pressed.
    o.h = 26 + 20 + lines.size() * 18 + 56;
    o.draw = [lines](Svg& s, double x, double y) {
        s.o << "<g class=\"alert\">\n";
        windowFrame(s, x, y, 380, 26 + 20 + lines.size() * 18 + 56, "Alert");
        s.o << "<path d=\"M" << num(x + 30) << " " << num(y + 42) << "l15 27h-30z\" fill=\"#f2c200\" stroke=\"#5c4400\"/>\n";
        s.text(x + 30, y + 65, "!", 16, "text-anchor=\"middle\" font-weight=\"bold\"");
        double ty = y + 26 + 28;
        for (const std::string& l : lines) {
            s.text(x + 56, ty, l, 13);
            ty += 18;
        }
        button(s, x + 380 - 98, ty + 4, 80, 26, "OK", true, true);
        s.o << "</g>\n";
    };
    return o;
}

Overlay dialogBox(const DialogPicture& d) {
    Overlay o;
    double w = std::max(160, d.width), h = std::max(60, d.height);
    std::vector<std::string> notes;
    for (const std::string& n : d.notes)
        for (const std::string& l : wrap(n, w + 40, 13.5)) notes.push_back(l);
    o.w = w + 60;
    o.h = 26 + h + 16 + notes.size() * 16;
    o.draw = [d, w, h, notes](Svg& s, double x0, double y) {
        double x = x0 + 30;
        s.o << "<g class=\"dialog\" data-title=\"" << escapeXml(d.title) << "\">\n";
        windowFrame(s, x, y, w, 26 + h, d.title);
        double cy = y + 26;
        for (const ItemPicture& it : d.items) {
            double ix = x + it.left, iy = cy + it.top, iw = it.right - it.left, ih = it.bottom - it.top;
            if (it.kind.find("button") != std::string::npos) {
                button(s, ix, iy, iw, ih, it.text, it.kind.find("default") != std::string::npos, it.pressed);
            } else if (it.kind == "static text") {
                double ty = iy + 12;
                for (const std::string& l : wrap(it.text, iw, 11.5)) {
                    if (ty > iy + ih + 4) break;
                    s.text(ix, ty, l, 11.5);
                    ty += 14;
                }
            } else if (it.kind == "frame") {
                // A frame item (a static control of frame style) as its template makes it: an empty box with a
                // one-pixel outline, black in the module's error dialog; nothing is drawn inside it.
                s.rect(ix, iy, iw, ih, "fill=\"none\" stroke=\"#000000\" class=\"frame-item\"");
            } else {
                s.rect(ix, iy, iw, ih, "fill=\"none\" stroke=\"#8a96a3\" stroke-dasharray=\"3 2\"");
            }
        }
        if (!notes.empty()) {
            double nw = 0;
            for (const std::string& n : notes) nw = std::max(nw, textWidth(n, 13.5));
            s.rect(x0, y + 26 + h + 6, nw + 16, notes.size() * 16 + 8,
                   "rx=\"4\" fill=\"#fff4e6\" stroke=\"#e8590c\" stroke-width=\"1\"");
        }
        double ny = y + 26 + h + 20;
        for (const std::string& n : notes) {
            s.text(x0 + 8, ny, n, 12, "font-weight=\"bold\"", "#a63c06");
            ny += 16;
        }
        s.o << "</g>\n";
    };
    return o;
}

void menuOverlay(Svg& s, const Frame& f) {
    if (f.aboutMenu.empty()) return;
    double x = kBoardX + 24, y = kBoardY + 24;
    s.o << "<g id=\"about-menu\">\n";
    // One chosen line changes the whole panel: the heading speaks of the choice, and the "new"
    // labels are left out.
    bool choice = std::any_of(f.aboutMenu.begin(), f.aboutMenu.end(), [](const MenuLine& m) { return m.chosen; });
    s.text(x, y + 4, choice ? "The user's choice in the host's About menu:" : "The host's About menu now:", 13,
           "font-weight=\"bold\"");
    y += 14;
    double w0 = 0, w1 = 0;
    int n0 = 0, n1 = 0;
    // Measures both columns first, because each frame is written before its lines and needs the
    // widest text and the number of lines. Every line deeper than 0 counts for the one submenu
    // column.
    for (const MenuLine& m : f.aboutMenu) {
        double w = textWidth(m.text, 13) + 72;
        if (m.depth == 0) w0 = std::max(w0, w), ++n0;
        else w1 = std::max(w1, w), ++n1;
    }
    s.rect(x + 3, y + 4, w0, n0 * 26 + 8, "fill=\"#000000\" opacity=\"0.2\"");
    s.rect(x, y, w0, n0 * 26 + 8, "fill=\"#ffffff\" stroke=\"#55606b\"");
    double iy = y + 4, subY = -1;
    for (const MenuLine& m : f.aboutMenu) {
        if (m.depth != 0) continue;
        s.text(x + 14, iy + 18, m.text, 13, m.byModule ? "font-weight=\"bold\"" : "");
        if (m.byModule && !choice) s.text(x + w0 - 26, iy + 17, "new", 10, "text-anchor=\"end\"", kAccent);
        iy += 26;
    }
    // The submenu beside the line it hangs from.
    iy = y + 4;
    int row = -1;
    for (size_t i = 0; i < f.aboutMenu.size(); ++i) {
        const MenuLine& m = f.aboutMenu[i];
        if (m.depth == 0) {
            ++row;
            continue;
        }
        // A negative subY means that the submenu is not open yet. Its first line draws the frame
        // beside the latest top line, and later lines only add 26 to subY.
        if (subY < 0) {
            subY = iy + row * 26;
            s.rect(x + 8, subY + 1, w0 - 12, 24, "fill=\"#d6e6ff\"");
            // The highlight has just covered the parent's text, so it is written again on top. The
            // parent is the entry right before the first submenu line, which relies on the list
            // beginning with a line of depth 0.
            s.text(x + 14, subY + 19, f.aboutMenu[i - 1].text, 13, f.aboutMenu[i - 1].byModule ? "font-weight=\"bold\"" : "");
            s.text(x + w0 - 14, subY + 19, "\xE2\x96\xB8", 13, "text-anchor=\"end\"");
            s.rect(x + w0 + 3, subY + 4, w1, n1 * 26 + 8, "fill=\"#000000\" opacity=\"0.2\"");
            s.rect(x + w0, subY, w1, n1 * 26 + 8, "fill=\"#ffffff\" stroke=\"#55606b\"");
            subY += 4;
        }
        if (m.chosen) {
            s.rect(x + w0 + 4, subY, w1 - 8, 24, "fill=\"#d6e6ff\"");
            s.rect(x + w0 + 2, subY - 2, w1 - 4, 28, std::string("rx=\"4\" fill=\"none\" stroke=\"") + kAccent + "\" stroke-width=\"2.5\"");
        }
        s.text(x + w0 + 14, subY + 18, m.text, 13, m.byModule ? "font-weight=\"bold\"" : "");
        if (m.byModule && !choice) s.text(x + w0 + w1 - 10, subY + 18, "new", 10, "text-anchor=\"end\"", kAccent);
        subY += 26;
    }
    s.o << "</g>\n";
}

// Questions come first, then alerts, then dialogs, each kind in the frame's own order. Sizing and
// drawing both use this list, so the space reserved matches what is drawn.
std::vector<Overlay> overlayList(const Frame& f) {
    std::vector<Overlay> list;
    for (const QuestionPicture& q : f.questions) list.push_back(questionBox(q));
    for (const std::string& a : f.alerts) list.push_back(alertBox(a));
    for (const DialogPicture& d : f.dialogs) list.push_back(dialogBox(d));
    return list;
}

// The width of the column for the dialogs and questions of the step, 0 when there are none.
double overlayColumn(const Frame& f) {
    double wide = 0;
    for (const Overlay& o : overlayList(f)) wide = std::max(wide, o.w);
    // The heading may be wider than a small box: its 35 characters take 273 pixels, against 220
    // for the narrowest dialog. With a question of 380 the column becomes 412 and the picture 1612
    // wide.
    return wide > 0 ? std::max(wide, textWidth("Shown to the user during this step:", 13)) + 32 : 0;
}

// The dialogs and questions of the step, in a column of their own right of the panels, so that they cover
// nothing of the artboard; one below the other in the order the user met them.
void overlays(Svg& s, const Frame& f) {
    std::vector<Overlay> list = overlayList(f);
    if (list.empty()) return;
    // The column starts where the base layout ends. Taking off the 32 added by overlayColumn gives
    // the usable width, in which each box is centred.
    double x = kWidth, wide = overlayColumn(f) - 32;
    s.o << "<g id=\"met-during-step\">\n";
    s.text(x, kBoardY + 14, "Shown to the user during this step:", 13, "font-weight=\"bold\"");
    double y = kBoardY + 28;
    for (const Overlay& o : list) {
        o.draw(s, x + (wide - o.w) / 2, y);
        y += o.h + 14;
    }
    s.o << "</g>\n";
}

void legend(Svg& s) {
    double y = kBoardY + kBoardH + 22, x = kBoardX + 4;
    s.o << "<g id=\"legend\">\n";
    s.rect(x, y - 11, 22, 14, std::string("fill=\"none\" stroke=\"") + kSelect + "\" stroke-width=\"2\" stroke-dasharray=\"5 3\"");
    s.text(x + 30, y, "selected", 12, "", "#3b4856");
    x += 110;
    s.rect(x, y - 13, 16, 18, "rx=\"3\" fill=\"#fff8e1\" stroke=\"#5c4400\"");
    s.padlock(x + 3, y - 5, 1, true, "#5c4400");
    s.text(x + 24, y, "locked object", 12, "", "#3b4856");
    x += 130;
    s.rect(x, y - 11, 22, 14, "fill=\"url(#hatch)\" stroke=\"#8a96a3\"");
    s.text(x + 30, y, "on a locked layer", 12, "", "#3b4856");
    x += 160;
    s.o << "<circle cx=\"" << num(x + 8) << "\" cy=\"" << num(y - 4) << "\" r=\"7\" fill=\"none\" stroke=\"" << kAccent
        << "\" stroke-width=\"2\"/>\n";
    s.text(x + 22, y, "click (the cursor's hot spot)", 12, "", "#3b4856");
    // Second row: the group outline and the Arrange Tool's pick.
    y += 20;
    x = kBoardX + 4;
    s.rect(x, y - 11, 22, 14, std::string("rx=\"3\" fill=\"none\" stroke=\"") + kGroup +
                                  "\" stroke-width=\"1.2\" stroke-dasharray=\"8 3 2 3\"");
    s.text(x + 30, y, "group", 12, "", "#3b4856");
    x += 110;
    s.rect(x, y - 11, 22, 14, std::string("rx=\"3\" fill=\"none\" stroke=\"") + kPick + "\" stroke-width=\"2.5\"");
    s.text(x + 30, y, "picked by the Arrange Tool (the next click re-stacks it)", 12, "", "#3b4856");
    s.o << "</g>\n";
}

// The footer's lines: what was set up before the step, then what happened (the first line in bold).
struct FooterLine {
    std::string text;
    int kind;  // 0 set-up, 1 the action, 2 what followed
};

// Wraps at the base width even when the picture is wider, so the number of lines does not depend
// on the overlay column. frameHeight counts these lines and footer draws them; both must use this
// function or the text would outgrow the picture.
std::vector<FooterLine> footerLines(const Frame& f) {
    std::vector<FooterLine> out;
    for (const std::string& b : f.before)
        for (const std::string& l : wrap("Before this step: " + b, kWidth - 60, 14)) out.push_back({l, 0});
    for (size_t i = 0; i < f.words.size(); ++i)
        for (const std::string& l : wrap(f.words[i], kWidth - 76, 14)) out.push_back({l, i == 0 ? 1 : 2});
    return out;
}

double frameHeight(const Frame& f) {
    // The text needs 636 + 20 per line, so seven lines (776) still fit the minimum of 780 and the
    // eighth raises the height to 796.
    return std::max<double>(kMinHeight, kFooterY + 10 + footerLines(f).size() * 20.0 + 8);
}

void footer(Svg& s, const Frame& f, double width, double height) {
    s.rect(0, kFooterY - 14, width, height - kFooterY + 14, "fill=\"#ffffff\"");
    s.rect(0, kFooterY - 14, width, 1, "fill=\"#c8d0d8\"");
    double y = kFooterY + 10;
    s.o << "<g id=\"words\">\n";
    for (const FooterLine& l : footerLines(f)) {
        if (l.kind == 0) s.text(24, y, l.text, 14, "font-style=\"italic\"", "#a63c06");
        else if (l.kind == 1) s.text(24, y, l.text, 14, "font-weight=\"bold\"");
        else s.text(40, y, l.text, 14);
        y += 20;
    }
    s.o << "</g>\n";
}

}  // namespace

// Settles all sizes first, then writes the elements from back to front. The result depends on the
// frame alone, and nothing is written to disk here.
std::string drawFrame(const Frame& f) {
    Svg s;
    double w = kWidth + overlayColumn(f);
    std::string width = num(w);
    double columnBottom = kBoardY + 28;
    for (const Overlay& o : overlayList(f)) columnBottom += o.h + 14;
    // The picture must hold both the footer's text and the overlay column, so the taller of the
    // two decides, with 20 pixels of margin under the column.
    double h = std::max(frameHeight(f), columnBottom + 20);
    // The footer runs under the column too, unless the column reaches down into it.
    double footerWidth = columnBottom <= kFooterY - 20 ? w : kWidth;
    std::string height = num(h);
    s.o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"" << kFont << "\">\n"
        << "<title>" << escapeXml(f.title.empty() ? std::string("Pellistra demo step") : f.title) << "</title>\n"
        << "<defs>\n"
        << "<pattern id=\"hatch\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
           "<rect width=\"8\" height=\"8\" fill=\"#ffffff\" opacity=\"0.35\"/>"
           "<rect width=\"3\" height=\"8\" fill=\"#55606b\" opacity=\"0.45\"/></pattern>\n"
        << "<pattern id=\"hatch-panel\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
           "<rect width=\"8\" height=\"8\" fill=\"#eef1f4\"/><rect width=\"2\" height=\"8\" fill=\"#c4ccd4\"/></pattern>\n"
        << "</defs>\n";
    s.rect(0, 0, w, h, "fill=\"#eceff1\"");
    header(s, f, w);
    // Comes before the overlays, since its white background would cover a column that reaches down
    // this far.
    footer(s, f, footerWidth, h);
    View v = viewOf(f);
    board(s, f, v);
    menuOverlay(s, f);
    overlays(s, f);
    // Drawn after the menu, so that the cursor stays visible where the two meet.
    pointer(s, f, v);
    legend(s);
    double y = kBoardY;
    toolbox(s, f, y);
    layersPanel(s, f, y);
    cursorPanel(s, f, y);
    keyPanel(s, f);
    s.o << "</svg>\n";
    return s.o.str();
}

namespace {

// The artboard's SVG: the white page, then `underlay` (markup in the document's coordinates) or, without one, the
// document's shapes, then the selection outlines and lock badges.
std::string artboard(const Document& d, double x1, double y1, double x2, double y2, const std::string* underlay) {
    Svg s;
    View v;  // the document's own coordinates: one unit a pixel at scale 1
    std::string w = num(x2 - x1), h = num(y2 - y1);
    s.o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << num(x1) << " " << num(y1) << " " << w << " " << h
        << "\" width=\"" << w << "\" height=\"" << h << "\" font-family=\"" << kFont << "\">\n"
        << "<defs><pattern id=\"hatch\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#ffffff\" opacity=\"0.35\"/>"
           "<rect width=\"3\" height=\"8\" fill=\"#55606b\" opacity=\"0.45\"/></pattern></defs>\n";
    s.rect(x1, y1, x2 - x1, y2 - y1, "fill=\"#ffffff\"");
    s.o << "<g id=\"artwork\">\n";
    if (underlay) {
        s.o << *underlay;
    } else {
        for (const Layer& l : d.layers()) {
            if (!l.visible) continue;
            s.o << "<g data-layer=\"" << escapeXml(l.name) << "\"" << (l.editable ? "" : " class=\"locked-layer\"") << ">\n";
            paintList(s, v, d, l.children, !l.editable, Ring());
            s.o << "</g>\n";
        }
    }
    s.o << "</g>\n<g id=\"marks\">\n";
    for (const Layer& l : d.layers()) marks(s, v, d, l.children, l.visible, std::string(), underlay != nullptr);
    s.o << "</g>\n</svg>\n";
    return s.o.str();
}

}  // namespace

std::string drawArtboard(const Document& d, double x1, double y1, double x2, double y2) {
    return artboard(d, x1, y1, x2, y2, nullptr);
}

std::string drawArtboardOver(const Document& d, double x1, double y1, double x2, double y2, const std::string& underlay) {
    return artboard(d, x1, y1, x2, y2, &underlay);
}

}  // namespace pictures
}  // namespace host

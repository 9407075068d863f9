// The story's pictures of a real drawing (StoryDrawing.h).
#include "pictures/StoryDrawing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pictures/DrawingRaster.h"
#ifdef PELLISTRA_WITH_SVG
#include "svg/Svg.h"
#endif

namespace host {
namespace pictures {

#ifdef PELLISTRA_WITH_SVG

struct StoryDrawing {
    std::shared_ptr<svg::Drawing> drawing;
};

std::shared_ptr<StoryDrawing> storyDrawing(const scenario::Line& l) {
    if (l.words.size() < 2) return nullptr;
    // Resolved as the `drawing` line does: relative to the scenario's folder, or absolute.
    std::string path = l.words[1];
    size_t slash = l.file.rfind('/');
    if (path[0] != '/' && slash != std::string::npos) path = l.file.substr(0, slash + 1) + path;
    svg::Error e;
    std::shared_ptr<svg::Drawing> d = svg::Drawing::open(path, &e);
    if (!d) return nullptr;
    auto s = std::make_shared<StoryDrawing>();
    s->drawing = d;
    return s;
}

bool drawingBackdrop(const StoryDrawing& d, const Document& doc, const std::string& dir, const std::string& png,
                     Frame& f, std::string* error) {
    std::string text;
    if (!d.drawing->write(doc, &text, error)) return false;
    svg::ViewBox vb = d.drawing->viewBox();
    double x = vb.x, y = vb.y, w = vb.width, h = vb.height;
    if (!vb.given || !(w > 0) || !(h > 0)) {
        // No viewBox: the user units are pixels from the origin; show what the leaves cover.
        x = y = 0, w = h = 0;
        for (const Art& a : doc.arts())
            if (a.shape != Shape::Group) w = std::max(w, a.x2), h = std::max(h, a.y2);
        if (!(w > 0) || !(h > 0)) {
            *error = "the drawing has no viewBox and nothing painted";
            return false;
        }
    }
    // Twice the artboard's size at most, so that the picture stays sharp when scaled into it.
    double side = 1600, scale = side / std::max(w, h);
    int pw = std::max(1, static_cast<int>(std::lround(w * scale))), ph = std::max(1, static_cast<int>(std::lround(h * scale)));
    if (!renderDrawing(text, d.drawing->file(), x, y, w, h, pw, ph, (std::filesystem::path(dir) / png).string(), error))
        return false;
    f.backdrop = png;
    f.viewX1 = x, f.viewY1 = y, f.viewX2 = x + w, f.viewY2 = y + h;
    return true;
}

#else

struct StoryDrawing {};

std::shared_ptr<StoryDrawing> storyDrawing(const scenario::Line&) { return nullptr; }

bool drawingBackdrop(const StoryDrawing&, const Document&, const std::string&, const std::string&, Frame&,
                     std::string* error) {
    *error = "this build of the host reads no SVG drawings";
    return false;
}

#endif

}  // namespace pictures
}  // namespace host

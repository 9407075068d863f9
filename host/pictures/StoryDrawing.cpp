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
    bool hasViewBox = vb.given && vb.width > 0 && vb.height > 0;
    // Twice the artboard's size at most, so that the picture stays sharp when scaled into it.
    double scale = hasViewBox ? 1600 / std::max(vb.width, vb.height) : 1;
    int pw = hasViewBox ? std::max(1, static_cast<int>(std::lround(vb.width * scale))) : 0;
    int ph = hasViewBox ? std::max(1, static_cast<int>(std::lround(vb.height * scale))) : 0;
    // The drawing as it is after the step, beside its picture.
    std::string svgName = png.substr(0, png.size() - 4) + ".svg";
    Rendered r;
    if (!renderDrawing(text, hasViewBox, pw, ph, (std::filesystem::path(dir) / svgName).string(),
                       (std::filesystem::path(dir) / png).string(), &r, error))
        return false;
    f.backdrop = png;
    if (hasViewBox) f.viewX1 = vb.x, f.viewY1 = vb.y, f.viewX2 = vb.x + vb.width, f.viewY2 = vb.y + vb.height;
    else f.viewX1 = 0, f.viewY1 = 0, f.viewX2 = r.width, f.viewY2 = r.height;  // a user unit a pixel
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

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
    // What the drawing's leaves cover (a drawing often fills a small part of its page): the view, with a margin.
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    bool any = false;
    for (const Art& a : doc.arts()) {
        if (a.shape == Shape::Group || !(a.x2 > a.x1) || !(a.y2 > a.y1)) continue;
        if (!any) cx1 = a.x1, cy1 = a.y1, cx2 = a.x2, cy2 = a.y2;
        cx1 = std::min(cx1, a.x1), cy1 = std::min(cy1, a.y1), cx2 = std::max(cx2, a.x2), cy2 = std::max(cy2, a.y2);
        any = true;
    }
    if (hasViewBox) {
        cx1 = any ? std::max(cx1, vb.x) : vb.x, cy1 = any ? std::max(cy1, vb.y) : vb.y;
        cx2 = any ? std::min(cx2, vb.x + vb.width) : vb.x + vb.width;
        cy2 = any ? std::min(cy2, vb.y + vb.height) : vb.y + vb.height;
        if (!(cx2 > cx1) || !(cy2 > cy1)) cx1 = vb.x, cy1 = vb.y, cx2 = vb.x + vb.width, cy2 = vb.y + vb.height;
    }
    // The picture: the part shown about 1,600 pixels on its longer side, the whole page at that scale (at most
    // 6,000 pixels a side).
    double scale = 1;
    int pw = 0, ph = 0;
    if (hasViewBox) {
        scale = 1600 / std::max(cx2 - cx1, cy2 - cy1);
        scale = std::min(scale, 6000 / std::max(vb.width, vb.height));
        pw = std::max(1, static_cast<int>(std::lround(vb.width * scale)));
        ph = std::max(1, static_cast<int>(std::lround(vb.height * scale)));
    }
    // The drawing as it is after the step, beside its picture.
    std::string svgName = png.substr(0, png.size() - 4) + ".svg";
    Rendered r;
    if (!renderDrawing(text, hasViewBox, pw, ph, (std::filesystem::path(dir) / svgName).string(),
                       (std::filesystem::path(dir) / png).string(), &r, error))
        return false;
    f.backdrop = png;
    if (hasViewBox) {
        f.backdropX1 = vb.x, f.backdropY1 = vb.y, f.backdropX2 = vb.x + vb.width, f.backdropY2 = vb.y + vb.height;
    } else {
        f.backdropX1 = 0, f.backdropY1 = 0, f.backdropX2 = r.width, f.backdropY2 = r.height;  // a user unit a pixel
        if (!any) cx1 = 0, cy1 = 0, cx2 = r.width, cy2 = r.height;
    }
    double mx = (cx2 - cx1) * 0.06, my = (cy2 - cy1) * 0.06;
    f.viewX1 = cx1 - mx, f.viewY1 = cy1 - my, f.viewX2 = cx2 + mx, f.viewY2 = cy2 + my;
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

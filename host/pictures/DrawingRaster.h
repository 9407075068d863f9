// The demo's pictures of a real drawing: the drawing itself, as librsvg renders it with Cairo, under the
// overlays (selection, lock badges, the cursor) that the frame draws on top (Svg.cpp).
#pragma once

#include <string>

namespace host {
namespace pictures {

// Renders SVG text with librsvg: the region x, y, w, h of the drawing's user units (its viewBox) onto a picture
// of `pixelsW` x `pixelsH`, written as PNG to `pngFile`. `baseFile` is where relative references in the drawing
// are looked up. False with *error when librsvg cannot read the text or the file cannot be written (and in a
// build without librsvg).
bool renderDrawing(const std::string& svgText, const std::string& baseFile, double x, double y, double w, double h,
                   int pixelsW, int pixelsH, const std::string& pngFile, std::string* error);

}  // namespace pictures
}  // namespace host

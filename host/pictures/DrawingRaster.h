// The demo's pictures of a real drawing: the drawing itself, as librsvg renders it (rsvg-convert, librsvg's own
// command, run as a separate process: the host process holds Unicorn, whose copies of GLib's functions stand in
// for GLib's own and break librsvg when it is loaded there), under the overlays the frame draws on top (Svg.cpp).
#pragma once

#include <string>

namespace host {
namespace pictures {

struct Rendered {
    int width = 0, height = 0;  // of the picture, in pixels
};

// Writes `svgText` to `svgFile` and has librsvg render it to `pngFile`: a drawing with a viewBox fitted to
// `pixelsW` x `pixelsH` (the viewBox's proportions), one without at its own size (a user unit a pixel). False with
// *error when rsvg-convert is missing or fails, or a file cannot be written.
bool renderDrawing(const std::string& svgText, bool hasViewBox, int pixelsW, int pixelsH, const std::string& svgFile,
                   const std::string& pngFile, Rendered* out, std::string* error);

}  // namespace pictures
}  // namespace host

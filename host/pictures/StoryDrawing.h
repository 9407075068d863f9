// The story's pictures of a real drawing (a scenario with a `drawing` line): after each step the document is
// written back as SVG with its order and locks as they are now (NN-drawing.svg beside the pictures), librsvg
// renders it (DrawingRaster.h: rsvg-convert), and the frame shows that picture under the overlays, over the
// drawing's viewBox.
#pragma once

#include <memory>
#include <string>

#include "model/Document.h"
#include "pictures/Frame.h"
#include "scenario/Scenario.h"

namespace host {
namespace pictures {

struct StoryDrawing;

// The drawing a `drawing` line names, read again for the pictures (the runner reads its own); null when it
// cannot be read or the host is built without SVG drawings.
std::shared_ptr<StoryDrawing> storyDrawing(const scenario::Line& l);

// The drawing with `doc`'s order and locks, rendered into `dir`/`png`; the frame then shows it over the
// drawing's viewBox. False with *error when it cannot (the frame is left to draw the shapes itself).
bool drawingBackdrop(const StoryDrawing& d, const Document& doc, const std::string& dir, const std::string& png,
                     Frame& f, std::string* error);

}  // namespace pictures
}  // namespace host

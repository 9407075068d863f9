// The SVG drawing a scenario's `drawing` line read, for other parts of the host (the pictures of a real drawing:
// Drawing::write(session.doc(), ...) gives the drawing as it is now, to be rendered as SVG). Linux only.
#pragma once

#include <memory>

#include "core/Host.h"
#include "svg/Svg.h"

namespace host {
namespace scenario {

// Null when the document did not come from a `drawing` line.
std::shared_ptr<const svg::Drawing> drawingOf(Host& host);

}  // namespace scenario
}  // namespace host

// Path data (the `d` of a path, the `points` of a polyline or polygon) read straight from the attribute's bytes
// into a flat list of absolute commands: no string per number, no allocation per segment. The geometry the hit
// test needs is made from it only when asked (feed), and the bounds the index needs without it (bounds).
#pragma once

#include <2geom/path-sink.h>
#include <2geom/rect.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {
namespace svg {

struct PathData {
    // Every command in absolute coordinates, relative and shorthand ones resolved: M and L take x y; Q x1 y1 x y;
    // C x1 y1 x2 y2 x y; A rx ry angle (radians) large sweep x y; Z nothing.
    enum Op : uint8_t { Move, Line, Quad, Cubic, Arc, Close };
    std::vector<uint8_t> ops;
    std::vector<double> nums;
    bool hasArcs = false;

    bool empty() const { return ops.empty(); }
    void clear() {
        ops.clear();
        nums.clear();
        hasArcs = false;
    }
};

// Reads SVG path data: true when all of it is read. Otherwise false with *errorAt the offset of the first byte
// that cannot be read, and *out holding every whole command before it (what renderers draw). Numbers are read as
// strtod reads them (out of range: infinite, or zero), so a caller checks the coordinates it accepts.
bool readPathData(const char* s, size_t n, PathData* out, size_t* errorAt);

// The numbers of a polyline's or polygon's points: numbers (from_chars' syntax, a leading + allowed) apart by any
// blanks and commas. False with *errorAt at the first byte that is neither. The numbers are unchecked.
bool readNumberList(const char* s, size_t n, std::vector<double>* out, size_t* errorAt);

// A polyline through the points x0 y0 x1 y1 ... (an even count, at least two points); closed for a polygon.
PathData polylineData(std::vector<double> xy, bool close);

// The commands into a lib2geom sink (a PathBuilder makes the paths exactly as lib2geom's own parser makes them
// from the same text), then flush.
void feed(const PathData& d, Geom::PathSink& sink);

// The exact bounds of the paths feed makes, of data without arcs: of every subpath with at least one segment, the
// end points and the extrema of its curves. Empty when no subpath has a segment.
Geom::OptRect exactBounds(const PathData& d);

}  // namespace svg
}  // namespace host

// `track|down|up TOOL on ID`: a point where a click picks the object ID, found by the host in the document.
#pragma once

#include <string>

#include "model/Document.h"

namespace host {
namespace scenario {

// A point (in the host's 32-bit coordinates) where a click picks `art`: for a leaf, the hit leaf is the object
// itself; for a group, the hit leaf is one of its members at any depth (the click then picks the group's
// outermost group in its layer, which is the group itself when it is a layer's top-level object). The points
// tried are the centres of a finer and finer grid over the object's bounding box (1, 4 x 4, ... 128 x 128
// cells); of the first grid that has any, the one nearest the box's centre. False when none picks it: it is
// covered by objects in front, hidden, or paints nothing.
bool clickPoint(const Document& doc, int art, float* x, float* y);

}  // namespace scenario
}  // namespace host

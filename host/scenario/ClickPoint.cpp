/*
 * Finds a point that hits a given object by trying points and asking the document's own hit test,
 * rather than by working out which areas are covered. The box of the object's leaves bounds the
 * search, and ever finer grids are laid over it until one has a hit.
 */
#include "scenario/ClickPoint.h"

#include <cmath>
#include <limits>

namespace host {
namespace scenario {

namespace {
// The bounding box of what the object paints: a leaf's own, a group's over its members' leaves.
bool paintedBox(const Document& doc, int art, double* x1, double* y1, double* x2, double* y2) {
    bool any = false;
    std::vector<int> stack{art};
    while (!stack.empty()) {
        const Art& a = doc.art(stack.back());
        stack.pop_back();
        if (a.shape == Shape::Group) {
            stack.insert(stack.end(), a.children.begin(), a.children.end());
            continue;
        }
        if (a.shape == Shape::Outline && !a.outline) continue;
        // The first leaf sets the box outright, because the caller's variables hold no values yet.
        if (!any) *x1 = a.x1, *y1 = a.y1, *x2 = a.x2, *y2 = a.y2;
        else *x1 = std::min(*x1, a.x1), *y1 = std::min(*y1, a.y1), *x2 = std::max(*x2, a.x2), *y2 = std::max(*y2, a.y2);
        any = true;
    }
    return any;
}
}  // namespace

bool clickPoint(const Document& doc, int art, float* x, float* y) {
    double x1, y1, x2, y2;
    if (!paintedBox(doc, art, &x1, &y1, &x2, &y2)) return false;
    bool group = doc.art(art).shape == Shape::Group;
    double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    for (int n = 1; n <= 128; n = n == 1 ? 4 : n * 2) {
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Rounded to float before the hit test, so the point tested is exactly the one
                // returned.
                float px = static_cast<float>(x1 + (x2 - x1) * (i + 0.5) / n);
                float py = static_cast<float>(y1 + (y2 - y1) * (j + 0.5) / n);
                int hit = doc.hitTest(px, py);
                if (hit < 0 || (hit != art && !(group && doc.isInside(hit, art)))) continue;
                double d = std::hypot(px - cx, py - cy);
                // The strict comparison keeps the first of equally near points: for a fully
                // hittable 0..100 square at n = 4, that would be (37.5, 37.5).
                if (d < best) best = d, *x = px, *y = py;
            }
        if (best < std::numeric_limits<double>::infinity()) return true;
    }
    return false;
}

}  // namespace scenario
}  // namespace host

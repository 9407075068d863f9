#include "model/Document.h"

#include <algorithm>

namespace host {

int Document::addLayer(const std::string& name) {
    Layer l;
    l.name = name;
    layers_.push_back(l);
    return static_cast<int>(layers_.size()) - 1;
}

int Document::addGroup(int layer, int parent, const std::string& name) {
    return addShape(layer, parent, name, Shape::Group, 0, 0, 0, 0);
}

int Document::addShape(int layer, int parent, const std::string& name, Shape shape, double x1, double y1, double x2,
                       double y2) {
    Art a;
    a.name = name;
    a.shape = shape;
    a.x1 = std::min(x1, x2);
    a.x2 = std::max(x1, x2);
    a.y1 = std::min(y1, y2);
    a.y2 = std::max(y1, y2);
    a.layer = layer;
    a.parent = parent;
    int id = static_cast<int>(arts_.size());
    arts_.push_back(a);
    if (parent >= 0)
        arts_[parent].children.push_back(id);
    else
        layers_[layer].children.push_back(id);
    return id;
}

int Document::findArt(const std::string& name) const {
    for (size_t i = 0; i < arts_.size(); ++i)
        if (arts_[i].name == name) return static_cast<int>(i);
    return -1;
}

int Document::findLayer(const std::string& name) const {
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].name == name) return static_cast<int>(i);
    return -1;
}

int Document::firstLayer() const { return layers_.empty() ? -1 : static_cast<int>(layers_.size()) - 1; }

int Document::nextLayer(int layer) const { return layer - 1; }

int Document::firstChild(int art) const {
    const auto& c = arts_[art].children;
    return c.empty() ? -1 : c.back();
}

std::vector<int>& Document::siblings(int art) {
    const Art& a = arts_[art];
    return a.parent >= 0 ? arts_[a.parent].children : layers_[a.layer].children;
}

const std::vector<int>& Document::siblings(int art) const {
    const Art& a = arts_[art];
    return a.parent >= 0 ? arts_[a.parent].children : layers_[a.layer].children;
}

int Document::nextSibling(int art) const {
    const auto& s = siblings(art);
    auto it = std::find(s.begin(), s.end(), art);
    if (it == s.begin() || it == s.end()) return -1;
    return *(it - 1);
}

bool Document::isInside(int art, int ancestor) const {
    for (int p = arts_[art].parent; p >= 0; p = arts_[p].parent)
        if (p == ancestor) return true;
    return false;
}

static void setLayerOf(std::vector<Art>& arts, int art, int layer) {
    arts[art].layer = layer;
    for (int c : arts[art].children) setLayerOf(arts, c, layer);
}

std::string Document::reorder(int art, int placement, int ref) {
    if (placement != kPlacementAbove && placement != kPlacementBelow)
        return "unknown placement code " + std::to_string(placement);
    if (art == ref) return "an object cannot be placed relative to itself";
    if (isInside(ref, art)) return "an object cannot be placed relative to one of its own members";
    auto& from = siblings(art);
    from.erase(std::find(from.begin(), from.end(), art));
    auto& to = siblings(ref);
    auto at = std::find(to.begin(), to.end(), ref);
    if (placement == kPlacementAbove) ++at;  // lists run back to front: above is after
    to.insert(at, art);
    arts_[art].parent = arts_[ref].parent;
    setLayerOf(arts_, art, arts_[ref].layer);
    return std::string();
}

bool Document::contains(const Art& a, double h, double v) const {
    if (a.shape == Shape::Rect) return h >= a.x1 && h <= a.x2 && v >= a.y1 && v <= a.y2;
    if (a.shape == Shape::Ellipse) {
        double rx = (a.x2 - a.x1) / 2, ry = (a.y2 - a.y1) / 2;
        if (rx <= 0 || ry <= 0) return false;
        double dx = (h - (a.x1 + rx)) / rx, dy = (v - (a.y1 + ry)) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
    return false;
}

int Document::hitIn(const std::vector<int>& children, double h, double v) const {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Art& a = arts_[*it];
        if (a.attrs & kAttrHidden) continue;
        if (a.shape == Shape::Group) {
            int hit = hitIn(a.children, h, v);
            if (hit >= 0) return hit;
        } else if (contains(a, h, v)) {
            return *it;
        }
    }
    return -1;
}

int Document::hitTest(double h, double v, int within) const {
    if (within >= 0) {
        const Art& a = arts_[within];
        if (!layers_[a.layer].visible) return -1;
        for (int p = within; p >= 0; p = arts_[p].parent)
            if (arts_[p].attrs & kAttrHidden) return -1;
        if (a.shape == Shape::Group) return hitIn(a.children, h, v);
        return contains(a, h, v) ? within : -1;
    }
    for (int l = firstLayer(); l >= 0; l = nextLayer(l)) {
        if (!layers_[l].visible) continue;
        int hit = hitIn(layers_[l].children, h, v);
        if (hit >= 0) return hit;
    }
    return -1;
}

int Document::outermostGroup(int art) const {
    int top = art;
    while (arts_[top].parent >= 0) top = arts_[top].parent;
    return top;
}

void Document::deselectLayer(int layer) {
    for (Art& a : arts_)
        if (a.layer == layer) a.attrs &= ~static_cast<uint32_t>(kAttrSelected);
}

void Document::renderList(const std::vector<int>& list, bool withFlags, std::string& out) const {
    for (int id : list) {
        const Art& a = arts_[id];
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += a.name;
        if (withFlags && (a.attrs & kAttrAll)) {
            out += '[';
            const char* sep = "";
            if (a.attrs & kAttrSelected) out += sep, out += "selected", sep = ",";
            if (a.attrs & kAttrLocked) out += sep, out += "locked", sep = ",";
            if (a.attrs & kAttrHidden) out += sep, out += "hidden", sep = ",";
            out += ']';
        }
        if (a.shape == Shape::Group) {
            out += " {";
            renderList(a.children, withFlags, out);
            out += " }";
        }
    }
}

std::string Document::order(int layer, bool withFlags) const {
    std::string out;
    renderList(layers_[layer].children, withFlags, out);
    return out;
}

}  // namespace host

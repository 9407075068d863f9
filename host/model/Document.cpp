/*
 * Keeps layers and objects in flat vectors and their stacking in sibling lists of ids that run
 * back to front. pos_ mirrors each object's index in its list, so a change to a list has to be
 * followed by renumbering; the walks, nextSibling and inFront go by pos_ and parent and would go
 * astray otherwise. Hit tests on the whole document ask a bounding box index for candidates, then
 * compare their stacking. The index is built on demand and dropped when an object is added. It
 * knows nothing of order or flags, so reorder and arrange leave it in place.
 */
#include "model/Document.h"

#include <algorithm>
#include <cmath>

namespace host {

// A packed R-tree of the leaves' bounding boxes (sort-tile-recursive bulk load): entries sorted into tiles of
// kFan, nodes over runs of kFan entries, then nodes over runs of kFan nodes, up to one root. Built once, read only.
struct Document::BoxIndex {
    // The most children a node has; the last node of a level may have fewer, so query goes by
    // count.
    static constexpr size_t kFan = 16;
    struct Box {
        // The bounds are inclusive in query, as they are in contains for a rectangle.
        double x1, y1, x2, y2;
        int ref;  // entries: the art; nodes: the first child (entry or node of the level below)
        int count;
    };
    std::vector<Box> entries;
    std::vector<std::vector<Box>> levels;  // levels[0] over entries, the last holds the root

    // Sorts `items` into tiles: slices by x centre, each slice sorted by y centre.
    static void tile(std::vector<Box>& items) {
        // Twice the centre, which sorts the same as the centre itself.
        auto cx = [](const Box& b) { return b.x1 + b.x2; };
        auto cy = [](const Box& b) { return b.y1 + b.y2; };
        std::sort(items.begin(), items.end(), [&](const Box& a, const Box& b) { return cx(a) < cx(b); });
        // Both divisions round up: 100 items make 7 pages, 3 slices and 48 items per slice, so the
        // slices hold 48, 48 and 4. perSlice is a multiple of kFan, so no run formed by group
        // crosses from one slice into the next.
        size_t pages = (items.size() + kFan - 1) / kFan;
        size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(pages))));
        size_t perSlice = slices * kFan;
        for (size_t i = 0; i < items.size(); i += perSlice) {
            auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + perSlice));
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(i), end,
                      [&](const Box& a, const Box& b) { return cy(a) < cy(b); });
        }
    }
    // Makes the level above items: each run of up to kFan neighbours becomes a node with the union
    // of their boxes. 100 items give six nodes of 16 and one of 4. Children are found by position,
    // so items must keep its order from then on.
    static std::vector<Box> group(const std::vector<Box>& items) {
        std::vector<Box> out;
        for (size_t i = 0; i < items.size(); i += kFan) {
            size_t n = std::min(kFan, items.size() - i);
            Box b{items[i].x1, items[i].y1, items[i].x2, items[i].y2, static_cast<int>(i), static_cast<int>(n)};
            for (size_t k = i + 1; k < i + n; ++k) {
                b.x1 = std::min(b.x1, items[k].x1), b.y1 = std::min(b.y1, items[k].y1);
                b.x2 = std::max(b.x2, items[k].x2), b.y2 = std::max(b.y2, items[k].y2);
            }
            out.push_back(b);
        }
        return out;
    }
    // Adds levels until one has a single node, the root: 100 entries give 7 nodes in levels[0] and
    // the root in levels[1]. With no entries levels stays empty, which query checks first.
    explicit BoxIndex(std::vector<Box> all) : entries(std::move(all)) {
        if (entries.empty()) return;
        tile(entries);
        levels.push_back(group(entries));
        while (levels.back().size() > 1) {
            std::vector<Box> below = levels.back();
            // Tiling the level below reorders it: keep each node's own children with it.
            tile(below);
            // The sorted order has to be stored, since the nodes made in the next line refer to
            // positions in it. Nodes carry their own ref and count along, and the level those
            // point into is not touched.
            levels.back() = below;
            levels.push_back(group(below));
        }
    }
    // Calls f(art) for every entry whose box holds the point.
    template <class F>
    void query(double x, double y, F f) const {
        if (levels.empty()) return;
        auto holds = [x, y](const Box& b) { return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2; };
        std::vector<std::pair<int, int>> stack;  // (level, node); level -1: an entry
        stack.push_back({static_cast<int>(levels.size()) - 1, 0});
        while (!stack.empty()) {
            auto [lv, i] = stack.back();
            stack.pop_back();
            const Box& b = levels[static_cast<size_t>(lv)][static_cast<size_t>(i)];
            // A node's box covers what lies below it, so a miss here drops the whole subtree.
            if (!holds(b)) continue;
            for (int k = b.ref; k < b.ref + b.count; ++k) {
                // The calls to f come in the order of the tiles, not of the stacking, so the
                // caller has to choose among the hits.
                if (lv == 0) {
                    if (holds(entries[static_cast<size_t>(k)])) f(entries[static_cast<size_t>(k)].ref);
                } else {
                    stack.push_back({lv - 1, k});
                }
            }
        }
    }
};

// The returned id is the index in layers_; a new layer is in front of the earlier ones.
int Document::addLayer(const std::string& name) {
    Layer l;
    l.name = name;
    layers_.push_back(l);
    return static_cast<int>(layers_.size()) - 1;
}

int Document::addGroup(int layer, int parent, const std::string& name) {
    // The zero box of a group is not used for hits: contains is false for a group and the index
    // leaves groups out.
    return addShape(layer, parent, name, Shape::Group, 0, 0, 0, 0);
}

int Document::addShape(int layer, int parent, const std::string& name, Shape shape, double x1, double y1, double x2,
                       double y2) {
    Art a;
    a.name = name;
    a.shape = shape;
    // Accepts the corners in either order; contains and the index rely on x1 <= x2 and y1 <= y2.
    a.x1 = std::min(x1, x2);
    a.x2 = std::max(x1, x2);
    a.y1 = std::min(y1, y2);
    a.y2 = std::max(y1, y2);
    a.layer = layer;
    a.parent = parent;
    int id = static_cast<int>(arts_.size());
    arts_.push_back(a);
    // The index holds the leaves that existed when it was built, so it is dropped here and built
    // again by the next hitTest that needs it.
    index_.reset();
    // Taken after arts_ has grown, because push_back may move the objects and leave an earlier
    // reference dangling. The new object goes to the end of the list, in front of its siblings.
    std::vector<int>& list = parent >= 0 ? arts_[parent].children : layers_[layer].children;
    pos_.push_back(static_cast<int>(list.size()));
    list.push_back(id);
    return id;
}

int Document::addOutline(int layer, int parent, const std::string& name, std::shared_ptr<const Outline> outline,
                         double x1, double y1, double x2, double y2) {
    // The box comes from the caller and is not computed from the outline. It should enclose it,
    // since contains refuses points outside the box before asking the outline.
    int id = addShape(layer, parent, name, Shape::Outline, x1, y1, x2, y2);
    arts_[id].outline = std::move(outline);
    return id;
}

int Document::findArt(const std::string& name) const {
    // With duplicate names the object added first wins.
    for (size_t i = 0; i < arts_.size(); ++i)
        if (arts_[i].name == name) return static_cast<int>(i);
    return -1;
}

int Document::findLayer(const std::string& ref) const {
    // A name counts only if exactly one layer has it. Otherwise ref is tried as an id, among
    // layers whose name is shared, which is the form layerRef gives: with two layers "Ink" of ids
    // a and b, "b" finds the second and "Ink" finds none.
    int named = -1, count = 0;
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].name == ref && count++ == 0) named = static_cast<int>(i);
    if (count == 1) return named;
    for (size_t i = 0; i < layers_.size(); ++i)
        if (!layers_[i].id.empty() && layers_[i].id == ref && layersNamed(layers_[i].name) > 1)
            return static_cast<int>(i);
    return -1;
}

int Document::layersNamed(const std::string& name) const {
    int count = 0;
    for (const Layer& l : layers_) count += l.name == name;
    return count;
}

std::string Document::layerRef(int layer) const {
    const Layer& l = layers_[layer];
    return layersNamed(l.name) > 1 && !l.id.empty() ? l.id : l.name;
}

// The front layer is the last one. nextLayer steps down to 0 and then gives -1, the value returned
// here for no layers, so a loop on l >= 0 covers both cases.
int Document::firstLayer() const { return layers_.empty() ? -1 : static_cast<int>(layers_.size()) - 1; }

int Document::nextLayer(int layer) const { return layer - 1; }

int Document::firstChild(int art) const {
    const auto& c = arts_[art].children;
    // The front member, at the end of the list; nextSibling goes on from there towards the back.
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
    int p = pos_[art];
    return p > 0 ? siblings(art)[static_cast<size_t>(p - 1)] : -1;
}

// Restores pos_[list[i]] == i from index from onwards; the places before it must be right already.
void Document::renumber(const std::vector<int>& list, size_t from) {
    for (size_t i = from; i < list.size(); ++i) pos_[list[i]] = static_cast<int>(i);
}

// Visits a group before its members, without recursion: the way back up is read from parent and
// pos_, so f may change flags or layer but not parent, children or places. topOwner tells where to
// stop: -1 for a layer's list, whose objects have parent -1, else the object that owns top.
template <class F>
void Document::forEachIn(const std::vector<int>& top, int topOwner, F f) {
    int owner = topOwner;
    const std::vector<int>* list = &top;
    size_t i = 0;
    for (;;) {
        if (i == list->size()) {  // this list is done: back to the one holding its owner
            if (owner == topOwner) return;
            i = static_cast<size_t>(pos_[owner]) + 1;
            owner = arts_[owner].parent;
            list = owner == topOwner ? &top : &arts_[owner].children;
            continue;
        }
        int id = (*list)[i];
        f(arts_[id]);
        if (!arts_[id].children.empty()) {
            owner = id;
            list = &arts_[id].children;
            i = 0;
            continue;
        }
        ++i;
    }
}

bool Document::isInside(int art, int ancestor) const {
    // Starts at the parent, so an object does not count as inside itself.
    for (int p = arts_[art].parent; p >= 0; p = arts_[p].parent)
        if (p == ancestor) return true;
    return false;
}

std::string Document::reorder(int art, int placement, int ref) {
    if (placement != kPlacementAbove && placement != kPlacementBelow)
        return "unknown placement code " + std::to_string(placement);
    if (art == ref) return "an object cannot be placed relative to itself";
    // A group placed beside its own member would become its own ancestor, and the loops that climb
    // by parent would not end.
    if (isInside(ref, art)) return "an object cannot be placed relative to one of its own members";
    auto& from = siblings(art);
    size_t was = static_cast<size_t>(pos_[art]);
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(was));
    renumber(from, was);  // only the objects that moved down by one
    auto& to = siblings(ref);
    // pos_[ref] is read after the removal, which may have shifted it: in [A, B, C], moving A above
    // C leaves [B, C] with C at 1, so A goes in at 2 and gives [B, C, A].
    size_t at = static_cast<size_t>(pos_[ref]) + (placement == kPlacementAbove ? 1 : 0);  // lists run back to front
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(at), art);
    renumber(to, at);  // the moved object and the objects in front of it
    // Changed only now, since siblings(art) needed the old parent and layer to find the list to
    // leave.
    arts_[art].parent = arts_[ref].parent;
    int layer = arts_[ref].layer;
    arts_[art].layer = layer;
    // Members keep their parent and place, but each object stores its layer, so the whole subtree
    // has to be updated.
    forEachIn(arts_[art].children, art, [layer](Art& a) { a.layer = layer; });
    return std::string();
}

bool Document::contains(const Art& a, double h, double v) const {
    if (a.shape == Shape::Rect) return h >= a.x1 && h <= a.x2 && v >= a.y1 && v <= a.y2;
    if (a.shape == Shape::Ellipse) {
        // A box from (0, 0) to (20, 10) has radii 10 and 5: the point (10, 10) gives 0 + 1, a hit
        // on the edge, and (20, 10) gives 1 + 1, a miss. Flat boxes are refused before the
        // division.
        double rx = (a.x2 - a.x1) / 2, ry = (a.y2 - a.y1) / 2;
        if (rx <= 0 || ry <= 0) return false;
        double dx = (h - (a.x1 + rx)) / rx, dy = (v - (a.y1 + ry)) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
    if (a.shape == Shape::Outline)
        return a.outline && h >= a.x1 && h <= a.x2 && v >= a.y1 && v <= a.y2 && a.outline->contains(h, v);
    return false;
}

// Returns the front leaf that holds the point, or -1. A hidden object is passed over with all its
// members; the locked flag is not looked at.
int Document::hitIn(const std::vector<int>& top, int topOwner, double h, double v) const {
    int owner = topOwner;
    const std::vector<int>* list = &top;
    int i = static_cast<int>(top.size()) - 1;  // front to back: from the end of the list
    for (;;) {
        if (i < 0) {  // nothing hit in this list: go on behind its owner
            if (owner == topOwner) return -1;
            i = pos_[owner] - 1;
            owner = arts_[owner].parent;
            list = owner == topOwner ? &top : &arts_[owner].children;
            continue;
        }
        int id = (*list)[static_cast<size_t>(i)];
        const Art& a = arts_[id];
        if (a.attrs & kAttrHidden) {
            --i;
        } else if (a.shape == Shape::Group) {
            owner = id;
            list = &a.children;
            // For an empty group this is -1, and the next turn goes on behind the group.
            i = static_cast<int>(a.children.size()) - 1;
        } else if (contains(a, h, v)) {
            return id;
        } else {
            --i;
        }
    }
}

int Document::hitTest(double h, double v, int within) const {
    if (within >= 0) {
        const Art& a = arts_[within];
        if (!layers_[a.layer].visible) return -1;
        // Starts at within itself, because hitIn checks the flags below it but not those of the
        // object or its ancestors.
        for (int p = within; p >= 0; p = arts_[p].parent)
            if (arts_[p].attrs & kAttrHidden) return -1;
        if (a.shape == Shape::Group) return hitIn(a.children, within, h, v);
        return contains(a, h, v) ? within : -1;
    }
    if (!index_) {
        std::vector<BoxIndex::Box> boxes;
        for (size_t i = 0; i < arts_.size(); ++i) {
            const Art& a = arts_[i];
            // Hidden leaves do go in: visibility is tested at query time, so changing a flag needs
            // no rebuild.
            if (a.shape == Shape::Group || (a.shape == Shape::Outline && !a.outline)) continue;
            boxes.push_back({a.x1, a.y1, a.x2, a.y2, static_cast<int>(i), 0});
        }
        index_ = std::make_shared<const BoxIndex>(std::move(boxes));
    }
    int best = -1;
    index_->query(h, v, [&](int id) {
        // Objects behind the best hit so far are dropped before their shape is tested.
        if (best >= 0 && !inFront(id, best)) return;
        if (visible(id) && contains(arts_[id], h, v)) best = id;
    });
    return best;
}

int Document::hitTestByWalk(double h, double v) const {
    // Layers and lists are walked front to back, so the first hit is the answer and no stacking
    // comparison is needed.
    for (int l = firstLayer(); l >= 0; l = nextLayer(l)) {
        if (!layers_[l].visible) continue;
        int hit = hitIn(layers_[l].children, -1, h, v);
        if (hit >= 0) return hit;
    }
    return -1;
}

bool Document::visible(int art) const {
    if (!layers_[arts_[art].layer].visible) return false;
    for (int p = art; p >= 0; p = arts_[p].parent)
        if (arts_[p].attrs & kAttrHidden) return false;
    return true;
}

// Compares two different objects, neither inside the other; if one held the other, the climb would
// end at the same object and give false.
bool Document::inFront(int a, int b) const {
    if (arts_[a].layer != arts_[b].layer) return arts_[a].layer > arts_[b].layer;
    // Up to the two ancestors (or the objects themselves) that share a sibling list; the later one is in front.
    auto depth = [this](int x) {
        int n = 0;
        for (int p = arts_[x].parent; p >= 0; p = arts_[p].parent) ++n;
        return n;
    };
    // The deeper one climbs first, then both together until their parents match, at -1 at the
    // latest. A member of a group at place 2 against a top-level object at place 1 becomes 2 > 1,
    // in front.
    int da = depth(a), db = depth(b);
    for (; da > db; --da) a = arts_[a].parent;
    for (; db > da; --db) b = arts_[b].parent;
    while (arts_[a].parent != arts_[b].parent) a = arts_[a].parent, b = arts_[b].parent;
    return pos_[a] > pos_[b];
}

int Document::outermostGroup(int art) const {
    // An object directly in its layer is returned itself, group or not.
    int top = art;
    while (arts_[top].parent >= 0) top = arts_[top].parent;
    return top;
}

// Only the layer's own objects are visited, not the whole document.
void Document::deselectLayer(int layer) {
    forEachIn(layers_[layer].children, -1, [](Art& a) { a.attrs &= ~static_cast<uint32_t>(kAttrSelected); });
}

void Document::arrangement(Arrangement& out) const {
    out.arts.resize(arts_.size());
    for (size_t i = 0; i < arts_.size(); ++i) {
        const Art& a = arts_[i];
        // Together with the layer flags this is the state arrange puts back; names, shapes and
        // boxes are not part of it.
        out.arts[i] = ArtPlace{a.attrs, a.layer, a.parent, pos_[i]};
    }
    out.layers.resize(layers_.size());
    for (size_t i = 0; i < layers_.size(); ++i) out.layers[i] = LayerFlags{layers_[i].editable, layers_[i].visible};
}

// Everything is checked against scratch lists first, so a refusal leaves the document unchanged.
bool Document::arrange(const Arrangement& a) {
    if (a.arts.size() != arts_.size() || a.layers.size() != layers_.size()) return false;
    const int nLayers = static_cast<int>(layers_.size()), nArts = static_cast<int>(arts_.size());
    // Sizes of every sibling list first (layers, then objects as owners), then each object at its place: a place
    // outside its list or taken twice refuses the whole arrangement.
    std::vector<int> size(layers_.size() + arts_.size(), 0);
    // Numbers the owners in one range: with 2 layers, layer 1 is owner 1 and object 3 is owner 5.
    auto owner = [&](const ArtPlace& p) { return p.parent >= 0 ? nLayers + p.parent : p.layer; };
    for (int i = 0; i < nArts; ++i) {
        const ArtPlace& p = a.arts[static_cast<size_t>(i)];
        if (p.layer < 0 || p.layer >= nLayers || p.parent < -1 || p.parent >= nArts || p.parent == i) return false;
        if (p.parent >= 0 && (arts_[static_cast<size_t>(p.parent)].shape != Shape::Group ||
                              a.arts[static_cast<size_t>(p.parent)].layer != p.layer))
            return false;
        ++size[static_cast<size_t>(owner(p))];
    }
    std::vector<std::vector<int>> lists(size.size());
    for (size_t k = 0; k < size.size(); ++k) lists[k].assign(static_cast<size_t>(size[k]), -1);
    for (int i = 0; i < nArts; ++i) {
        const ArtPlace& p = a.arts[static_cast<size_t>(i)];
        std::vector<int>& list = lists[static_cast<size_t>(owner(p))];
        // The list has as many slots as objects claiming it, so with no place out of range or
        // taken twice, none stays at -1.
        if (p.pos < 0 || static_cast<size_t>(p.pos) >= list.size() || list[static_cast<size_t>(p.pos)] >= 0)
            return false;
        list[static_cast<size_t>(p.pos)] = i;
    }
    for (int k = 0; k < nLayers; ++k) {
        layers_[static_cast<size_t>(k)].children.swap(lists[static_cast<size_t>(k)]);
        layers_[static_cast<size_t>(k)].editable = a.layers[static_cast<size_t>(k)].editable;
        layers_[static_cast<size_t>(k)].visible = a.layers[static_cast<size_t>(k)].visible;
    }
    for (int i = 0; i < nArts; ++i) {
        Art& art = arts_[static_cast<size_t>(i)];
        const ArtPlace& p = a.arts[static_cast<size_t>(i)];
        art.children.swap(lists[static_cast<size_t>(nLayers + i)]);
        art.attrs = p.attrs;
        art.layer = p.layer;
        art.parent = p.parent;
        pos_[static_cast<size_t>(i)] = p.pos;
    }
    return true;
}

void Document::renderList(const std::vector<int>& list, bool withFlags, std::string& out) const {
    for (int id : list) {
        const Art& a = arts_[id];
        // Puts one space between items, also after an opening brace: a group G with members A and
        // B reads "G { A B }".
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

// Lists the layer's objects back to front, with members in braces after their group.
std::string Document::order(int layer, bool withFlags) const {
    std::string out;
    renderList(layers_[layer].children, withFlags, out);
    return out;
}

}  // namespace host

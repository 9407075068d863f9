// The document the tools work on: ordered layers, each holding a tree of groups and leaf shapes.
//
// Order: every child list (a layer's top-level objects, a group's members) and the layer list itself are kept
// back to front, as they are painted: index 0 is painted first, the last entry is in front. The host's tree queries
// walk the other way, as the host's own art tree lists them: first layer / first child = the frontmost one, next
// layer / next sibling = the one behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iface/Interface.h"

namespace host {

// User attributes: the interface's selected and locked bits, and the host's own hidden bit.
enum ArtAttr : uint32_t { kAttrSelected = kUserAttrSelected, kAttrLocked = kUserAttrLocked, kAttrHidden = 4, kAttrAll = 7 };

// Group: members only. Rect, Ellipse: the box x1..y2 is the shape (scenario documents). Outline: a leaf whose
// painted area a reader supplies (Art::outline); x1..y2 is the bounding box of that area.
enum class Shape : uint8_t { Group, Rect, Ellipse, Outline };

// The painted area of a leaf, in the document's coordinates (x to the right, y down), as a file reader makes it:
// fill, stroke, clipping and transforms already taken into account. The model knows nothing of the format.
class Outline {
public:
    virtual ~Outline() = default;
    // The point is on the painted area. Only asked for points inside the leaf's bounding box.
    virtual bool contains(double x, double y) const = 0;
};

struct Art {
    std::string name;
    Shape shape = Shape::Rect;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // bounding box of a leaf, normalised so x1 <= x2, y1 <= y2
    uint32_t attrs = 0;                     // kAttr* bits
    std::string fill;                       // paint colour "#rgb" / "#rrggbb" of a shape; empty: none given
    std::shared_ptr<const Outline> outline;  // Shape::Outline only; null: paints nothing, never hit
    int layer = -1;
    int parent = -1;                        // -1: top level of its layer
    std::vector<int> children;              // back to front
};

struct Layer {
    std::string name;  // as the Layers panel shows it; two layers of a file may share one
    std::string id;    // the file's own key of the layer (unique in the file); empty when it has none
    bool editable = true;
    bool visible = true;
    std::vector<int> children;  // back to front
};

// What the user and the tools change in a document, and nothing else: where every object stands (its layer, its
// parent, its place among its siblings) with its attributes, and every layer's lock and visibility. Names, shapes
// and geometry stay as they are; so does the list of objects and layers itself.
struct ArtPlace {
    uint32_t attrs = 0;
    int layer = -1, parent = -1, pos = 0;
    bool operator==(const ArtPlace& o) const {
        return attrs == o.attrs && layer == o.layer && parent == o.parent && pos == o.pos;
    }
    bool operator!=(const ArtPlace& o) const { return !(*this == o); }
};
struct LayerFlags {
    bool editable = true, visible = true;
    bool operator==(const LayerFlags& o) const { return editable == o.editable && visible == o.visible; }
    bool operator!=(const LayerFlags& o) const { return !(*this == o); }
};
struct Arrangement {
    std::vector<ArtPlace> arts;      // by object index
    std::vector<LayerFlags> layers;  // by layer index
};

class Document {
public:
    // Building. Layers and objects are added in paint order: each one in front of those added before it.
    int addLayer(const std::string& name);
    int addGroup(int layer, int parent, const std::string& name);
    int addShape(int layer, int parent, const std::string& name, Shape shape, double x1, double y1, double x2,
                 double y2);
    // A leaf with its painted area and that area's bounding box; a null outline paints nothing.
    int addOutline(int layer, int parent, const std::string& name, std::shared_ptr<const Outline> outline,
                   double x1, double y1, double x2, double y2);

    const std::vector<Layer>& layers() const { return layers_; }
    const std::vector<Art>& arts() const { return arts_; }
    Layer& layer(int i) { return layers_[i]; }
    Art& art(int i) { return arts_[i]; }
    const Art& art(int i) const { return arts_[i]; }
    int findArt(const std::string& name) const;    // -1 when absent
    // A layer by the word that names it: the one layer of that name, or, where two or more share the name, the
    // layer whose id it is (a shared name alone names none). -1 when absent.
    int findLayer(const std::string& ref) const;
    // The word findLayer knows the layer by: its name when no other layer has it, else its id.
    std::string layerRef(int layer) const;
    // How many layers are called `name`.
    int layersNamed(const std::string& name) const;

    // Host order queries; -1 for none.
    int firstLayer() const;         // the frontmost layer
    int nextLayer(int layer) const;  // the layer behind it
    int firstChild(int art) const;   // the frontmost child
    int nextSibling(int art) const;  // the sibling behind it
    bool isInside(int art, int ancestor) const;  // art is a strict descendant of ancestor

    // Moves art directly above (in front of) or below (behind) ref, into ref's parent. Returns an error text, or
    // an empty string when done.
    std::string reorder(int art, int placement, int ref);

    // The frontmost visible leaf containing the point: layers front to back, objects front to back, groups
    // descended; hidden objects, their members and hidden layers are skipped, locked ones are not.
    // The whole document is searched through an index of the leaves' bounding boxes (built on the first test
    // after objects were added; re-stacking keeps it valid, since it holds no order); `within` walks the tree.
    int hitTest(double h, double v, int within = -1) const;
    // The same answer by walking every layer's tree front to back, without the index (for checks).
    int hitTestByWalk(double h, double v) const;
    // a is painted in front of b (both leaves, neither inside the other).
    bool inFront(int a, int b) const;
    // The outermost group below the layer holding the object, or the object itself at top level.
    int outermostGroup(int art) const;

    void deselectLayer(int layer);

    // The arrangement now, into `out` (its buffers reused).
    void arrangement(Arrangement& out) const;
    // Puts every object and layer where `a` has it. `a` must be an arrangement of this document (every object's
    // place among its siblings 0..n-1 in each list); returns false, changing nothing, when it is not.
    bool arrange(const Arrangement& a);

    // "P G { H { a b } p } Q": names back to front, a group's members in braces.
    std::string order(int layer, bool withFlags = false) const;

private:
    std::vector<int>& siblings(int art);
    const std::vector<int>& siblings(int art) const;
    bool contains(const Art& a, double h, double v) const;
    // Searches the list `top` (the members of `topOwner`, or a layer's top level for -1) front to back, groups
    // descended. Iterative: a chain of nested groups as deep as memory allows costs no stack.
    int hitIn(const std::vector<int>& top, int topOwner, double h, double v) const;
    // Every object in `top` (owned as above) and below it, parents before members. Iterative, like hitIn.
    template <class F>
    void forEachIn(const std::vector<int>& top, int topOwner, F f);
    void renumber(const std::vector<int>& list, size_t from);
    void renderList(const std::vector<int>& list, bool withFlags, std::string& out) const;
    bool visible(int art) const;  // its layer and every object from it up are shown

    struct BoxIndex;
    mutable std::shared_ptr<const BoxIndex> index_;  // null: to be built; shared by copies (it holds no order)

    std::vector<Layer> layers_;  // back to front
    std::vector<Art> arts_;
    std::vector<int> pos_;       // per object: its index in its sibling list, so that sibling queries are O(1)
};

}  // namespace host

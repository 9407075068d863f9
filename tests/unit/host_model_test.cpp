// The simulated host's document model and toolbox.
#include <gtest/gtest.h>

#include "model/Document.h"
#include "model/Toolbox.h"
#include "scenario/ClickPoint.h"

#include <random>

namespace host {
namespace {

// Layer "L": P, G { H { a b } p }, Q  (back to front)
class DocumentTest : public ::testing::Test {
protected:
    // A parent of -1 puts an object directly in the layer. Each add places the object in front of
    // its earlier siblings, so the order of these calls is the back-to-front order. P, a and b
    // overlap near the origin for the hit tests; p and Q lie clear of them.
    void SetUp() override {
        L = d.addLayer("L");
        P = d.addShape(L, -1, "P", Shape::Rect, 0, 0, 100, 100);
        G = d.addGroup(L, -1, "G");
        H = d.addGroup(L, G, "H");
        a = d.addShape(L, H, "a", Shape::Rect, 10, 10, 20, 20);
        b = d.addShape(L, H, "b", Shape::Ellipse, 0, 0, 40, 40);
        p = d.addShape(L, G, "p", Shape::Rect, 200, 200, 300, 300);
        Q = d.addShape(L, -1, "Q", Shape::Rect, 500, 500, 600, 600);
    }
    Document d;
    int L, P, G, H, a, b, p, Q;
};

TEST_F(DocumentTest, TreeQueriesWalkFrontToBackAndVisitEveryObjectOnce) {
    EXPECT_EQ(d.firstChild(G), p);  // p was added after H: it is in front
    EXPECT_EQ(d.nextSibling(p), H);
    EXPECT_EQ(d.nextSibling(H), -1);
    EXPECT_EQ(d.firstChild(a), -1);
    EXPECT_EQ(d.art(P).parent, -1);
    // A pre-order walk over first child / next sibling meets every member of G once.
    std::vector<int> seen;
    // The walk keeps its own stack and takes the next object from the end.
    std::vector<int> stack = {G};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        seen.push_back(n);
        std::vector<int> kids;
        for (int c = d.firstChild(n); c >= 0; c = d.nextSibling(c)) kids.push_back(c);
        // Pushed in reverse so that the frontmost child is popped first. For G the children are p,
        // H; they go on as H, p, and p comes off next.
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    EXPECT_EQ(seen, (std::vector<int>{G, p, H, b, a}));
}

// An empty string from reorder means the move was made. Q goes directly in front of a, between a
// and b, and takes H as its parent; moved below P it leaves the group again.
TEST_F(DocumentTest, ReorderJoinsTheReferenceParentAboveOrBelow) {
    EXPECT_EQ(d.reorder(Q, kPlacementAbove, a), "");
    EXPECT_EQ(d.order(L), "P G { H { a Q b } p }");
    EXPECT_EQ(d.art(Q).parent, H);
    EXPECT_EQ(d.reorder(Q, kPlacementBelow, P), "");
    EXPECT_EQ(d.order(L), "Q P G { H { a b } p }");
    EXPECT_EQ(d.art(Q).parent, -1);
}

TEST_F(DocumentTest, ReorderAcrossLayersMovesTheWholeSubtree) {
    int M = d.addLayer("M");
    int X = d.addShape(M, -1, "X", Shape::Rect, 0, 0, 1, 1);
    EXPECT_EQ(d.reorder(G, kPlacementAbove, X), "");
    EXPECT_EQ(d.order(M), "X G { H { a b } p }");
    // Only G was named in the move, yet a, two levels down, has the new layer too.
    EXPECT_EQ(d.art(a).layer, M);
    EXPECT_EQ(d.order(L), "P Q");
}

TEST_F(DocumentTest, ReorderRefusals) {
    struct Case {
        // In order: an object next to itself, a group next to its own member or grandmember, and
        // two placement values reorder does not accept.
        int art, placement, ref;
    } cases[] = {{P, kPlacementAbove, P}, {G, kPlacementBelow, a}, {H, kPlacementAbove, b}, {P, 3, Q}, {P, 0, Q}};
    for (const Case& c : cases) {
        EXPECT_NE(d.reorder(c.art, c.placement, c.ref), "") << c.art << " " << c.placement << " " << c.ref;
        // A refused move leaves the tree as it was.
        EXPECT_EQ(d.order(L), "P G { H { a b } p } Q");
    }
}

// The steps build on each other: each hides or locks one more thing, so their order matters.
TEST_F(DocumentTest, HitTestFindsTheFrontmostVisibleLeaf) {
    EXPECT_EQ(d.hitTest(15, 15), b);  // a, b and P lie under it; b was added last, so it is in front
    // The ellipse has centre (20, 20) and radius 20. At (36, 36) the squared distance is 256 + 256
    // = 512, more than 400, so b is missed. At (15, 15) it is 50.
    EXPECT_EQ(d.hitTest(36, 36), P);  // inside b's box, outside its ellipse
    d.art(b).attrs |= kAttrHidden;
    EXPECT_EQ(d.hitTest(15, 15), a);
    d.art(H).attrs |= kAttrHidden;  // a hidden group hides its members
    EXPECT_EQ(d.hitTest(15, 15), P);
    d.art(P).attrs |= kAttrLocked;  // locked objects are hit
    EXPECT_EQ(d.hitTest(15, 15), P);
    EXPECT_EQ(d.hitTest(1000, 1000), -1);
    int Top = d.addLayer("Top");
    int T = d.addShape(Top, -1, "T", Shape::Rect, 0, 0, 50, 50);
    EXPECT_EQ(d.hitTest(15, 15), T);
    d.layer(Top).visible = false;
    EXPECT_EQ(d.hitTest(15, 15), P);
    d.layer(Top).editable = false;
    // The layer is shown again, so that the hit below depends on editable alone.
    d.layer(Top).visible = true;
    EXPECT_EQ(d.hitTest(15, 15), T);  // a locked layer is hit
}

// A rect holds its four edges (a click on its outline picks it, as the hit index's boxes do), and nothing a
// hair outside them; an ellipse holds its outline.
TEST(DocumentEdges, AShapeHoldsItsOutline) {
    Document d;
    int l = d.addLayer("L");
    int r = d.addShape(l, -1, "R", Shape::Rect, 10, 20, 30, 40);
    int e = d.addShape(l, -1, "E", Shape::Ellipse, 100, 0, 140, 20);
    const struct {
        double x, y;
        int hit;
    } points[] = {
        {10, 30, r}, {30, 30, r}, {20, 20, r}, {20, 40, r}, {10, 20, r}, {30, 40, r},
        {9.99, 30, -1}, {30.01, 30, -1}, {20, 19.99, -1}, {20, 40.01, -1},
        {100, 10, e}, {140, 10, e}, {120, 0, e}, {120, 20, e}, {99.99, 10, -1}, {101, 1, -1},
    };
    for (const auto& p : points) {
        EXPECT_EQ(d.hitTest(p.x, p.y), p.hit) << "at (" << p.x << ", " << p.y << ")";
        EXPECT_EQ(d.hitTestByWalk(p.x, p.y), p.hit) << "by the walk, at (" << p.x << ", " << p.y << ")";
    }
}

TEST_F(DocumentTest, OutermostGroupBelowTheLayer) {
    EXPECT_EQ(d.outermostGroup(a), G);
    EXPECT_EQ(d.outermostGroup(p), G);
    // An object in no group is its own answer.
    EXPECT_EQ(d.outermostGroup(P), P);
}

TEST_F(DocumentTest, LayersRunFrontToBackAndDeselectStaysOnItsLayer) {
    int M = d.addLayer("M");
    int X = d.addShape(M, -1, "X", Shape::Rect, 0, 0, 1, 1);
    EXPECT_EQ(d.firstLayer(), M);
    EXPECT_EQ(d.nextLayer(M), L);
    EXPECT_EQ(d.nextLayer(L), -1);
    d.art(X).attrs |= kAttrSelected | kAttrLocked;
    d.art(a).attrs |= kAttrSelected;
    d.deselectLayer(L);
    EXPECT_EQ(d.art(a).attrs & kAttrSelected, 0u);
    // The whole value is compared, so a lost lock would show as well as a lost selection.
    EXPECT_EQ(d.art(X).attrs, kAttrSelected | kAttrLocked);
}

// Layers that share a name are known by their ids; a name of one layer names it, whatever the ids.
TEST(DocumentLayers, ASharedNameIsToldApartByTheLayersIds) {
    Document d;
    const struct {
        const char* name;
        const char* id;
    } layers[] = {{"Back", "layer1"}, {"Layer 1", "layer2"}, {"Layer 1", "g7"}, {"g9", ""}, {"Front", ""}};
    for (const auto& l : layers) d.layer(d.addLayer(l.name)).id = l.id;
    const struct {
        const char* ref;
        int layer;  // -1: names none
    } finds[] = {
        {"Back", 0},     // a name of one layer
        {"layer1", -1},  // an id does not stand for a name no other layer has
        {"Layer 1", -1}, // a shared name names none of them
        {"layer2", 1},
        {"g7", 2},
        {"g9", 3},
        {"Front", 4},
        {"", -1},        // a layer without an id is not found by the empty word
    };
    for (const auto& f : finds) EXPECT_EQ(d.findLayer(f.ref), f.layer) << f.ref;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.findLayer(d.layerRef(i)), i) << d.layerRef(i);
    EXPECT_EQ(d.layerRef(1), "layer2");
    EXPECT_EQ(d.layerRef(0), "Back");
    EXPECT_EQ(d.layersNamed("Layer 1"), 2);
    EXPECT_EQ(d.layersNamed("Nothing"), 0);
    // The name of one layer wins over the id of a layer whose name is shared.
    d.layer(2).id = "Front";
    EXPECT_EQ(d.findLayer("Front"), 4);
}

// The second argument of add names a tool whose group the new one joins, the third a tool whose
// toolset it joins. B joins A's group with a toolset of its own, C shares A's toolset, and D,
// given neither, opens group 2.
TEST(ToolboxTest, GroupsAndToolsets) {
    Toolbox tb;
    int i = -1;
    Tool t;
    t.name = "A";
    ASSERT_EQ(tb.add(t, Toolbox::kNoToolNumber, Toolbox::kNoToolNumber, &i), "");
    // add returns an index through i; joining goes by the tool's number, which is read from the
    // entry.
    int16_t a = tb.tools()[i].number;
    t.name = "B";
    ASSERT_EQ(tb.add(t, a, Toolbox::kNoToolNumber, &i), "");
    t.name = "C";
    ASSERT_EQ(tb.add(t, a, a, &i), "");
    t.name = "D";
    ASSERT_EQ(tb.add(t, Toolbox::kNoToolNumber, Toolbox::kNoToolNumber, &i), "");
    EXPECT_EQ(tb.describe(), (std::vector<std::string>{"group 1: [A, C] [B]", "group 2: [D]"}));
    t.name = "E";
    EXPECT_NE(tb.add(t, 999, Toolbox::kNoToolNumber, &i), "");  // unknown tool number
    EXPECT_NE(tb.add(t, Toolbox::kNoToolNumber, 999, &i), "");
    t.name = "A";
    EXPECT_NE(tb.add(t, Toolbox::kNoToolNumber, Toolbox::kNoToolNumber, &i), "");  // a second "A"
    // The three refused adds left nothing behind.
    EXPECT_EQ(tb.tools().size(), 4u);
}

// The index answers as the walk over every layer's tree does: random documents of boxes and ellipses in
// nested groups, with hidden objects and layers, re-stacked between the checks.
TEST(DocumentIndex, HitsWhatTheTreeWalkHits) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        Document d;
        std::vector<int> groups;
        for (int l = 0; l < 3; ++l) d.addLayer("L" + std::to_string(l));
        d.layer(1).visible = round % 2 == 0;
        for (int i = 0; i < 300; ++i) {
            int layer = static_cast<int>(rng() % 3);
            int parent = -1;
            if (!groups.empty() && rng() % 2) {
                parent = groups[rng() % groups.size()];
                layer = d.art(parent).layer;
            }
            int id;
            if (rng() % 6 == 0) {
                id = d.addGroup(layer, parent, "g" + std::to_string(i));
                groups.push_back(id);
            } else {
                double x = rng() % 1000, y = rng() % 1000, w = 1 + rng() % 200, h = 1 + rng() % 200;
                id = d.addShape(layer, parent, "s" + std::to_string(i), rng() % 2 ? Shape::Rect : Shape::Ellipse, x, y,
                                x + w, y + h);
            }
            if (rng() % 15 == 0) d.art(id).attrs |= kAttrHidden;
        }
        for (int step = 0; step < 5; ++step) {
            for (int x = 0; x < 1200; x += 37)
                for (int y = 0; y < 1200; y += 41) ASSERT_EQ(d.hitTest(x, y), d.hitTestByWalk(x, y)) << x << " " << y;
            for (int k = 0; k < 30; ++k) {
                int n = static_cast<int>(d.arts().size());
                d.reorder(static_cast<int>(rng() % n), rng() % 2 ? kPlacementAbove : kPlacementBelow,
                          static_cast<int>(rng() % n));
            }
        }
    }
}

TEST(ClickPoint, FindsAPointThatPicksTheObjectOrSaysThereIsNone) {
    Document doc;
    int l = doc.addLayer("L");
    int under = doc.addShape(l, -1, "under", Shape::Rect, 0, 0, 100, 100);
    int g = doc.addGroup(l, -1, "g");
    int m = doc.addShape(l, g, "m", Shape::Ellipse, 50, 0, 150, 100);
    int hidden = doc.addShape(l, -1, "hidden", Shape::Rect, 200, 0, 300, 100);
    doc.art(hidden).attrs |= kAttrHidden;
    int covered = doc.addShape(l, -1, "covered", Shape::Rect, 400, 0, 410, 10);
    doc.addShape(l, -1, "cover", Shape::Rect, 390, -10, 420, 20);
    float x, y;
    ASSERT_TRUE(scenario::clickPoint(doc, under, &x, &y));
    EXPECT_EQ(doc.hitTest(x, y), under);
    EXPECT_LT(x, 50);  // the centre is under the ellipse
    ASSERT_TRUE(scenario::clickPoint(doc, g, &x, &y));
    EXPECT_EQ(doc.hitTest(x, y), m);
    EXPECT_FALSE(scenario::clickPoint(doc, hidden, &x, &y));
    EXPECT_FALSE(scenario::clickPoint(doc, covered, &x, &y));
}

}  // namespace
}  // namespace host

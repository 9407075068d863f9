// The document model as documents grow: sibling queries answered from each object's position stay right through
// any number of re-stacks, hit testing and deselecting need no stack per level of nesting, and deselecting a
// layer touches that layer's objects only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SmallStack.h"
#include "model/Document.h"

namespace host {
namespace {

// The sibling behind `art`, found the slow way: by searching its list.
int siblingBySearch(const Document& d, int art) {
    const Art& a = d.art(art);
    const std::vector<int>& list = a.parent >= 0 ? d.art(a.parent).children : d.layers()[a.layer].children;
    auto it = std::find(list.begin(), list.end(), art);
    if (it == list.end() || it == list.begin()) return -1;
    return *(it - 1);
}

TEST(DocumentGrowth, SiblingQueriesStayRightThroughManyRestacks) {
    Document d;
    int l1 = d.addLayer("One"), l2 = d.addLayer("Two");
    std::vector<int> groups;
    for (int layer : {l1, l2})
        for (int g = 0; g < 5; ++g) {
            int group = d.addGroup(layer, -1, "G" + std::to_string(d.arts().size()));
            groups.push_back(group);
            for (int k = 0; k < 20; ++k)
                d.addShape(layer, group, "s" + std::to_string(d.arts().size()), Shape::Rect, 0, 0, 1, 1);
        }
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int n = static_cast<int>(d.arts().size());
    int done = 0;
    for (int step = 0; step < 3000; ++step) {
        int art = static_cast<int>(next(static_cast<uint32_t>(n)));
        int ref = static_cast<int>(next(static_cast<uint32_t>(n)));
        if (d.reorder(art, next(2) ? kPlacementAbove : kPlacementBelow, ref).empty()) ++done;
        if (step % 100 == 0) {
            for (int a = 0; a < n; ++a) ASSERT_EQ(d.nextSibling(a), siblingBySearch(d, a)) << "step " << step;
        }
    }
    EXPECT_GT(done, 1000);
    for (int a = 0; a < n; ++a) {
        ASSERT_EQ(d.nextSibling(a), siblingBySearch(d, a)) << d.art(a).name;
        // The layer of every object is the layer of the list that holds it.
        int top = a;
        while (d.art(top).parent >= 0) top = d.art(top).parent;
        const std::vector<int>& layerList = d.layers()[d.art(a).layer].children;
        ASSERT_NE(std::find(layerList.begin(), layerList.end(), top), layerList.end()) << d.art(a).name;
    }
    // Every object is still in exactly one list.
    std::vector<int> seen(static_cast<size_t>(n), 0);
    for (const Layer& layer : d.layers())
        for (int c : layer.children) ++seen[static_cast<size_t>(c)];
    for (const Art& a : d.arts())
        for (int c : a.children) ++seen[static_cast<size_t>(c)];
    for (int a = 0; a < n; ++a) EXPECT_EQ(seen[static_cast<size_t>(a)], 1) << d.art(a).name;
}

TEST(DocumentGrowth, DeselectingALayerClearsItsWholeTreeAndNothingElse) {
    Document d;
    int l1 = d.addLayer("One"), l2 = d.addLayer("Two");
    int g = d.addGroup(l1, -1, "G");
    int h = d.addGroup(l1, g, "H");
    int a = d.addShape(l1, h, "a", Shape::Rect, 0, 0, 1, 1);
    int b = d.addShape(l1, g, "b", Shape::Rect, 0, 0, 1, 1);
    int c = d.addShape(l1, -1, "c", Shape::Rect, 0, 0, 1, 1);
    int x = d.addShape(l2, -1, "x", Shape::Rect, 0, 0, 1, 1);
    int y = d.addGroup(l2, -1, "y");
    int z = d.addShape(l2, y, "z", Shape::Rect, 0, 0, 1, 1);
    for (int i : {g, h, a, b, c, x, y, z}) d.art(i).attrs |= kAttrSelected | kAttrLocked;
    d.art(h).attrs |= kAttrHidden;
    d.deselectLayer(l1);
    for (int i : {g, h, a, b, c}) EXPECT_EQ(d.art(i).attrs & kAttrAll, static_cast<uint32_t>(kAttrLocked) |
                                                                          (i == h ? kAttrHidden : 0u))
        << d.art(i).name;
    for (int i : {x, y, z}) EXPECT_EQ(d.art(i).attrs, static_cast<uint32_t>(kAttrSelected | kAttrLocked)) << d.art(i).name;
    // A group moved to the other layer takes its members along: deselecting that layer reaches them.
    EXPECT_EQ(d.reorder(g, kPlacementAbove, x), "");
    for (int i : {g, h, a, b}) d.art(i).attrs |= kAttrSelected;
    for (int i : {g, h, a, b}) EXPECT_EQ(d.art(i).layer, l2) << d.art(i).name;
    d.deselectLayer(l1);
    EXPECT_NE(d.art(a).attrs & kAttrSelected, 0u);
    d.deselectLayer(l2);
    for (int i : {g, h, a, b, x, y, z}) EXPECT_EQ(d.art(i).attrs & kAttrSelected, 0u) << d.art(i).name;
}

TEST(DocumentGrowth, HitTestingAndDeselectingADeepChainNeedNoStackPerLevel) {
    Document d;
    int l = d.addLayer("Deep");
    int root = d.addGroup(l, -1, "root");
    int parent = root;
    const int kLevels = 300000;
    int halfway = -1;
    for (int i = 0; i < kLevels; ++i) {
        parent = d.addGroup(l, parent, "d" + std::to_string(i));
        if (i == kLevels / 2) halfway = parent;
    }
    int bottom = d.addShape(l, parent, "bottom", Shape::Rect, 0, 0, 10, 10);
    int beside = d.addShape(l, halfway, "beside", Shape::Rect, 100, 0, 110, 10);  // in front of the rest of the chain
    int hit = -2, miss = -2, within = -2, behindHidden = -2, top = -2;
    ASSERT_TRUE(smallstack::run([&] {
        hit = d.hitTest(5, 5);
        miss = d.hitTest(500, 500);
        within = d.hitTest(105, 5, halfway);
        top = d.outermostGroup(bottom);
        d.art(beside).attrs |= kAttrSelected;
        d.art(bottom).attrs |= kAttrSelected;
        d.deselectLayer(l);
        d.art(halfway).attrs |= kAttrHidden;  // hides everything below it, the bottom included
        behindHidden = d.hitTest(5, 5);
    }));
    EXPECT_EQ(hit, bottom);
    EXPECT_EQ(miss, -1);
    EXPECT_EQ(within, beside);
    EXPECT_EQ(top, root);
    EXPECT_EQ(behindHidden, -1);
    EXPECT_EQ(d.art(beside).attrs & kAttrSelected, 0u);
    EXPECT_EQ(d.art(bottom).attrs & kAttrSelected, 0u);
}

// The hit test goes front to back and, inside a group, returns to the objects behind the group when nothing in it
// was hit: the same answers as a search of every object in paint order.
TEST(DocumentGrowth, HitTestFindsTheFrontmostObjectUnderThePoint) {
    Document d;
    int l1 = d.addLayer("Back"), l2 = d.addLayer("Front");
    d.addShape(l1, -1, "far", Shape::Rect, 0, 0, 100, 100);
    int g = d.addGroup(l2, -1, "G");
    int inner = d.addShape(l2, g, "inner", Shape::Rect, 0, 0, 10, 10);
    int h = d.addGroup(l2, g, "H");
    d.addShape(l2, h, "h1", Shape::Rect, 50, 50, 60, 60);
    int k = d.addGroup(l2, h, "K");  // an empty group in front
    (void)k;
    int front = d.addShape(l2, -1, "front", Shape::Ellipse, 20, 20, 40, 40);
    EXPECT_EQ(d.hitTest(5, 5), inner);            // behind H, inside G
    EXPECT_EQ(d.hitTest(55, 55), d.findArt("h1"));
    EXPECT_EQ(d.hitTest(30, 30), front);
    EXPECT_EQ(d.hitTest(21, 21), d.findArt("far"));  // in front's box, outside its ellipse: down to the back layer
    EXPECT_EQ(d.hitTest(55, 55, h), d.findArt("h1"));
    EXPECT_EQ(d.hitTest(5, 5, h), -1);
}

}  // namespace
}  // namespace host

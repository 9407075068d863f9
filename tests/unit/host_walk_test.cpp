// The module's tree walk on trees of every shape: each object of the tree is selected once and costs at most one
// query of each kind (first child, next sibling, parent), nothing outside the tree is touched, and the walk (and
// the host under it) needs no more stack for a deeper tree.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "SmallStack.h"
#include "core/Session.h"

namespace {

using namespace host::iface;  // the host's own declaration of the interface

using host::Document;
using host::Session;

struct Shape {
    const char* name;
    int (*build)(Document&, int layer);  // returns the root
};

int buildWide(Document& d, int l) {
    int root = d.addGroup(l, -1, "root");
    for (int i = 0; i < 500; ++i) d.addShape(l, root, "w" + std::to_string(i), host::Shape::Rect, 0, 0, 9, 9);
    return root;
}

int buildDeep(Document& d, int l) {
    int root = d.addGroup(l, -1, "root");
    int parent = root;
    for (int i = 0; i < 500; ++i) parent = d.addGroup(l, parent, "d" + std::to_string(i));
    d.addShape(l, parent, "bottom", host::Shape::Rect, 0, 0, 9, 9);
    return root;
}

// Fan-out 3, four levels below the root, with a leaf beside each group so that every kind of step happens:
// down into a group, across to a sibling, up one level, and up several levels at once.
int buildMixed(Document& d, int l) {
    int root = d.addGroup(l, -1, "root");
    std::vector<int> level{root};
    for (int depth = 0; depth < 4; ++depth) {
        std::vector<int> next;
        for (int p : level) {
            d.addShape(l, p, "leaf" + std::to_string(d.arts().size()), host::Shape::Rect, 0, 0, 9, 9);
            for (int k = 0; k < 3; ++k) next.push_back(d.addGroup(l, p, "g" + std::to_string(d.arts().size())));
        }
        level.swap(next);
    }
    for (int p : level) d.addShape(l, p, "end" + std::to_string(d.arts().size()), host::Shape::Rect, 0, 0, 9, 9);
    return root;
}

class WalkTest : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        int l = s.doc().addLayer("Trees");
        s.doc().addShape(l, -1, "behind", host::Shape::Rect, 0, 0, 9, 9);  // the root's sibling, under the point
        root = GetParam().build(s.doc(), l);
        s.doc().addShape(l, -1, "aside", host::Shape::Rect, 50, 50, 59, 59);  // in front, elsewhere
        ASSERT_EQ(s.startup(), kNoErr);
    }
    // Objects below and including root.
    std::vector<int> tree() {
        std::vector<int> out, todo{root};
        while (!todo.empty()) {
            int a = todo.back();
            todo.pop_back();
            out.push_back(a);
            for (int c : s.doc().art(a).children) todo.push_back(c);
        }
        return out;
    }
    Session s;
    int root = -1;
};

TEST_P(WalkTest, EveryObjectOnceAndAtMostOneQueryOfEachKind) {
    s.doc().art(root).attrs |= host::kAttrLocked;
    size_t from = s.host().log.size();
    ASSERT_EQ(s.tool(kSelectorMouseDown, "Lock Tool", {5, 5}), kNoErr);  // unlocks the root, selects its tree
    ASSERT_TRUE(s.violations().empty()) << s.violations().front().text;

    std::vector<int> objects = tree();
    std::map<std::string, std::map<int, int>> perObject;  // operation -> object -> calls with it as argument
    const char* ops[] = {"SetArtUserAttr", "GetArtFirstChild", "GetArtSibling", "GetArtParent"};
    for (size_t i = from; i < s.host().log.size(); ++i) {
        const host::CallRecord& r = s.host().log[i];
        if (std::string(r.op->suite) != kSuiteArt.name) continue;
        for (const char* op : ops) {
            if (std::string(r.op->name) != op) continue;
            ASSERT_EQ(r.args[0].kind, host::Arg::Handle);
            int a = s.host().artIndex(static_cast<AIArtHandle>(const_cast<void*>(r.args[0].p)));
            ++perObject[op][a];
        }
    }
    std::map<int, bool> inTree;
    for (int a : objects) inTree[a] = true;
    for (auto& op : perObject)
        for (auto& [a, n] : op.second) EXPECT_TRUE(inTree.count(a)) << op.first << " on an object outside the tree";

    const int unlock = 1;  // the click's own attribute write on the root
    for (int a : objects) {
        int writes = perObject["SetArtUserAttr"][a] - (a == root ? unlock : 0);
        EXPECT_EQ(writes, 1) << s.doc().art(a).name << " selected " << writes << " times";
        EXPECT_NE(s.doc().art(a).attrs & host::kAttrSelected, 0u) << s.doc().art(a).name;
        EXPECT_EQ(perObject["GetArtFirstChild"][a], 1) << s.doc().art(a).name;
        EXPECT_LE(perObject["GetArtSibling"][a], 1) << s.doc().art(a).name;
        EXPECT_LE(perObject["GetArtParent"][a], 1) << s.doc().art(a).name;
    }
    EXPECT_EQ(perObject["GetArtSibling"][root], 0) << "the walk must stop at the root";
    EXPECT_EQ(perObject["GetArtParent"][root], 0) << "the walk must stop at the root";
    EXPECT_EQ(s.doc().art(s.doc().findArt("behind")).attrs & host::kAttrSelected, 0u);
    EXPECT_EQ(s.doc().art(s.doc().findArt("aside")).attrs & host::kAttrSelected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WalkTest,
                         ::testing::Values(Shape{"wide", buildWide}, Shape{"deep", buildDeep},
                                           Shape{"mixed", buildMixed}),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

// A chain 200,000 groups deep, picked and walked on a thread whose stack is 256 KiB: anything on the way (the
// module's walk, the host's hit test, its outermost-group lookup) that used stack per level would overflow it.
TEST(WalkStack, AChainDeeperThanAnyStackIsWalkedOnASmallOne) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    s.host().logging = false;  // 200,000 levels make over half a million calls
    int l = s.doc().addLayer("Deep");
    int root = s.doc().addGroup(l, -1, "root");
    int parent = root;
    const int kLevels = 200000;
    for (int i = 0; i < kLevels; ++i) parent = s.doc().addGroup(l, parent, "d" + std::to_string(i));
    int bottom = s.doc().addShape(l, parent, "bottom", host::Shape::Rect, 0, 0, 9, 9);
    ASSERT_EQ(s.startup(), kNoErr);
    s.doc().art(root).attrs |= host::kAttrLocked;
    uint64_t before = s.host().callCount;
    ASSERT_TRUE(smallstack::run([&] { s.tool(kSelectorMouseDown, "Lock Tool", {5, 5}); }));
    ASSERT_TRUE(s.violations().empty()) << s.violations().front().text;
    EXPECT_NE(s.doc().art(bottom).attrs & host::kAttrSelected, 0u);
    EXPECT_NE(s.doc().art(parent).attrs & host::kAttrSelected, 0u);
    // Down: an attribute write and a first-child query per level, then the bottom's sibling and parent queries;
    // up: a sibling and a parent query per level. Plus the frame and the click, well under 200 calls.
    uint64_t walk = 2ull * (kLevels + 2) + 2 + 2ull * kLevels;
    uint64_t calls = s.host().callCount - before;
    EXPECT_GE(calls, walk);
    EXPECT_LE(calls, walk + 200);
}

// Arrange Tool's first pick and the deselect-all of a click on empty canvas, on the same small stack, with a
// document of 20,000 layers: neither the module nor the host may need stack per layer.
TEST(WalkStack, DeselectAllOverManyLayersOnASmallStack) {
    Session s;
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    s.host().logging = false;
    const int kLayers = 20000;
    for (int i = 0; i < kLayers; ++i) {
        int l = s.doc().addLayer("L" + std::to_string(i));
        int a = s.doc().addShape(l, -1, "o" + std::to_string(i), host::Shape::Rect, 0, 0, 9, 9);
        s.doc().art(a).attrs |= host::kAttrSelected;
    }
    ASSERT_EQ(s.startup(), kNoErr);
    ASSERT_TRUE(smallstack::run([&] { s.tool(kSelectorMouseDown, "Lock Tool", {500, 500}); }));
    ASSERT_TRUE(s.violations().empty()) << s.violations().front().text;
    for (const host::Art& a : s.doc().arts()) ASSERT_EQ(a.attrs & host::kAttrSelected, 0u) << a.name;
    const host::Op* op = host::SuiteRegistry::instance().findOp("AI Layer Suite.DeselectArtOnLayer");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(s.host().opCalls[op->index], static_cast<uint64_t>(kLayers));
}

}  // namespace

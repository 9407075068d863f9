// The module allocates nothing while it tracks the cursor, handles a click or walks an art tree.
//
// How allocations are told apart: this test program replaces the C allocator (malloc and its family, which
// operator new reaches as well) with one that forwards to the C library and counts a call only while the counter
// is armed and the module's own code has control (host::moduleHasControl: inside the entry point, outside every
// host call, since each host call takes control back through the gate before it records anything). So the
// host's own work (its call log, the after-call checks, the hit records) never counts, and anything the module
// does by itself, directly or through the C or C++ runtime, does.
//
// The gate is left logging here on purpose: the host allocates on every call, and the count must still be 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "iface/Interface.h"
#include "core/Gate.h"
#include "core/Session.h"

using namespace host::iface;  // the host's own declaration of the interface

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLISTRA_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(PELLISTRA_ADDRESS_SANITIZER)
#define PELLISTRA_COUNTING_ALLOCATOR 1
#endif

#if defined(PELLISTRA_COUNTING_ALLOCATOR)

#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
bool gArmed = false;
long gModuleAllocations = 0;

inline void noteAllocation() {
    if (gArmed && host::moduleHasControl()) ++gModuleAllocations;
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void* valloc(size_t size) {
    noteAllocation();
    return __libc_memalign(4096, size);
}
void* pvalloc(size_t size) {
    noteAllocation();
    return __libc_memalign(4096, (size + 4095) & ~static_cast<size_t>(4095));
}
}

#endif

namespace {

using host::Session;

// Counts the module's allocations over `what`.
template <class F>
long moduleAllocationsDuring(F what) {
#if defined(PELLISTRA_COUNTING_ALLOCATOR)
    gModuleAllocations = 0;
    gArmed = true;
    what();
    gArmed = false;
    return gModuleAllocations;
#else
    what();
    return 0;
#endif
}

class ModuleAllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(PELLISTRA_COUNTING_ALLOCATOR)
        GTEST_SKIP() << "the counting allocator needs glibc without AddressSanitizer";
#endif
        std::string error;
        ASSERT_TRUE(s.load(&error)) << error;
        int art = s.doc().addLayer("Artwork");
        P = s.doc().addShape(art, -1, "P", host::Shape::Rect, 0, 0, 9, 9);
        s.doc().addShape(art, -1, "Q", host::Shape::Rect, 10, 0, 19, 9);
        G = s.doc().addGroup(art, -1, "G");  // a group of 3 x 3 members in groups, under (25, 5)
        for (int i = 0; i < 3; ++i) {
            int g = s.doc().addGroup(art, G, "g" + std::to_string(i));
            for (int k = 0; k < 3; ++k)
                s.doc().addShape(art, g, "m" + std::to_string(i) + std::to_string(k), host::Shape::Rect, 20, 0, 29, 9);
        }
        int other = s.doc().addLayer("Other");
        s.doc().addShape(other, -1, "F", host::Shape::Rect, 40, 0, 49, 9);
        int locked = s.doc().addLayer("Locked");
        s.doc().addShape(locked, -1, "K", host::Shape::Rect, 60, 0, 69, 9);
        s.doc().layer(locked).editable = false;
        ASSERT_EQ(s.startup(), kNoErr);
        ASSERT_TRUE(s.violations().empty());
    }
    void TearDown() override { EXPECT_TRUE(s.violations().empty()) << s.violations().front().text; }

    ASErr tool(const char* selector, const char* name, AIRealPoint at) { return s.tool(selector, name, at); }

    Session s;
    int P = -1, G = -1;
};

const AIRealPoint kOnP{5, 5}, kOnQ{15, 5}, kOnG{25, 5}, kOnF{45, 5}, kOnK{65, 5}, kEmpty{5000, 5000};

TEST_F(ModuleAllocationTest, TheCounterSeesTheModulesAllocationsAndNotTheHosts) {
    // The host's gate logs every call here, so the host allocates on each; none of that may count.
    ASSERT_TRUE(s.host().logging);
    long hostOnly = moduleAllocationsDuring([&] { tool(kSelectorTrackCursor, "Lock Tool", kOnP); });
    EXPECT_EQ(hostOnly, 0);
    EXPECT_GT(s.host().log.size(), 0u);
    // While the module has control, an allocation counts, whichever way it is made.
    static void* volatile keep = nullptr;
    long own = moduleAllocationsDuring([&] {
        host::ControlScope inModule(true);
        keep = std::malloc(24);
        std::free(keep);
        int* p = new int(7);
        keep = p;
        delete p;
        std::vector<int> v(100);
        keep = v.data();
    });
    EXPECT_EQ(own, 3);
    // A host call made from there gives control back to the host for its length: its logging does not count.
    const SPBasicSuite* basic = host::hostBasicSuite();
    long viaHost = moduleAllocationsDuring([&] {
        host::ControlScope inModule(true);
        for (int i = 0; i < 100; ++i) basic->IsEqual("a text longer than a short string", "another long text here");
    });
    EXPECT_EQ(viaHost, 0);
}

TEST_F(ModuleAllocationTest, CursorTrackingAllocatesNothing) {
    auto trackEverywhere = [&](const char* name) {
        for (AIRealPoint at : {kOnP, kOnG, kOnF, kOnK, kEmpty}) tool(kSelectorTrackCursor, name, at);
    };
    EXPECT_EQ(moduleAllocationsDuring([&] { trackEverywhere("Arrange Tool"); }), 0) << "Arrange Tool, Idle";
    tool(kSelectorMouseDown, "Arrange Tool", kOnQ);  // armed
    EXPECT_EQ(moduleAllocationsDuring([&] { trackEverywhere("Arrange Tool"); }), 0) << "Arrange Tool, Armed";
    s.setModifiers(kModifierPlacement);
    EXPECT_EQ(moduleAllocationsDuring([&] { trackEverywhere("Arrange Tool"); }), 0) << "Armed, modifier held";
    s.doc().art(P).attrs |= host::kAttrLocked;
    EXPECT_EQ(moduleAllocationsDuring([&] { trackEverywhere("Lock Tool"); }), 0) << "Lock Tool";
    EXPECT_EQ(s.host().cursorId, 18009);  // the last point: empty canvas
    EXPECT_GT(s.countCalls("AI Hit Test Suite.HitTest"), 20);
}

TEST_F(ModuleAllocationTest, ClicksAllocateNothing) {
    long n = moduleAllocationsDuring([&] {
        tool(kSelectorMouseDown, "Arrange Tool", kEmpty);  // cancel while Idle: deselect all
        tool(kSelectorMouseDown, "Arrange Tool", kOnG);    // first pick: select G's tree
        tool(kSelectorMouseDown, "Arrange Tool", kOnG);    // the picked object again
        tool(kSelectorMouseDown, "Arrange Tool", kOnP);    // same layer: re-stack
        tool(kSelectorMouseDown, "Arrange Tool", kOnP);    // first pick of P
        tool(kSelectorMouseDown, "Arrange Tool", kEmpty);  // cancel while Armed
        tool(kSelectorMouseDown, "Lock Tool", kOnG);       // lock G: deselect all
        tool(kSelectorMouseDown, "Lock Tool", kOnG);       // unlock G: select its tree
        tool(kSelectorMouseDown, "Lock Tool", kEmpty);
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.doc().order(0), "P G { g0 { m00 m01 m02 } g1 { m10 m11 m12 } g2 { m20 m21 m22 } } Q");
    // G was locked, then unlocked with its tree selected; the last click, on empty canvas, deselected all.
    EXPECT_EQ(s.doc().art(G).attrs & (host::kAttrSelected | host::kAttrLocked), 0u);
    EXPECT_EQ(s.countCalls("AI Art Suite.ReorderArt"), 1);
    EXPECT_EQ(s.countCalls("AI Art Suite.SetArtUserAttr"), 13 + 1 + 1 + 1 + 13);  // G's tree, P, lock, unlock, G's tree
}

// The questions: the cross-layer re-stack and the locked layer, answered no and yes. The module makes a host string
// for each question; that string is the host's, and making it is a host call.
TEST_F(ModuleAllocationTest, ClicksThatAskAllocateNothing) {
    long n = moduleAllocationsDuring([&] {
        tool(kSelectorMouseDown, "Arrange Tool", kOnP);
        s.answer(false);
        tool(kSelectorMouseDown, "Arrange Tool", kOnF);  // other layer, no: cancel
        tool(kSelectorMouseDown, "Arrange Tool", kOnP);
        s.answer(true);
        tool(kSelectorMouseDown, "Arrange Tool", kOnF);  // other layer, yes: re-stack
        s.answer(false);
        tool(kSelectorMouseDown, "Lock Tool", kOnK);  // locked layer, no
        s.answer(true);
        tool(kSelectorMouseDown, "Lock Tool", kOnK);  // locked layer, yes
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.host().questions.size(), 4u);
}

TEST_F(ModuleAllocationTest, TreeWalksAllocateNothingWhateverTheirShape) {
    // A chain 2,000 deep, a group of 2,000 members, and the small tree of G: each selected by an unlocking click.
    int l = s.doc().addLayer("Trees");  // frontmost: it is hit first
    int deep = s.doc().addGroup(l, -1, "deep");
    int parent = deep;
    for (int i = 0; i < 2000; ++i) parent = s.doc().addGroup(l, parent, "d" + std::to_string(i));
    s.doc().addShape(l, parent, "bottom", host::Shape::Rect, 100, 0, 109, 9);
    int wide = s.doc().addGroup(l, -1, "wide");
    for (int i = 0; i < 2000; ++i) s.doc().addShape(l, wide, "w" + std::to_string(i), host::Shape::Rect, 120, 0, 129, 9);
    s.doc().art(deep).attrs |= host::kAttrLocked;
    s.doc().art(wide).attrs |= host::kAttrLocked;
    s.doc().art(G).attrs |= host::kAttrLocked;
    long n = moduleAllocationsDuring([&] {
        tool(kSelectorMouseDown, "Lock Tool", {105, 5});
        tool(kSelectorMouseDown, "Lock Tool", {125, 5});
        tool(kSelectorMouseDown, "Lock Tool", kOnG);
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.countCalls("AI Art Suite.SetArtUserAttr"), 3 + 2002 + 2001 + 13);  // 3 unlocks, then each tree
    EXPECT_NE(s.doc().art(parent).attrs & host::kAttrSelected, 0u);
}

}  // namespace

// Wall-clock benchmarks of the module inside the simulated host: the cost of one message of each kind against
// the frame's floor, the tree walks against host-side loops making the same calls, the host's call gate, and the
// document model's own operations as the document grows.
//
// Every message benchmark sends through host::Session::send, so it includes everything the host does for one
// message (building the message, the gate on every call, the checks after the call). Quiet mode (the default
// here) switches the gate's call log off; calls are still counted and checked, and faults can still be injected.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchKit.h"
#include "iface/Interface.h"
#include "core/Host.h"

namespace {

using namespace host::iface;

using bench::Bench;
using Clock = std::chrono::steady_clock;

constexpr const char* kUnknownSelector = "AI Bench Probe";  // routed by nobody: the frame's floor

using bench::buildSmall;
using bench::kOnLocked;
using bench::kOnP;
using bench::kOnQ;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Times one message per iteration; `before` runs untimed ahead of each one (to put the tool in its state).
void timeMessages(benchmark::State& state, Bench& b, const host::Message& m, const std::function<void()>& before,
                  bool logging) {
    bench::CallCounts counts(b.host());
    int64_t sent = 0;
    for (auto _ : state) {
        if (before) before();
        if (logging && (sent & 255) == 0) b.trimRecords();
        auto t0 = Clock::now();
        b.send(m);
        auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        ++sent;
    }
    b.checkClean(m.selector.c_str());
    state.counters["host_calls"] = benchmark::Counter(static_cast<double>(counts.totalSince(b.host())),
                                                       benchmark::Counter::kAvgIterations);
}

// Each iteration times the message and, in the same session and in turn first or second, the frame's floor (an
// "AI Tool" message nobody handles, which changes nothing). On a busy machine both meet the same load, and the
// medians shrug off the iterations another process interrupted: x_floor is the ratio of the two medians.
// `before` runs untimed ahead of each pair, to put the tool in its state.
void timeAgainstFloor(benchmark::State& state, Bench& b, const host::Message& m,
                      const std::function<void()>& before = {}) {
    host::Message floor = b.toolMessage(kUnknownSelector, true, kOnP);
    std::vector<double> own, base;
    uint64_t calls = 0;
    auto timeFloor = [&] {
        auto t0 = Clock::now();
        b.send(floor);
        base.push_back(seconds(t0, Clock::now()));
    };
    int64_t i = 0;
    for (auto _ : state) {
        if (before) before();
        bool floorFirst = (i++ & 1) != 0;
        if (floorFirst) timeFloor();
        uint64_t c0 = b.host().callCount;
        auto t0 = Clock::now();
        b.send(m);
        auto t1 = Clock::now();
        calls += b.host().callCount - c0;
        own.push_back(seconds(t0, t1));
        state.SetIterationTime(seconds(t0, t1));
        if (!floorFirst) timeFloor();
    }
    b.checkClean(m.selector.c_str());
    double mine = median(own), theirs = median(base);
    state.counters["host_calls"] = own.empty() ? 0 : static_cast<double>(calls) / static_cast<double>(own.size());
    state.counters["median_us"] = mine * 1e6;
    state.counters["floor_median_us"] = theirs * 1e6;
    state.counters["x_floor"] = theirs > 0 ? mine / theirs : 0;
}

// ---- the frame's floor and the per-message handlers ----

void BM_FrameFloor(benchmark::State& state, bool logging) {
    Bench b(logging);
    buildSmall(b.doc());
    host::Message m = b.toolMessage(kUnknownSelector, true, kOnP);
    timeMessages(state, b, m, {}, logging);
}

enum class Armed { No, Yes };

// Cursor tracking; the cursor the module chose is checked after the run.
void BM_Track(benchmark::State& state, bool arrange, AIRealPoint at, Armed armed, uint32_t modifiers, int cursor) {
    Bench b;
    buildSmall(b.doc());
    if (armed == Armed::Yes) b.send(b.toolMessage(kSelectorMouseDown, true, kOnQ));
    b.session().setModifiers(modifiers);
    timeAgainstFloor(state, b, b.toolMessage(kSelectorTrackCursor, arrange, at));
    if (b.host().cursorId != cursor)
        state.SkipWithError(("cursor " + std::to_string(b.host().cursorId) + ", expected " + std::to_string(cursor)).c_str());
}

// Arrange Tool, first pick of a single object: the selection of its (one-object) tree, the state, the cursor.
// Each pick is undone by an untimed "AI Select" (which returns the tool to Idle).
void BM_MouseDownArrangeFirstPick(benchmark::State& state) {
    Bench b;
    buildSmall(b.doc());
    host::Message reset = b.toolMessage(kSelectorSelect, true, kOnP);
    timeAgainstFloor(state, b, b.toolMessage(kSelectorMouseDown, true, kOnP), [&] { b.send(reset); });
}

// Arrange Tool, second click on another object of the same layer: the re-stack. The first pick is made again,
// untimed, before each one.
void BM_MouseDownArrangeRestack(benchmark::State& state) {
    Bench b;
    buildSmall(b.doc());
    host::Message pick = b.toolMessage(kSelectorMouseDown, true, kOnP);
    timeAgainstFloor(state, b, b.toolMessage(kSelectorMouseDown, true, kOnQ), [&] { b.send(pick); });
    if (b.host().doc.order(0) != "Q P R Lk") state.SkipWithError(("unexpected order " + b.host().doc.order(0)).c_str());
}

// Lock Tool on an unlocked object: lock it and deselect all art (one layer). Unlocked again, untimed.
void BM_MouseDownLockLock(benchmark::State& state) {
    Bench b;
    buildSmall(b.doc());
    int p = b.doc().findArt("P");
    timeAgainstFloor(state, b, b.toolMessage(kSelectorMouseDown, false, kOnP),
                     [&] { b.doc().art(p).attrs &= ~static_cast<uint32_t>(host::kAttrLocked); });
}

// Lock Tool on a locked object: unlock it and select its (one-object) tree. Locked again, untimed.
void BM_MouseDownLockUnlock(benchmark::State& state) {
    Bench b;
    buildSmall(b.doc());
    int p = b.doc().findArt("P");
    timeAgainstFloor(state, b, b.toolMessage(kSelectorMouseDown, false, kOnP),
                     [&] { b.doc().art(p).attrs |= host::kAttrLocked; });
}

// ---- the tree walks ----

// One big document at a time (only one host may exist): kept while consecutive benchmarks ask for the same one.
struct BigDoc {
    std::string key;
    std::unique_ptr<Bench> bench;
    int root = -1;
    int64_t nodes = 0;
};
BigDoc gBig;

BigDoc& bigDoc(const std::string& key, const std::function<int(host::Document&)>& build) {
    if (gBig.key != key) {
        gBig.bench.reset();
        gBig.bench.reset(new Bench());
        gBig.key = key;
        gBig.root = build(gBig.bench->doc());
        gBig.nodes = gBig.root >= 0 ? bench::subtreeSize(gBig.bench->doc(), gBig.root) : 0;
    }
    return gBig;
}

void dropBigDoc() {
    gBig.bench.reset();
    gBig.key.clear();
}

using Builder = std::function<int(host::Document&)>;

// The module's SelectArtTree, driven by a Lock Tool click on the locked root: the click unlocks the root and
// selects its tree (the root is locked again, untimed, before each click). Each iteration also runs the floor: the
// same host calls in the same order over the same objects, made by a host-side loop; the two take turns going
// first. The click's fixed part (frame, pick, unlock, cursor: select_art_tree/fixed_part) is a few microseconds.
void BM_SelectArtTree(benchmark::State& state, const std::string& key, const Builder& build) {
    BigDoc& d = bigDoc(key, build);
    Bench& b = *d.bench;
    host::Message click = b.toolMessage(kSelectorMouseDown, false, bench::kOnObject);
    AIArtHandle root = host::Host::artHandle(d.root);
    std::vector<double> own, base;
    bench::CallCounts c(b.host());
    int64_t walks = 0;
    uint64_t floorCalls = 0;
    for (auto _ : state) {
        auto floorWalk = [&] {
            bench::HeldSuites suites;  // the loop's own acquisition, outside its timing
            uint64_t c0 = b.host().callCount;
            auto t0 = Clock::now();
            bench::floorSelectArtTree(suites.art, root);
            base.push_back(seconds(t0, Clock::now()));
            floorCalls += b.host().callCount - c0;
        };
        bool floorFirst = (walks & 1) != 0;
        if (floorFirst) floorWalk();
        b.doc().art(d.root).attrs |= host::kAttrLocked;
        auto t0 = Clock::now();
        b.send(click);
        auto t1 = Clock::now();
        own.push_back(seconds(t0, t1));
        state.SetIterationTime(seconds(t0, t1));
        if (!floorFirst) floorWalk();
        ++walks;
    }
    b.checkClean("walk");
    if ((b.doc().art(d.root).attrs & host::kAttrLocked) != 0) state.SkipWithError("the click did not unlock the root");
    const host::Host& h = b.host();
    double per = static_cast<double>(walks) * static_cast<double>(d.nodes);
    // Counted over both the clicks and the floor loops, which make the same calls.
    state.counters["nodes"] = static_cast<double>(d.nodes);
    state.counters["set_attr_per_node"] = c.since(h, "AI Art Suite.SetArtUserAttr") / (2 * per);
    state.counters["tree_queries_per_node"] =
        (c.since(h, "AI Art Suite.GetArtFirstChild") + c.since(h, "AI Art Suite.GetArtSibling") +
         c.since(h, "AI Art Suite.GetArtParent")) / (2 * per);
    state.counters["floor_calls_per_node"] = static_cast<double>(floorCalls) / per;
    double mine = median(own), theirs = median(base);
    state.counters["median_ms"] = mine * 1e3;
    state.counters["floor_median_ms"] = theirs * 1e3;
    state.counters["x_floor"] = theirs > 0 ? mine / theirs : 0;
    state.counters["ns_per_node"] = mine * 1e9 / static_cast<double>(d.nodes);
}

// The click of BM_SelectArtTree on a locked root without members: everything but the walk itself
// (the walk's first two calls, the root's attribute write and its first-child query, are included).
void BM_SelectArtTreeFixedPart(benchmark::State& state) {
    dropBigDoc();
    Bench b;
    int layer = b.doc().addLayer("One");
    int root = b.doc().addShape(layer, -1, "root", host::Shape::Rect, 0, 0, 10, 10);
    timeAgainstFloor(state, b, b.toolMessage(kSelectorMouseDown, false, bench::kOnObject),
                     [&] { b.doc().art(root).attrs |= host::kAttrLocked; });
}

// The module's DeselectAllArt over many layers, driven by a Lock Tool click on empty canvas (cursor, then
// deselect all), paired with the floor loop as above. The click's fixed part: the hit test's miss over every layer
// (host/hit_test_miss) and the frame.
void BM_DeselectAll(benchmark::State& state, int layers, int perLayer) {
    BigDoc& d = bigDoc("layers" + std::to_string(layers) + "x" + std::to_string(perLayer), [&](host::Document& doc) {
        bench::buildLayers(doc, layers, perLayer);
        return -1;
    });
    Bench& b = *d.bench;
    host::Message click = b.toolMessage(kSelectorMouseDown, false, bench::kOnEmptyCanvas);
    std::vector<double> own, base;
    bench::CallCounts c(b.host());
    int64_t n = 0;
    for (auto _ : state) {
        auto floorLoop = [&] {
            bench::HeldSuites suites;
            auto t0 = Clock::now();
            bench::floorDeselectAllArt(suites.layer);
            base.push_back(seconds(t0, Clock::now()));
        };
        bool floorFirst = (n & 1) != 0;
        if (floorFirst) floorLoop();
        auto t0 = Clock::now();
        b.send(click);
        auto t1 = Clock::now();
        own.push_back(seconds(t0, t1));
        state.SetIterationTime(seconds(t0, t1));
        if (!floorFirst) floorLoop();
        ++n;
    }
    b.checkClean("deselect all");
    state.counters["deselect_calls_per_layer"] =
        c.since(b.host(), "AI Layer Suite.DeselectArtOnLayer") / (2.0 * static_cast<double>(n) * layers);
    double mine = median(own), theirs = median(base);
    state.counters["median_us"] = mine * 1e6;
    state.counters["floor_median_us"] = theirs * 1e6;
    state.counters["x_floor"] = theirs > 0 ? mine / theirs : 0;
}

void BM_HostHitTestMissLayers(benchmark::State& state, int layers, int perLayer) {
    BigDoc& d = bigDoc("layers" + std::to_string(layers) + "x" + std::to_string(perLayer), [&](host::Document& doc) {
        bench::buildLayers(doc, layers, perLayer);
        return -1;
    });
    const host::Document& doc = d.bench->doc();
    for (auto _ : state) benchmark::DoNotOptimize(doc.hitTest(bench::kOnEmptyCanvas.h, bench::kOnEmptyCanvas.v));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(doc.arts().size()));
}

// ---- the host's call gate ----

// One call of the cheapest operation (the modifier query): the gate is nearly all of it.
void BM_GateModifierQuery(benchmark::State& state, bool logging, int faultRules) {
    dropBigDoc();
    Bench b(logging);
    for (int i = 0; i < faultRules; ++i) {
        host::FaultRule r;
        r.target = host::FaultRule::Target::Operation;
        r.op = host::SuiteRegistry::instance().findOp("AI Art Suite.ReorderArt");
        r.when = host::FaultRule::When::Nth;
        r.n = 1u << 30;
        b.session().addFault(r);
    }
    bench::HeldSuites s;
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.tracker->GetModifiers(nullptr));
        if (logging && (++n & 4095) == 0) {
            state.PauseTiming();
            b.trimRecords();
            state.ResumeTiming();
        }
    }
}

// The basic suite's string comparison, as the frame's routing makes it: two texts logged when logging is on.
void BM_GateIsEqual(benchmark::State& state, bool logging) {
    dropBigDoc();
    Bench b(logging);
    bench::HeldSuites s;
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.basic->IsEqual(kSelectorTrackCursor, kSelectorMouseDown));
        if (logging && (++n & 4095) == 0) {
            state.PauseTiming();
            b.trimRecords();
            state.ResumeTiming();
        }
    }
}

// One acquisition and its release, of a suite whose name is longer than a short string.
void BM_GateAcquireRelease(benchmark::State& state, bool logging) {
    dropBigDoc();
    Bench b(logging);
    const SPBasicSuite* basic = host::hostBasicSuite();
    int64_t n = 0;
    for (auto _ : state) {
        const void* t = nullptr;
        basic->AcquireSuite(kSuiteUnicodeString.name, kSuiteUnicodeString.version, &t);
        basic->ReleaseSuite(kSuiteUnicodeString.name, kSuiteUnicodeString.version);
        if (logging && (++n & 2047) == 0) {
            state.PauseTiming();
            b.trimRecords();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// ---- the document model as the document grows ----

// Hit test over a row of N objects, straight on the model: the frontmost object, the backmost, and a miss.
void BM_HostHitTest(benchmark::State& state, int which) {
    int n = static_cast<int>(state.range(0));
    BigDoc& d = bigDoc("row" + std::to_string(n), [&](host::Document& doc) {
        bench::buildRow(doc, n);
        return -1;
    });
    const host::Document& doc = d.bench->doc();
    double h = which == 0 ? 10.0 * (n - 1) + 5 : which == 1 ? 5 : -50;
    int want = which == 0 ? n - 1 : which == 1 ? 0 : -1;
    int got = doc.hitTest(h, 5);
    if (got != want) state.SkipWithError("hit test found the wrong object");
    for (auto _ : state) benchmark::DoNotOptimize(doc.hitTest(h, 5));
    state.SetComplexityN(n);
}

// The suite's hit test plus its is-hit and group queries, as the module asks them, on the frontmost object.
void BM_HostHitTestSuiteFront(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    BigDoc& d = bigDoc("row" + std::to_string(n), [&](host::Document& doc) {
        bench::buildRow(doc, n);
        return -1;
    });
    bench::HeldSuites s;
    AIRealPoint at{static_cast<AIReal>(10.0 * (n - 1) + 5), 5};
    int64_t i = 0;
    for (auto _ : state) {
        AIHitRef hit = nullptr;
        s.hitTest->HitTest(nullptr, &at, kHitRequestAll, &hit);
        benchmark::DoNotOptimize(s.hitTest->IsHit(hit));
        benchmark::DoNotOptimize(s.hitTest->GetGroup(hit));
        if ((++i & 0xFFFF) == 0) {  // hit records are numbered in 24 bits: start again before they run out
            state.PauseTiming();
            d.bench->host().hits.clear();
            state.ResumeTiming();
        }
    }
    d.bench->checkClean("hit test suite");
    d.bench->host().hits.clear();
    state.SetComplexityN(n);
}

// Tree queries on the middle child of a group of N members; `query` makes one.
template <typename Out, typename Query>
void timeTreeQuery(benchmark::State& state, Query query) {
    int n = static_cast<int>(state.range(0));
    BigDoc& d = bigDoc("wide" + std::to_string(n), [&](host::Document& doc) { return bench::buildWide(doc, n); });
    bench::HeldSuites s;
    AIArtHandle mid = host::Host::artHandle(d.bench->doc().art(d.root).children[static_cast<size_t>(n / 2)]);
    for (auto _ : state) {
        Out out = nullptr;
        query(s.art, mid, &out);
        benchmark::DoNotOptimize(out);
    }
    d.bench->checkClean("tree query");
    state.SetComplexityN(n);
}

void BM_HostSiblingQuery(benchmark::State& state) {
    timeTreeQuery<AIArtHandle>(state, [](const AIArtSuite* art, AIArtHandle a, AIArtHandle* out) { art->GetArtSibling(a, out); });
}

void BM_HostParentQuery(benchmark::State& state) {
    timeTreeQuery<AIArtHandle>(state, [](const AIArtSuite* art, AIArtHandle a, AIArtHandle* out) { art->GetArtParent(a, out); });
}

void BM_HostLayerOfArt(benchmark::State& state) {
    timeTreeQuery<AILayerHandle>(state,
                                 [](const AIArtSuite* art, AIArtHandle a, AILayerHandle* out) { art->GetLayerOfArt(a, out); });
}

// Re-stack inside a group of N members: the backmost member moves above the frontmost one and back again.
void BM_HostReorder(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    BigDoc& d = bigDoc("wide" + std::to_string(n), [&](host::Document& doc) { return bench::buildWide(doc, n); });
    host::Document& doc = d.bench->doc();
    int back = doc.art(d.root).children.front();
    int front = doc.art(d.root).children.back();
    int middle = doc.art(d.root).children[static_cast<size_t>(n / 2)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.reorder(back, host::kPlacementAbove, front));
        benchmark::DoNotOptimize(doc.reorder(back, host::kPlacementBelow, middle));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetComplexityN(n);
}

// Next layer over a document of N layers.
void BM_HostNextLayer(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    bigDoc("layers" + std::to_string(n) + "x1", [&](host::Document& doc) {
        bench::buildLayers(doc, n, 1);
        return -1;
    });
    bench::HeldSuites s;
    AILayerHandle mid = host::Host::layerHandle(n / 2);
    for (auto _ : state) {
        AILayerHandle out = nullptr;
        s.layer->GetNextLayer(mid, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(n);
}

// Deselect on one layer of 10 objects while the document holds N layers of 10.
void BM_HostDeselectOneLayer(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    bigDoc("layers" + std::to_string(n) + "x10", [&](host::Document& doc) {
        bench::buildLayers(doc, n, 10);
        return -1;
    });
    bench::HeldSuites s;
    AILayerHandle mid = host::Host::layerHandle(n / 2);
    for (auto _ : state) s.layer->DeselectArtOnLayer(mid);
    state.SetComplexityN(n);
}

void registerAll() {
    using benchmark::RegisterBenchmark;
    auto msg = [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Unit(benchmark::kMicrosecond); };

    msg(RegisterBenchmark("frame_floor/quiet", BM_FrameFloor, false));
    msg(RegisterBenchmark("frame_floor/logged", BM_FrameFloor, true));
    const uint32_t mod = kModifierPlacement;
    const AIRealPoint empty = bench::kOnEmptyCanvas;
    msg(RegisterBenchmark("track_cursor/arrange/idle/object", BM_Track, true, kOnP, Armed::No, 0u, 18021));
    msg(RegisterBenchmark("track_cursor/arrange/idle/empty", BM_Track, true, empty, Armed::No, 0u, 18001));
    msg(RegisterBenchmark("track_cursor/arrange/armed/object", BM_Track, true, kOnP, Armed::Yes, 0u, 18022));
    msg(RegisterBenchmark("track_cursor/arrange/armed/empty", BM_Track, true, empty, Armed::Yes, 0u, 18002));
    msg(RegisterBenchmark("track_cursor/arrange/armed/object_modifier", BM_Track, true, kOnP, Armed::Yes, mod, 18023));
    msg(RegisterBenchmark("track_cursor/lock/object", BM_Track, false, kOnP, Armed::No, 0u, 18007));
    msg(RegisterBenchmark("track_cursor/lock/locked_object", BM_Track, false, kOnLocked, Armed::No, 0u, 18008));
    msg(RegisterBenchmark("track_cursor/lock/empty", BM_Track, false, empty, Armed::No, 0u, 18009));
    msg(RegisterBenchmark("mouse_down/arrange/first_pick", BM_MouseDownArrangeFirstPick));
    msg(RegisterBenchmark("mouse_down/arrange/restack_same_layer", BM_MouseDownArrangeRestack));
    msg(RegisterBenchmark("mouse_down/lock/lock", BM_MouseDownLockLock));
    msg(RegisterBenchmark("mouse_down/lock/unlock", BM_MouseDownLockUnlock));

    const int kMillion = 1000000;
    struct Shape {
        std::string name;
        Builder build;
    };
    const Shape shapes[] = {
        {"wide_1M", [=](host::Document& d) { return bench::buildWide(d, kMillion); }},
        {"deep_1M", [=](host::Document& d) { return bench::buildDeep(d, kMillion); }},
        {"balanced_10x7", [](host::Document& d) { return bench::buildBalanced(d, 10, 7); }},
    };
    auto walk = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    };
    for (const Shape& sh : shapes)
        walk(RegisterBenchmark(("select_art_tree/" + sh.name).c_str(), BM_SelectArtTree, sh.name, sh.build));
    msg(RegisterBenchmark("select_art_tree/fixed_part", BM_SelectArtTreeFixedPart));

    auto layers = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    };
    layers(RegisterBenchmark("deselect_all/10000_layers", BM_DeselectAll, 10000, 10));
    RegisterBenchmark("host/hit_test_miss/10000_layers", BM_HostHitTestMissLayers, 10000, 10)
        ->Unit(benchmark::kMicrosecond);

    RegisterBenchmark("gate/modifier_query/quiet", BM_GateModifierQuery, false, 0);
    RegisterBenchmark("gate/modifier_query/logged", BM_GateModifierQuery, true, 0);
    RegisterBenchmark("gate/modifier_query/quiet_8_fault_rules", BM_GateModifierQuery, false, 8);
    RegisterBenchmark("gate/is_equal/quiet", BM_GateIsEqual, false);
    RegisterBenchmark("gate/is_equal/logged", BM_GateIsEqual, true);
    RegisterBenchmark("gate/acquire_release/quiet", BM_GateAcquireRelease, false);
    RegisterBenchmark("gate/acquire_release/logged", BM_GateAcquireRelease, true);

    auto sizes = [](benchmark::internal::Benchmark* b) {
        b->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
    };
    sizes(RegisterBenchmark("host/hit_test/front", BM_HostHitTest, 0));
    sizes(RegisterBenchmark("host/hit_test/back", BM_HostHitTest, 1));
    sizes(RegisterBenchmark("host/hit_test/miss", BM_HostHitTest, 2));
    sizes(RegisterBenchmark("host/hit_test_suite/front", BM_HostHitTestSuiteFront));
    sizes(RegisterBenchmark("host/sibling_query", BM_HostSiblingQuery));
    sizes(RegisterBenchmark("host/parent_query", BM_HostParentQuery));
    sizes(RegisterBenchmark("host/layer_of_art", BM_HostLayerOfArt));
    sizes(RegisterBenchmark("host/reorder", BM_HostReorder));
    sizes(RegisterBenchmark("host/next_layer", BM_HostNextLayer));
    sizes(RegisterBenchmark("host/deselect_one_layer", BM_HostDeselectOneLayer));
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    dropBigDoc();
    benchmark::Shutdown();
    return 0;
}

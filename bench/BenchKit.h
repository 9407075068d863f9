// What the benchmarks and the instruction-count driver share: documents of a given shape, a started session with
// its messages prepared once, and the host-side loops that make the same host calls as the module's walks with
// nothing in between (the floors the module is measured against).
#pragma once

#include <cstdint>
#include <string>

#include "iface/Interface.h"
#include "core/Session.h"

namespace bench {

using namespace host::iface;  // the host's own declaration of the interface

// A point inside every object the builders below put at the front, and one outside all of them.
constexpr AIRealPoint kOnObject{5, 5};
constexpr AIRealPoint kOnEmptyCanvas{5000, 5000};

// One layer holding a group "root" with `children` rectangles, all under kOnObject. Returns the root.
int buildWide(host::Document& doc, int children);
// One layer holding a chain of `levels` nested groups ending in a rectangle, and one rectangle in front of the
// chain inside the outermost group, so that the hit test stops at once: root { chain... front }. Returns the root.
int buildDeep(host::Document& doc, int levels);
// One layer holding a full tree of the given fan-out and number of levels (the root is level 1); groups inside,
// rectangles at the last level. Returns the root.
int buildBalanced(host::Document& doc, int fanout, int levels);
// `layers` layers, each with `perLayer` rectangles well away from kOnEmptyCanvas.
void buildLayers(host::Document& doc, int layers, int perLayer);
// One layer with `objects` top-level rectangles side by side (object i covers x in [10 i, 10 i + 9]), so that a
// point picks which one is hit: the frontmost object is the last one.
void buildRow(host::Document& doc, int objects);
// The small document of the message benchmarks: P, Q, R side by side on one layer, and Lk, locked, beside them.
constexpr AIRealPoint kOnP{5, 5};
constexpr AIRealPoint kOnQ{15, 5};
constexpr AIRealPoint kOnLocked{35, 5};
void buildSmall(host::Document& doc);
// Number of objects below and including root.
int64_t subtreeSize(const host::Document& doc, int root);

// A loaded and started module with the host's gate logging switched off (quiet mode: calls are still counted and
// checked, faults still injected, but no call record is kept). Aborts with a message when anything fails.
class Bench {
public:
    // modulePath: another module than the one beside the program (the 32-bit product, run under emulation).
    explicit Bench(bool logging = false, const std::string& modulePath = std::string());
    host::Session& session() { return s_; }
    host::Host& host() { return s_.host(); }
    host::Document& doc() { return s_.doc(); }
    // A prepared "AI Tool" message for one of the two tools.
    host::Message toolMessage(const char* selector, bool arrange, AIRealPoint at) const;
    // Sends it; aborts on a violation of the host's rules, so that a benchmark never measures a broken run.
    ASErr send(const host::Message& m);
    void checkClean(const char* where) const;
    // Drops the call log and the sent-message list (a long run with logging on would otherwise grow without end).
    void trimRecords();

private:
    static host::SessionOptions options(const std::string& modulePath);
    host::Session s_;
};

// The host's own suite tables, acquired through the basic suite as the module would (so the gate's checks pass)
// and released again at the end of the scope.
class HeldSuites {
public:
    HeldSuites();
    ~HeldSuites();
    const AIArtSuite* art = nullptr;
    const AILayerSuite* layer = nullptr;
    const AIHitTestSuite* hitTest = nullptr;
    const ADMTrackerSuite* tracker = nullptr;
    const SPBasicSuite* basic = nullptr;
};

// The same calls, in the same order, over the same objects as the module's SelectArtTree, straight from the host.
void floorSelectArtTree(const AIArtSuite* art, AIArtHandle root);
// The same calls as the module's DeselectAllArt.
void floorDeselectAllArt(const AILayerSuite* layer);

// Host calls of every operation, per operation name, between two snapshots of the counters.
struct CallCounts {
    explicit CallCounts(const host::Host& h);
    uint64_t since(const host::Host& h, const char* fullName) const;
    uint64_t totalSince(const host::Host& h) const;
    std::vector<uint64_t> at;
    uint64_t total;
};

}  // namespace bench

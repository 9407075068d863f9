/*
 * Builds documents of known shapes, runs the module in the simulated host and supplies the loops
 * it is measured against. A Bench loads and starts the module; the caller then fills its document
 * with a builder, prepares messages with toolMessage and passes them to send. HeldSuites holds the
 * suite tables that the floor loops call, and CallCounts subtracts an earlier reading of the
 * host's counters from the present one. Set-up errors and rule violations end in die, which exits
 * the process, so callers have no error of that kind to handle.
 */
#include "BenchKit.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Registry.h"

namespace bench {

using host::Document;
using host::Shape;

int buildWide(Document& doc, int children) {
    int layer = doc.addLayer("Wide");
    int root = doc.addGroup(layer, -1, "root");
    for (int i = 0; i < children; ++i) doc.addShape(layer, root, "w" + std::to_string(i), Shape::Rect, 0, 0, 10, 10);
    return root;
}

// The root counts as the first level. With levels = 3 the chain is root, d1, d2; "bottom" goes
// into d2 and "front" into root, five objects in all. "front" is added last because later members
// lie in front.
int buildDeep(Document& doc, int levels) {
    int layer = doc.addLayer("Deep");
    int root = doc.addGroup(layer, -1, "root");
    int parent = root;
    for (int i = 1; i < levels; ++i) parent = doc.addGroup(layer, parent, "d" + std::to_string(i));
    doc.addShape(layer, parent, "bottom", Shape::Rect, 0, 0, 10, 10);
    doc.addShape(layer, root, "front", Shape::Rect, 0, 0, 10, 10);
    return root;
}

// Grows the tree one level at a time, keeping the last level's IDs as the next parents. Fan-out 2
// with 3 levels gives the root, 2 groups and 4 rectangles; levels = 1 leaves just the root group.
int buildBalanced(Document& doc, int fanout, int levels) {
    int layer = doc.addLayer("Balanced");
    int root = doc.addGroup(layer, -1, "root");
    std::vector<int> level{root};
    for (int depth = 2; depth <= levels; ++depth) {
        std::vector<int> next;
        next.reserve(level.size() * static_cast<size_t>(fanout));
        for (int parent : level)
            for (int k = 0; k < fanout; ++k) {
                // Numbered by the document's object count, since k starts again at 0 for each
                // parent and would repeat names.
                std::string name = "b" + std::to_string(doc.arts().size());
                next.push_back(depth == levels ? doc.addShape(layer, parent, name, Shape::Rect, 0, 0, 10, 10)
                                               : doc.addGroup(layer, parent, name));
            }
        level.swap(next);
    }
    return root;
}

void buildLayers(Document& doc, int layers, int perLayer) {
    for (int l = 0; l < layers; ++l) {
        int layer = doc.addLayer("L" + std::to_string(l));
        for (int i = 0; i < perLayer; ++i)
            doc.addShape(layer, -1, "o" + std::to_string(doc.arts().size()), Shape::Rect, 0, 0, 10, 10);
    }
}

void buildRow(Document& doc, int objects) {
    int layer = doc.addLayer("Row");
    for (int i = 0; i < objects; ++i)
        doc.addShape(layer, -1, "r" + std::to_string(i), Shape::Rect, 10.0 * i, 0, 10.0 * i + 9, 9);
}

void buildSmall(Document& doc) {
    int layer = doc.addLayer("Artwork");
    doc.addShape(layer, -1, "P", Shape::Rect, 0, 0, 9, 9);
    doc.addShape(layer, -1, "Q", Shape::Rect, 10, 0, 19, 9);
    doc.addShape(layer, -1, "R", Shape::Rect, 20, 0, 29, 9);
    int lk = doc.addShape(layer, -1, "Lk", Shape::Rect, 30, 0, 39, 9);
    // Set straight on the model, not through a suite, so no host call is made; the other attribute
    // bits are kept.
    doc.art(lk).attrs |= host::kAttrLocked;
}

// Keeps its own stack instead of recursing, so a chain of a million nested groups cannot exhaust
// the call stack. A root without children gives 1.
int64_t subtreeSize(const Document& doc, int root) {
    int64_t n = 0;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        int a = todo.back();
        todo.pop_back();
        ++n;
        for (int c : doc.art(a).children) todo.push_back(c);
    }
    return n;
}

// std::exit does not unwind the stack, so a Bench or HeldSuites held in a local variable is not
// destroyed.
static void die(const std::string& text) {
    std::fprintf(stderr, "bench: %s\n", text.c_str());
    std::exit(2);
}

host::SessionOptions Bench::options(const std::string& modulePath) {
    host::SessionOptions o;
    o.modulePath = modulePath;
    return o;
}

Bench::Bench(bool logging, const std::string& modulePath) : s_(options(modulePath)) {
    std::string err;
    if (!s_.load(&err)) die("cannot load the module: " + err);
    // Set before startup, so that the calls made during startup already follow the chosen logging
    // mode.
    s_.host().logging = logging;
    if (s_.startup() != 0) die("startup failed");
    // Startup can return 0 and still have broken a host rule, so the violations are looked at
    // separately.
    checkClean("startup");
}

host::Message Bench::toolMessage(const char* selector, bool arrange, AIRealPoint at) const {
    host::Message m;
    m.caller = kCallerTool;
    m.selector = selector;
    // Looks the tool up by name among those the module added, so the module must have been started
    // first.
    m.handle = s_.toolHandle(arrange ? "Arrange Tool" : "Lock Tool");
    if (m.handle == nullptr) die("the module added no tool of that name");
    m.point = at;
    return m;
}

// An error code from the module is handed back and does not stop the run; a recorded violation
// does.
ASErr Bench::send(const host::Message& m) {
    ASErr r = s_.send(m);
    if (!s_.violations().empty()) checkClean(m.selector.c_str());
    return r;
}

void Bench::checkClean(const char* where) const {
    if (s_.violations().empty()) return;
    die(std::string("the host found a violation (") + where + "): " + s_.violations().front().text);
}

void Bench::trimRecords() { s_.host().log.clear(); }

// Each table is checked for an error code and for null, so the suite members are usable once the
// constructor returns. A suite added here needs a matching release in the destructor.
HeldSuites::HeldSuites() {
    basic = host::hostBasicSuite();
    auto get = [&](const char* name, int32_t version) {
        const void* table = nullptr;
        if (basic->AcquireSuite(name, version, &table) != 0 || table == nullptr)
            die(std::string("cannot acquire ") + name);
        return table;
    };
    art = static_cast<const AIArtSuite*>(get(kSuiteArt.name, kSuiteArt.version));
    layer = static_cast<const AILayerSuite*>(get(kSuiteLayer.name, kSuiteLayer.version));
    hitTest = static_cast<const AIHitTestSuite*>(get(kSuiteHitTest.name, kSuiteHitTest.version));
    tracker = static_cast<const ADMTrackerSuite*>(get(kSuiteADMTracker.name, kSuiteADMTracker.version));
}

HeldSuites::~HeldSuites() {
    basic->ReleaseSuite(kSuiteArt.name, kSuiteArt.version);
    basic->ReleaseSuite(kSuiteLayer.name, kSuiteLayer.version);
    basic->ReleaseSuite(kSuiteHitTest.name, kSuiteHitTest.version);
    basic->ReleaseSuite(kSuiteADMTracker.name, kSuiteADMTracker.version);
}

// Marks each object before its children, without recursion or a stack. For root { A { B }, C } it
// marks root, A and B, climbs from B to A, steps to A's sibling C and marks it, then climbs to
// root and stops. Added or dropped queries would make the floor differ from the module's walk.
void floorSelectArtTree(const AIArtSuite* art, AIArtHandle root) {
    art->SetArtUserAttr(root, 1, 1);
    AIArtHandle current = nullptr;
    art->GetArtFirstChild(root, &current);
    if (current == nullptr) return;
    AIArtHandle previous = nullptr;
    bool ascending = false;
    // Stopping at root keeps the walk away from root's own siblings.
    while (current != nullptr && current != root) {
        // Ascending means current is marked and its children are done, so it is not marked again;
        // the walk looks for a sibling or climbs further.
        if (ascending) {
            previous = current;
            current = nullptr;
            art->GetArtSibling(previous, &current);
            if (current != nullptr)
                ascending = false;
            else
                art->GetArtParent(previous, &current);
        } else {
            art->SetArtUserAttr(current, 1, 1);
            previous = current;
            // Cleared before the query, so a call that writes nothing reads as "no child" and not
            // as the old object.
            current = nullptr;
            art->GetArtFirstChild(previous, &current);
            if (current != nullptr) continue;
            art->GetArtSibling(previous, &current);
            if (current != nullptr) continue;
            art->GetArtParent(previous, &current);
            ascending = true;
        }
    }
}

void floorDeselectAllArt(const AILayerSuite* layer) {
    AILayerHandle l = nullptr;
    layer->GetNextLayer(nullptr, &l);
    while (l != nullptr) {
        layer->DeselectArtOnLayer(l);
        // Starts as null, so the loop ends if the query writes nothing.
        AILayerHandle next = nullptr;
        layer->GetNextLayer(l, &next);
        l = next;
    }
}

// Copies the whole table of counters, so take the snapshot outside a timed stretch.
CallCounts::CallCounts(const host::Host& h) : at(h.opCalls), total(h.callCount) {}

// Takes suite and operation joined by a dot, such as "AI Art Suite.SetArtUserAttr". An unknown
// name stops the program, as a returned 0 would look like a real count.
uint64_t CallCounts::since(const host::Host& h, const char* fullName) const {
    const host::Op* op = host::SuiteRegistry::instance().findOp(fullName);
    if (op == nullptr) die(std::string("no host operation ") + fullName);
    return h.opCalls[op->index] - at[op->index];
}

uint64_t CallCounts::totalSince(const host::Host& h) const { return h.callCount - total; }

}  // namespace bench

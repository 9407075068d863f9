// Sends N messages of one kind to the module in a quiet simulated host, for instruction counts under callgrind:
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=pellistra_measured
//       build/bench/bin/pellistra_msgcount track-lock-object 2000
//
// With --module PATH it loads that module instead; for the 32-bit product (run under emulation) it also prints the
// guest instructions the module executed per message, counted by the emulator (no callgrind needed):
//
//   build/bench/bin/pellistra_msgcount --module build/win32/bin/PellistraTool.aip track-lock-object 2000
//
// Only pellistra_measured (one message, or one host-side floor loop) is collected: building the document, start-up
// and the untimed resets between clicks are not. The program prints what it measured and the host calls made
// per message, and exits non-zero when the module broke one of the host's rules or the result is not as expected.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "BenchKit.h"
#include "iface/Interface.h"
#include "pe32/Pe32Module.h"

namespace {

using namespace host::iface;

using bench::Bench;

using bench::buildSmall;
using bench::kOnLocked;
using bench::kOnP;
using bench::kOnQ;

struct Kind {
    const char* name;
    const char* what;
};

const Kind kKinds[] = {
    {"floor", "\"AI Tool\" with a selector nobody handles: acquire and release of every suite"},
    {"track-arrange-idle-object", "AI Track Cursor, Arrange Tool, Idle, over an object"},
    {"track-arrange-idle-empty", "AI Track Cursor, Arrange Tool, Idle, over empty canvas"},
    {"track-arrange-armed-object", "AI Track Cursor, Arrange Tool, Armed, over an object"},
    {"track-arrange-armed-empty", "AI Track Cursor, Arrange Tool, Armed, over empty canvas"},
    {"track-lock-object", "AI Track Cursor, Lock Tool, over an unlocked object"},
    {"track-lock-locked", "AI Track Cursor, Lock Tool, over a locked object"},
    {"track-lock-empty", "AI Track Cursor, Lock Tool, over empty canvas"},
    {"down-arrange-first-pick", "AI Mouse Down, Arrange Tool, first pick of one object"},
    {"down-arrange-restack", "AI Mouse Down, Arrange Tool, re-stack on the same layer"},
    {"down-lock-lock", "AI Mouse Down, Lock Tool, lock an object (one layer)"},
    {"down-lock-unlock", "AI Mouse Down, Lock Tool, unlock an object and select its tree (one object)"},
    {"walk-wide", "Lock Tool click selecting a group of SIZE members"},
    {"walk-deep", "Lock Tool click selecting a chain of SIZE nested groups"},
    {"walk-balanced", "Lock Tool click selecting a 10-ary tree of SIZE levels"},
    {"floor-walk-wide", "host-side loop making the walk's calls over a group of SIZE members"},
    {"floor-walk-deep", "host-side loop making the walk's calls over a chain of SIZE nested groups"},
    {"floor-walk-balanced", "host-side loop making the walk's calls over a 10-ary tree of SIZE levels"},
    {"deselect-layers", "Lock Tool click on empty canvas over SIZE layers of 10 objects (deselect all)"},
    {"floor-deselect-layers", "host-side loop making deselect-all's calls over SIZE layers of 10 objects"},
    {"hit-test-miss-layers", "the host's hit test on empty canvas over SIZE layers of 10 objects, on the model"},
    {"gate-modifier-query", "one modifier query straight from the host side: little but the gate's own work"},
    {"gate-is-equal", "one string comparison of the basic suite straight from the host side (two texts)"},
};

std::function<void()> gMeasured;

}  // namespace

// The only function callgrind collects in (see the command above). Not inlined, so that it exists by this name.
extern "C" __attribute__((noinline)) void pellistra_measured() { gMeasured(); }

int main(int argc, char** argv) {
    bool logging = false;  // --logged: the gate keeps its call log, as a scenario run does
    std::string module;    // --module PATH: another module
    for (;;) {
        if (argc > 1 && std::strcmp(argv[1], "--logged") == 0) {
            logging = true;
            --argc;
            ++argv;
        } else if (argc > 2 && std::strcmp(argv[1], "--module") == 0) {
            module = argv[2];
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: pellistra_msgcount [--logged] [--module PATH] KIND N [SIZE]\nkinds:\n");
        for (const Kind& k : kKinds) std::fprintf(stderr, "  %-28s %s\n", k.name, k.what);
        return 2;
    }
    std::string kind = argv[1];
    long n = std::atol(argv[2]);
    long size = argc > 3 ? std::atol(argv[3]) : 0;
    const Kind* known = nullptr;
    for (const Kind& k : kKinds)
        if (kind == k.name) known = &k;
    if (known == nullptr || n <= 0) {
        std::fprintf(stderr, "pellistra_msgcount: unknown kind or count\n");
        return 2;
    }

    Bench b(logging, module);
    host::Message m;
    std::function<void()> reset;
    std::function<bool()> check = [] { return true; };
    bool walk = kind.find("walk") != std::string::npos || kind.find("layers") != std::string::npos ||
                kind.rfind("gate-", 0) == 0;
    int root = -1;
    if (!walk) buildSmall(b.doc());

    auto sendIt = [&] { b.send(m); };
    gMeasured = sendIt;
    auto cursorIs = [&](int id) { return [&b, id] { return b.host().cursorId == id; }; };

    if (kind.rfind("gate-", 0) == 0) {
        static bench::HeldSuites* suites = new bench::HeldSuites();  // held to the end of the run
        if (kind == "gate-modifier-query")
            gMeasured = [] { suites->tracker->GetModifiers(nullptr); };
        else
            gMeasured = [] { suites->basic->IsEqual(kSelectorTrackCursor, kSelectorMouseDown); };
    } else if (kind == "floor") {
        m = b.toolMessage("AI Bench Probe", true, kOnP);
    } else if (kind.rfind("track-", 0) == 0) {
        bool arrange = kind.find("arrange") != std::string::npos;
        bool armed = kind.find("armed") != std::string::npos;
        AIRealPoint at = kind.find("empty") != std::string::npos ? bench::kOnEmptyCanvas
                         : kind.find("locked") != std::string::npos ? kOnLocked
                                                                    : kOnP;
        if (armed) b.send(b.toolMessage(kSelectorMouseDown, true, kOnQ));
        m = b.toolMessage(kSelectorTrackCursor, arrange, at);
        int want = kind == "track-arrange-idle-object"    ? 18021
                   : kind == "track-arrange-idle-empty"   ? 18001
                   : kind == "track-arrange-armed-object" ? 18022
                   : kind == "track-arrange-armed-empty"  ? 18002
                   : kind == "track-lock-object"          ? 18007
                   : kind == "track-lock-locked"          ? 18008
                                                          : 18009;
        check = cursorIs(want);
    } else if (kind == "down-arrange-first-pick") {
        host::Message select = b.toolMessage(kSelectorSelect, true, kOnP);
        reset = [&b, select] { b.send(select); };
        m = b.toolMessage(kSelectorMouseDown, true, kOnP);
        check = cursorIs(18022);
    } else if (kind == "down-arrange-restack") {
        host::Message pick = b.toolMessage(kSelectorMouseDown, true, kOnP);
        reset = [&b, pick] { b.send(pick); };
        m = b.toolMessage(kSelectorMouseDown, true, kOnQ);
        check = [&b] { return b.doc().order(0) == "Q P R Lk" && b.host().cursorId == 18021; };
    } else if (kind == "down-lock-lock" || kind == "down-lock-unlock") {
        bool lock = kind == "down-lock-lock";
        int p = b.doc().findArt("P");
        reset = [&b, p, lock] {
            if (lock)
                b.doc().art(p).attrs &= ~static_cast<uint32_t>(host::kAttrLocked);
            else
                b.doc().art(p).attrs |= host::kAttrLocked;
        };
        m = b.toolMessage(kSelectorMouseDown, false, kOnP);
        check = cursorIs(lock ? 18008 : 18007);
    } else {
        if (size <= 0) {
            std::fprintf(stderr, "pellistra_msgcount: %s needs a SIZE\n", kind.c_str());
            return 2;
        }
        if (kind.find("wide") != std::string::npos) root = bench::buildWide(b.doc(), static_cast<int>(size));
        if (kind.find("deep") != std::string::npos) root = bench::buildDeep(b.doc(), static_cast<int>(size));
        if (kind.find("balanced") != std::string::npos)
            root = bench::buildBalanced(b.doc(), 10, static_cast<int>(size));
        if (kind.find("layers") != std::string::npos) bench::buildLayers(b.doc(), static_cast<int>(size), 10);
        if (root >= 0) reset = [&b, root] { b.doc().art(root).attrs |= host::kAttrLocked; };
        if (kind == "hit-test-miss-layers") {
            host::Document* doc = &b.doc();
            gMeasured = [doc] {
                if (doc->hitTest(bench::kOnEmptyCanvas.h, bench::kOnEmptyCanvas.v) != -1) std::abort();
            };
        } else if (kind.rfind("floor-", 0) == 0) {
            static bench::HeldSuites* suites = new bench::HeldSuites();  // held to the end of the run
            AIArtHandle r = host::Host::artHandle(root);
            gMeasured = root >= 0 ? std::function<void()>([r] { bench::floorSelectArtTree(suites->art, r); })
                                  : std::function<void()>([] { bench::floorDeselectAllArt(suites->layer); });
        } else {
            m = b.toolMessage(kSelectorMouseDown, false, root >= 0 ? bench::kOnObject : bench::kOnEmptyCanvas);
            check = cursorIs(root >= 0 ? 18007 : 18009);
        }
    }

    bench::CallCounts counts(b.host());
    uint64_t guest = 0;  // instructions of an emulated module in the measured units
    for (long i = 0; i < n; ++i) {
        if (reset) reset();
        uint64_t before = host::pe32::instructionsExecuted();
        pellistra_measured();
        guest += host::pe32::instructionsExecuted() - before;
    }
    b.checkClean(kind.c_str());
    if (!check()) {
        std::fprintf(stderr, "pellistra_msgcount: %s did not end as expected\n", kind.c_str());
        return 1;
    }
    // Host calls per measured unit, the resets' calls left out (they are messages of their own, counted apart).
    uint64_t total = counts.totalSince(b.host());
    if (kind == "down-arrange-first-pick" || kind == "down-arrange-restack") {
        bench::CallCounts one(b.host());
        reset();
        total -= static_cast<uint64_t>(n) * one.totalSince(b.host());
    }
    int64_t nodes = root >= 0 ? bench::subtreeSize(b.doc(), root) : 0;
    std::printf("kind %s\nwhat %s\nmessages %ld\nhost_calls_per_message %.2f\n", kind.c_str(), known->what, n,
                static_cast<double>(total) / static_cast<double>(n));
    if (guest > 0)
        std::printf("guest_instructions_per_message %.1f\n", static_cast<double>(guest) / static_cast<double>(n));
    if (nodes > 0) std::printf("nodes %lld\n", static_cast<long long>(nodes));
    if (size > 0 && root < 0) std::printf("layers %ld\n", size);
    return 0;
}

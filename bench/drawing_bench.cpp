// Real drawings: the time to open each of the largest openclipart drawings beside librsvg loading the same file,
// the cost of one whole click message (host and module) on each, and the tree walk per object on a real drawing.
//
//   pellistra_drawing_bench [--rounds N] [--clicks N] FILE...
//
// Opening: the host's reader (host::svg::Drawing::open: XML, geometry, the document) and librsvg's load
// (rsvg_handle_new_from_gfile_sync: XML and its own tree, ready to render), taking turns, N rounds each; the
// medians and their ratio. Clicks go through host::Session::send with the drawing as the document, quiet gate,
// each timed alone, median of N:
//   track       AI Track Cursor, Arrange Tool, over the object at the point (the hit test and the cursor)
//   pick        AI Mouse Down, Arrange Tool, first click at the point: the hit test and the selection of the
//               hit's group object with everything inside it (undone, untimed, by an "AI Select")
//   lock        AI Mouse Down, Lock Tool on an unlocked object: lock it and clear the selection (unlocked again,
//               untimed)
// The point: the first point of a 32 x 32 grid over the viewBox (without one, over what the leaves cover), from
// the centre outwards, where the host hits an unlocked leaf of an unlocked object. The walk per object: a Lock
// Tool click on the largest group object of all the drawings, locked (the click unlocks it and selects its
// tree), its median over the objects of that tree.
// first track: the same tracking message once, on a copy of the drawing just opened (the hit leaf's curves and
// their index are made by that click). Then, per file, the path data alone: every path's `d` read by the host's
// reader (commands and bounds) and by lib2geom's parser (its paths), medians of the rounds, in MB/s.
// Prints Markdown tables. Not a test: it never fails on a slow figure.
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <2geom/svg-path-parser.h>
#include <pugixml.hpp>

#include "BenchKit.h"
#include "core/Host.h"
#include "svg/PathData.h"
#include "svg/Svg.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace host::iface;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double rsvgLoad(const std::string& file) {
    auto t0 = Clock::now();
    GFile* f = g_file_new_for_path(file.c_str());
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_gfile_sync(f, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &err);
    double t = seconds(t0, Clock::now());
    if (!h) {
        std::fprintf(stderr, "librsvg cannot load %s: %s\n", file.c_str(), err ? err->message : "?");
        std::exit(1);
    }
    g_object_unref(h);
    g_object_unref(f);
    return t;
}

double hostOpen(const std::string& file, std::unique_ptr<host::svg::Drawing>* keep = nullptr) {
    host::svg::Error error;
    auto t0 = Clock::now();
    std::unique_ptr<host::svg::Drawing> d = host::svg::Drawing::open(file, &error);
    double t = seconds(t0, Clock::now());
    if (!d) {
        std::fprintf(stderr, "the host cannot open %s: %s\n", file.c_str(), error.text().c_str());
        std::exit(1);
    }
    if (keep) *keep = std::move(d);
    return t;
}

int64_t treeSize(const host::Document& doc, int art) {
    int64_t n = 1;
    for (int c : doc.art(art).children) n += treeSize(doc, c);
    return n;
}

struct Found {
    bool ok = false;
    AIRealPoint at{0, 0};
    int leaf = -1, object = -1;
};

// Where the drawing is: its viewBox, or without one what its leaves cover.
host::svg::ViewBox extent(const host::svg::Drawing& d) {
    host::svg::ViewBox vb = d.viewBox();
    if (vb.given && vb.width > 0 && vb.height > 0) return vb;
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const host::Art& a : d.document().arts()) {
        if (a.shape == host::Shape::Group) continue;
        if (!any) x1 = a.x1, y1 = a.y1, x2 = a.x2, y2 = a.y2;
        x1 = std::min(x1, a.x1), y1 = std::min(y1, a.y1), x2 = std::max(x2, a.x2), y2 = std::max(y2, a.y2);
        any = true;
    }
    return host::svg::ViewBox{any, x1, y1, x2 - x1, y2 - y1};
}

// The largest unlocked group object on a shown, unlocked layer; -1 when there is none.
int largestGroup(const host::Document& doc, int64_t* size) {
    int best = -1;
    *size = 0;
    for (size_t l = 0; l < doc.layers().size(); ++l)
        for (int o : doc.layers()[l].children)
            if (doc.art(o).shape == host::Shape::Group &&
                !(doc.art(o).attrs & (host::kAttrLocked | host::kAttrHidden)) && doc.layers()[l].visible &&
                doc.layers()[l].editable && treeSize(doc, o) > *size)
                best = o, *size = treeSize(doc, o);
    return best;
}

Found findPoint(const host::Document& doc, const host::svg::ViewBox& vb) {
    const int n = 32;
    std::vector<std::pair<double, std::pair<int, int>>> cells;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) cells.push_back({std::hypot(i + 0.5 - n / 2.0, j + 0.5 - n / 2.0), {i, j}});
    std::stable_sort(cells.begin(), cells.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& c : cells) {
        double x = vb.x + (c.second.first + 0.5) * vb.width / n, y = vb.y + (c.second.second + 0.5) * vb.height / n;
        int hit = doc.hitTest(x, y);
        if (hit >= 0 && !(doc.art(hit).attrs & host::kAttrLocked)) {
            Found f;
            f.ok = true;
            f.at = AIRealPoint{static_cast<AIReal>(x), static_cast<AIReal>(y)};
            f.leaf = hit;
            f.object = doc.outermostGroup(hit);
            if (doc.art(f.object).attrs & host::kAttrLocked) continue;
            return f;
        }
    }
    return Found{};
}

// Times `m` `clicks` times, `before` untimed ahead of each; the median in seconds.
template <class Before>
double timeClicks(bench::Bench& b, const host::Message& m, int clicks, Before before) {
    std::vector<double> t;
    for (int i = 0; i < clicks; ++i) {
        before();
        auto t0 = Clock::now();
        b.send(m);
        t.push_back(seconds(t0, Clock::now()));
    }
    return median(t);
}

// Every path's `d` in the file.
std::vector<std::string> pathData(const std::string& file) {
    std::vector<std::string> out;
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) return out;
    for (pugi::xpath_node n : doc.select_nodes("//*[local-name()='path'][@d]")) out.push_back(n.node().attribute("d").value());
    return out;
}

// The path data of a file read by the host's reader (commands and bounds), and by lib2geom's parser into its
// paths: the medians of `rounds` passes, in seconds.
std::pair<double, double> timePathData(const std::vector<std::string>& ds, int rounds) {
    std::vector<double> mine, theirs;
    double sink = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (const std::string& d : ds) {
            host::svg::PathData data;
            size_t at;
            host::svg::readPathData(d.data(), d.size(), &data, &at);
            if (Geom::OptRect b = host::svg::exactBounds(data)) sink += b->left();
        }
        auto t1 = Clock::now();
        for (const std::string& d : ds) {
            try {
                sink += static_cast<double>(Geom::parse_svg_path(d.c_str()).size());
            } catch (const std::exception&) {
            }
        }
        auto t2 = Clock::now();
        mine.push_back(seconds(t0, t1));
        theirs.push_back(seconds(t1, t2));
    }
    if (sink == 12345.678) std::printf(" ");
    return {median(mine), median(theirs)};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, clicks = 201;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--clicks") && i + 1 < argc) clicks = std::atoi(argv[++i]);
        else files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: pellistra_drawing_bench [--rounds N] [--clicks N] FILE...\n");
        return 2;
    }
    std::printf("| drawing | KB | objects | host open, ms | librsvg load, ms | host / librsvg | track, us | pick, us "
                "(objects selected) | lock, us | first track, us |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<double> ratios;
    std::string biggest;
    size_t biggestObjects = 0;
    for (const std::string& file : files) {
        std::vector<double> mine, theirs;
        for (int r = 0; r < rounds; ++r) {
            // Taking turns, so that both meet the same load.
            if (r & 1) {
                theirs.push_back(rsvgLoad(file));
                mine.push_back(hostOpen(file));
            } else {
                mine.push_back(hostOpen(file));
                theirs.push_back(rsvgLoad(file));
            }
        }
        std::unique_ptr<host::svg::Drawing> drawing;
        hostOpen(file, &drawing);
        const host::Document& doc = drawing->document();
        double open = median(mine), load = median(theirs);
        ratios.push_back(open / load);
        int64_t groupSize = 0;
        if (largestGroup(doc, &groupSize) >= 0 && static_cast<size_t>(groupSize) > biggestObjects)
            biggestObjects = static_cast<size_t>(groupSize), biggest = file;

        Found p = findPoint(doc, extent(*drawing));
        // The first click on a drawing just opened: the hit leaf's curves are made then (one host at a time).
        double tFirst = 0;
        if (p.ok) {
            std::unique_ptr<host::svg::Drawing> fresh;
            hostOpen(file, &fresh);
            bench::Bench first;
            first.doc() = fresh->document();
            host::Message firstTrack = first.toolMessage(kSelectorTrackCursor, true, p.at);
            auto f0 = Clock::now();
            first.send(firstTrack);
            tFirst = seconds(f0, Clock::now());
        }
        bench::Bench b;
        b.doc() = doc;
        std::string name = file.substr(file.rfind('/') + 1);
        FILE* in = std::fopen(file.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        long bytes = std::ftell(in);
        std::fclose(in);
        std::printf("| %s | %ld | %zu | %.2f | %.2f | %.2f |", name.c_str(), bytes / 1024, doc.arts().size(),
                    open * 1e3, load * 1e3, open / load);
        if (!p.ok) {
            std::printf(" no point hits an unlocked object | | |\n");
            continue;
        }
        host::Message track = b.toolMessage(kSelectorTrackCursor, true, p.at);
        host::Message pick = b.toolMessage(kSelectorMouseDown, true, p.at);
        host::Message reset = b.toolMessage(kSelectorSelect, true, p.at);
        host::Message lock = b.toolMessage(kSelectorMouseDown, false, p.at);
        double tTrack = timeClicks(b, track, clicks, [] {});
        double tPick = timeClicks(b, pick, clicks, [&] { b.send(reset); });
        b.send(reset);
        int object = p.object;
        double tLock = timeClicks(b, lock, clicks, [&] {
            b.doc().art(object).attrs &= ~static_cast<uint32_t>(host::kAttrLocked);
        });
        b.doc().art(object).attrs &= ~static_cast<uint32_t>(host::kAttrLocked);
        b.checkClean(name.c_str());
        std::printf(" %.1f | %.1f (%lld) | %.1f | %.1f |\n", tTrack * 1e6, tPick * 1e6,
                    static_cast<long long>(treeSize(b.doc(), object)), tLock * 1e6, tFirst * 1e6);
        std::fflush(stdout);
    }
    // Path data alone: the host's reader and lib2geom's parser on every d of each file.
    std::printf("\n| drawing | paths | path data, MB | host reader, ms | MB/s | lib2geom parser, ms | MB/s |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    for (const std::string& file : files) {
        std::vector<std::string> ds = pathData(file);
        double bytes = 0;
        for (const std::string& d : ds) bytes += static_cast<double>(d.size());
        auto [mine, theirs] = timePathData(ds, std::max(rounds, 3));
        std::printf("| %s | %zu | %.2f | %.2f | %.0f | %.2f | %.0f |\n", file.substr(file.rfind('/') + 1).c_str(),
                    ds.size(), bytes / 1e6, mine * 1e3, bytes / 1e6 / mine, theirs * 1e3, bytes / 1e6 / theirs);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nhost open / librsvg load: median %.2f, range %.2f to %.2f over %zu drawings\n", median(ratios),
                ratios.front(), ratios.back(), ratios.size());

    // The walk per object on the drawing with the largest group object: that group, locked, unlocked by a Lock
    // Tool click that selects its tree.
    if (!biggest.empty()) {
        std::unique_ptr<host::svg::Drawing> drawing;
        hostOpen(biggest, &drawing);
        bench::Bench b;
        b.doc() = drawing->document();
        host::Document& doc = b.doc();
        int64_t bestSize = 0;
        int best = largestGroup(doc, &bestSize);
        // A point where that group is what a click picks.
        Found at;
        host::svg::ViewBox vb = extent(*drawing);
        for (int j = 0; j < 64 && !at.ok; ++j)
            for (int i = 0; i < 64 && !at.ok; ++i) {
                double x = vb.x + (i + 0.5) * vb.width / 64, y = vb.y + (j + 0.5) * vb.height / 64;
                int hit = doc.hitTest(x, y);
                if (hit >= 0 && doc.outermostGroup(hit) == best) {
                    at.ok = true;
                    at.at = AIRealPoint{static_cast<AIReal>(x), static_cast<AIReal>(y)};
                }
            }
        if (best >= 0 && at.ok) {
            host::Message click = b.toolMessage(kSelectorMouseDown, false, at.at);
            double t = timeClicks(b, click, 21, [&] { doc.art(best).attrs |= host::kAttrLocked; });
            b.checkClean("walk");
            std::printf("\nwalk on %s: group '%s' of %lld objects unlocked and selected by a Lock Tool click: "
                        "median %.1f us, %.0f ns per object (click included)\n",
                        biggest.substr(biggest.rfind('/') + 1).c_str(), doc.art(best).name.c_str(),
                        static_cast<long long>(bestSize), t * 1e6, t * 1e9 / static_cast<double>(bestSize));
        } else {
            std::printf("\nwalk: no group object to click on in %s\n", biggest.c_str());
        }
    }
    return 0;
}

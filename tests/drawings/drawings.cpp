// pellistra-drawings: the real-drawing checks of the test command (tests/drawings/README.md).
//
//   pellistra-drawings census DIR                  every .svg below DIR opened by the host's reader, one process:
//                                                  the counts (opened; refused, by reason), the time taken
//   pellistra-drawings plan FILE                   the objects a scripted session can click on (session.py)
//   pellistra-drawings agree [--grid N] [--png DIR] [--base DIR] [--list FILE] [--known FILE] FILE...
//                                                  clicks at N x N points spread over each drawing: the host's hit
//                                                  against the colour-per-leaf oracle (Oracle.h)
//
// census fails (exit 1) when a file makes the reader fail without a reason. agree fails when the host and the
// oracle disagree at a point where the oracle is unambiguous, or when a drawing of the list cannot be opened by
// either; every disagreement is printed as FILE X Y with both answers and the lines of both elements.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Oracle.h"
#include "svg/Svg.h"

namespace fs = std::filesystem;

namespace {

// The reason of a refusal without what is particular to the file (numbers, names in quotes), so that refusals
// for the same feature count together.
std::string reasonOf(const std::string& what) {
    // Static, so that the expressions are compiled once and not for each refusal.
    static const std::regex quoted("'[^']*'|\"[^\"]*\"");
    static const std::regex number("[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
    // Quoted names go first, so that digits inside them leave no trace: "unit 'em2' at 12.5"
    // becomes "unit '...' at N". Both kinds of quotes end up as the same '...'.
    std::string r = std::regex_replace(what, quoted, "'...'");
    return std::regex_replace(r, number, "N");
}

// A click somewhere on the drawing (a 48 x 48 grid over where its leaves are) picks a top-level object of a
// layer that is an element of the file (not a run of objects directly under the root).
bool picksInsideALayer(const host::svg::Drawing& d);

// Keeps three sets of counts side by side: all drawings, those whose bytes hold the mark
// i:layer="yes" (app...), and the opened ones in which layers share a name (shared...). A refusal
// with a reason is only counted, unless the drawing carries the mark; the return at the end says
// what makes the run fail.
int census(const std::string& dir) {
    std::vector<std::string> files;
    // A link to a file counts as a regular file here, so linked drawings are opened too; appLinks
    // says how many of the marked ones are links.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".svg") files.push_back(e.path().string());
    // The directory walk has no fixed order. Sorting makes the output, and the example shown with
    // each reason, the same from run to run.
    std::sort(files.begin(), files.end());
    auto t0 = std::chrono::steady_clock::now();
    size_t opened = 0, objects = 0, layers = 0, noReason = 0;
    size_t app = 0, appLinks = 0, appOpened = 0, appLayered = 0, appPicked = 0, shared = 0, sharedAddressed = 0;
    std::vector<std::string> appFaults;
    std::map<std::string, std::vector<std::string>> refused, skipped;  // reason: the drawings (a drawing once)
    size_t withSkipped = 0;
    for (const std::string& f : files) {
        host::svg::Error error;
        std::unique_ptr<host::svg::Drawing> d = host::svg::Drawing::open(f, &error);
        if (d) {
            bool isApp = d->bytes().find("i:layer=\"yes\"") != std::string::npos;
            ++opened;
            objects += d->document().arts().size();
            layers += d->document().layers().size();
            const host::Document& doc = d->document();
            if (!d->skipped().empty()) {
                ++withSkipped;
                // Per drawing: one that skips ten parts for the same reason counts once under it,
                // with the line of the first.
                std::set<std::string> reasons;
                for (const host::svg::Error& e : d->skipped())
                    if (reasons.insert(reasonOf(e.what)).second)
                        skipped[reasonOf(e.what)].push_back(f.substr(dir.size() + (dir.back() == '/' ? 0 : 1)) +
                                                            (e.line ? ":" + std::to_string(e.line) : ""));
            }
            if (isApp) {
                ++app, ++appOpened;
                appLinks += fs::is_symlink(f);
                size_t marked = 0;  // the layer marks in the file
                // Counted in the raw bytes, independently of what the reader made of them. The
                // ++at steps past the mark just found; without it find would return the same place
                // for ever.
                for (size_t at = 0; (at = d->bytes().find("i:layer=\"yes\"", at)) != std::string::npos; ++at) ++marked;
                size_t elementLayers = 0;
                // A layer that is only a run of objects under the root has no mark in the file, so
                // it must not count against `marked`.
                for (size_t l = 0; l < doc.layers().size(); ++l) elementLayers += d->layerLine(static_cast<int>(l)) > 0;
                bool layered = elementLayers == marked;
                std::string same, why;
                // An unchanged save has to succeed and also give back the file byte for byte.
                bool kept = d->write(doc, &same, &why) && same == d->bytes();  // saved unchanged: the same bytes
                // Clicks are tried only when the layers and the save are both right, so `picked`
                // stands for all three checks together.
                bool picked = layered && kept && picksInsideALayer(*d);
                appLayered += layered, appPicked += picked;
                // One fault a drawing: a failed save is named before a wrong number of layers, and
                // the missing click only when the other two are right.
                if (!picked)
                    appFaults.push_back(f.substr(dir.size() + 1) + (!kept ? ": saved unchanged, not the same bytes"
                                                                    : layered ? ": no click picks an object of a layer"
                                                                            : ": " + std::to_string(elementLayers) +
                                                                                  " layers read of " +
                                                                                  std::to_string(marked)));
            }
            // `sharing` turns true at the first name borne by more than one layer. `addressed`
            // stays true only while the reference made for each layer leads back to that same
            // layer and not to another one of its name.
            bool sharing = false, addressed = true;
            for (size_t l = 0; l < doc.layers().size(); ++l) {
                sharing = sharing || doc.layersNamed(doc.layers()[l].name) > 1;
                addressed = addressed && doc.findLayer(doc.layerRef(static_cast<int>(l))) == static_cast<int>(l);
            }
            // A drawing without shared names adds to neither count, so the comparison at the end
            // is about the sharing ones alone.
            shared += sharing, sharedAddressed += sharing && addressed;
            continue;
        }
        {  // a refused drawing of the application counts among them too
            // After a refusal there is no Drawing to ask for the bytes, so the file is read again
            // to look for the mark.
            std::string bytes;
            if (FILE* in = std::fopen(f.c_str(), "rb")) {
                char buf[65536];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
                std::fclose(in);
            }
            if (bytes.find("i:layer=\"yes\"") != std::string::npos) {
                ++app;
                appLinks += fs::is_symlink(f);
                // A marked drawing that is refused is a fault even when the reader gives a reason.
                appFaults.push_back(f.substr(dir.size() + 1) + ": refused");
            }
        }
        if (error.what.empty()) {
            ++noReason;
            std::printf("refused without a reason: %s\n", f.c_str());
        }
        // Every refused drawing is entered here once, also one with an empty reason, so the counts
        // by reason add up to nRefused. The cut works with and without a slash at the end of dir:
        // "svg/" and "svg" both leave "a.svg" of "svg/a.svg".
        refused[reasonOf(error.what)].push_back(f.substr(dir.size() + (dir.back() == '/' ? 0 : 1)) +
                                                (error.line ? ":" + std::to_string(error.line) : ""));
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t nRefused = files.size() - opened;
    std::printf("census: %zu drawings in %s: %zu opened (%zu objects, %zu layers), %zu of them with skipped parts, "
                "%zu refused; %.1f s (%.2f ms a drawing)\n",
                files.size(), dir.c_str(), opened, objects, layers, withSkipped, nRefused, secs,
                secs * 1e3 / files.size());
    std::vector<std::pair<size_t, std::string>> bySkipped;
    for (const auto& r : skipped) bySkipped.emplace_back(r.second.size(), r.first);
    // Sorting through the reverse iterators puts the largest count first; equal counts come in
    // reverse order of their reasons.
    std::sort(bySkipped.rbegin(), bySkipped.rend());
    for (const auto& [n, reason] : bySkipped)
        std::printf("  skipped in %5zu: %s (e.g. %s)\n", n, reason.c_str(), skipped[reason].front().c_str());
    std::vector<std::pair<size_t, std::string>> byCount;
    for (const auto& r : refused) byCount.emplace_back(r.second.size(), r.first);
    std::sort(byCount.rbegin(), byCount.rend());
    for (const auto& [n, reason] : byCount) {
        const std::vector<std::string>& which = refused[reason];
        std::printf("  refused %5zu: %s (e.g. %s)\n", n, reason.c_str(), which.front().c_str());
    }
    std::printf("census: %zu drawings of the drawing application (i:layer=\"yes\"; %zu files, %zu links to them): %zu "
                "opened, %zu with every layer read, %zu where a click picks an object of a layer and an unchanged save "
                "is the same bytes\n",
                app, app - appLinks, appLinks, appOpened, appLayered, appPicked);
    for (const std::string& fault : appFaults) std::printf("  application drawing at fault: %s\n", fault.c_str());
    std::printf("census: %zu drawings with layers of one name: %zu with every layer named by a word of its own\n",
                shared, sharedAddressed);
    // Three things fail the run: a refusal without a reason, a fault in a marked drawing, and a
    // drawing with shared layer names in which some layer's reference does not lead back to it.
    return noReason || !appFaults.empty() || sharedAddressed != shared ? 1 : 0;
}

// Each grid point raises `points` and exactly one of the other seven counters, so those add up to
// `points`. For a drawing of known.txt, agree() moves the disagreements into knownPoints before
// adding to the total, and there they are missing from the sum.
struct Tally {
    size_t points = 0, agree = 0, agreeNothing = 0, disagree = 0, text = 0, edge = 0, outside = 0, unknown = 0;
    void add(const Tally& t) {
        points += t.points, agree += t.agree, agreeNothing += t.agreeNothing, disagree += t.disagree;
        text += t.text, edge += t.edge, outside += t.outside, unknown += t.unknown;
    }
};

// The drawings of known.txt for one check, with what is known of each.
std::map<std::string, std::string> knownFindings(const std::string& file, const std::string& check) {
    std::map<std::string, std::string> known;
    // No file given means nothing is known; a file given but unreadable ends the program below.
    if (file.empty()) return known;
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in) {
        std::fprintf(stderr, "pellistra-drawings: cannot read %s\n", file.c_str());
        // Status 2 keeps an unreadable file apart from 1, which means that a check found
        // something.
        std::exit(2);
    }
    char line[8192];
    while (std::fgets(line, sizeof line, in)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.empty() || l[0] == '#') continue;
        // A line is a check, a drawing and the finding, divided by the first two spaces. "agree
        // a.svg thin stroke" has them at 5 and 11 and gives known["a.svg"] = "thin stroke"; the
        // finding may hold spaces, the drawing's name may not. Lines of another check, or without
        // a finding, are passed over.
        size_t a = l.find(' '), b = a == std::string::npos ? a : l.find(' ', a + 1);
        if (b == std::string::npos || l.substr(0, a) != check) continue;
        known[l.substr(a + 1, b - a - 1)] = l.substr(b + 1);
    }
    std::fclose(in);
    return known;
}

// Takes the drawings one after the other; one that either side cannot open adds to `failed` and
// the run goes on. `known` is looked up by the name as given, without `base`, so known.txt has to
// spell a drawing the way the list does.
int agree(const std::vector<std::string>& files, int grid, const std::string& pngDir, const std::string& base,
          const std::map<std::string, std::string>& known) {
    Tally all;
    size_t knownPoints = 0;
    int failed = 0;
    size_t styled = 0;
    std::printf("| drawing | leaves | points | agree (on a leaf) | agree (nothing) | disagree | text, not compared | "
                "ambiguous (edge) |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const std::string& given : files) {
        // A name starting with '/' is taken as it stands, even when a base is given.
        std::string file = base.empty() || given[0] == '/' ? given : base + "/" + given;
        oracle::Render r;
        std::string error;
        // With 800 pixels on the longer side and at()'s default radius of 2, an answer speaks for
        // a square of 5 x 5 pixels, 1/160 of that side.
        if (!r.open(file, 800, error)) {
            std::printf("agree: %s: the oracle cannot render it: %s\n", file.c_str(), error.c_str());
            ++failed;
            continue;
        }
        host::svg::Error herr;
        std::unique_ptr<host::svg::Drawing> d = host::svg::Drawing::open(file, &herr);
        if (!d) {
            std::printf("agree: %s: the host refuses it: %s\n", file.c_str(), herr.text().c_str());
            ++failed;
            continue;
        }
        styled += r.hasStyleSheet();
        if (!pngDir.empty()) r.writePng(pngDir + "/" + fs::path(file).stem().string() + ".png");
        const host::Document& doc = d->document();
        // The oracle's leaves by id, to name the host's hit; leaves without an id by their line.
        std::map<std::string, int> byId;
        // The offset names one element for certain, while an id can be missing or stand twice in
        // the file.
        std::map<long, int> byOffset;
        for (size_t i = 0; i < r.leaves().size(); ++i) {
            if (!r.leaves()[i].id.empty()) byId.emplace(r.leaves()[i].id, static_cast<int>(i));  // the first of twins
            if (r.leaves()[i].offset >= 0) byOffset[r.leaves()[i].offset] = static_cast<int>(i);
        }
        // The same element by where it starts in the file; else by the id.
        auto oracleLeafOf = [&](int art) -> int {
            auto o = byOffset.find(static_cast<long>(d->offset(art)));
            if (o != byOffset.end()) return o->second;
            // The -1 for an object the oracle has no leaf for can never equal a painted leaf, so
            // the two then count as different.
            auto f = byId.find(doc.art(art).name);
            return f == byId.end() ? -1 : f->second;
        };
        Tally t;
        oracle::ViewBox box;
        // The points are spread over what is painted, so a small drawing on a large page still
        // gets all of them. With nothing painted the viewBox is used, and the host is expected to
        // hit nothing.
        if (!r.paintedBox(box)) box = r.viewBox();
        for (int j = 0; j < grid; ++j)
            for (int i = 0; i < grid; ++i) {
                // The middles of the grid's cells: a box from 0 to 240 and a grid of 24 give x =
                // 5, 15, ... 235, so no point falls on the rim of the box.
                double x = box.x + (i + 0.5) * box.w / grid, y = box.y + (j + 0.5) * box.h / grid;
                ++t.points;
                oracle::Answer a = r.at(x, y);
                int hit = doc.hitTest(x, y);
                int hitLeaf = hit >= 0 ? oracleLeafOf(hit) : -1;
                bool hostText = hitLeaf >= 0 && r.leaves()[hitLeaf].text;
                // Sorted out before text, so a point at the edge of a glyph counts as ambiguous
                // and not as text.
                if (a.kind == oracle::Answer::Ambiguous) {
                    if (!std::strcmp(a.why, "edge")) ++t.edge;
                    else if (!std::strcmp(a.why, "outside")) ++t.outside;
                    else ++t.unknown;
                    continue;
                }
                // Text on either side is enough: between the glyphs the host can hit the text's
                // box while librsvg paints nothing there, or something behind it.
                if (hostText || (a.kind == oracle::Answer::Leaf && r.leaves()[a.leaf].text)) {
                    ++t.text;
                    continue;
                }
                // Where nothing is painted the host must hit nothing; where a leaf is painted it
                // must hit the object that maps to that same leaf.
                bool same = a.kind == oracle::Answer::Nothing ? hit < 0 : (hit >= 0 && hitLeaf == a.leaf);
                if (same) {
                    ++(a.kind == oracle::Answer::Nothing ? t.agreeNothing : t.agree);
                    continue;
                }
                ++t.disagree;
                // Already counted above, but not printed point by point; the KNOWN line below
                // gives the number.
                if (known.count(given)) continue;
                std::string o = a.kind == oracle::Answer::Nothing
                                    ? std::string("nothing")
                                    : "'" + r.leaves()[a.leaf].id + "' (" + r.leaves()[a.leaf].tag + ", line " +
                                          std::to_string(r.leaves()[a.leaf].line) + ")";
                std::string h = hit < 0 ? std::string("nothing")
                                        : "'" + doc.art(hit).name + "' (line " + std::to_string(d->line(hit)) + ")";
                // From the eleventh on, the disagreements of a drawing are only counted.
                if (t.disagree <= 10)
                    std::printf("DISAGREE %s %.6g %.6g: librsvg paints %s, the host hits %s\n", file.c_str(), x, y,
                                o.c_str(), h.c_str());
            }
        // Printed before the known disagreements are taken out below, so the table shows the
        // number really found.
        std::printf("| %s | %zu | %zu | %zu | %zu | %zu | %zu | %zu |\n", given.c_str(), r.leaves().size(), t.points,
                    t.agree, t.agreeNothing, t.disagree, t.text, t.edge + t.outside + t.unknown);
        if (known.count(given)) {
            // An entry that no longer applies fails the run, because it would keep quiet about new
            // disagreements in that drawing.
            if (t.disagree == 0) {
                std::printf("agree: %s is in known.txt but agrees everywhere now: take its line out\n", given.c_str());
                ++failed;
            } else {
                std::printf("KNOWN %s: %zu points disagree: %s\n", given.c_str(), t.disagree, known.at(given).c_str());
            }
            knownPoints += t.disagree;
            // Taken out of the tally, so that known disagreements show up in the summary but do
            // not decide the exit status.
            t.disagree = 0;
        }
        all.add(t);
    }
    std::printf("agree: %zu drawings, %zu points: %zu agree on a leaf, %zu agree on nothing, %zu disagree, %zu disagree "
                "on drawings of known.txt; not compared: %zu on text, %zu ambiguous (%zu on an edge, %zu outside, %zu "
                "of an unknown colour)%s\n",
                files.size(), all.points, all.agree, all.agreeNothing, all.disagree, knownPoints, all.text,
                all.edge + all.outside + all.unknown, all.edge, all.outside, all.unknown,
                styled ? (", " + std::to_string(styled) + " drawings with a style sheet").c_str() : "");
    // Drawings that could not be opened and outdated entries of known.txt fail the run through
    // `failed`, just as new disagreements do.
    return failed || all.disagree ? 1 : 0;
}

// Where the drawing is: its viewBox, or without one what its leaves cover.
host::svg::ViewBox extent(const host::svg::Drawing& d) {
    host::svg::ViewBox vb = d.viewBox();
    if (vb.given && vb.width > 0 && vb.height > 0) return vb;
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const host::Art& a : d.document().arts()) {
        // Groups are left out; their leaves are in the same list and give the box.
        if (a.shape == host::Shape::Group) continue;
        // The first leaf sets all four sides, otherwise the starting zeros would pull the box to
        // the origin.
        if (!any) x1 = a.x1, y1 = a.y1, x2 = a.x2, y2 = a.y2;
        x1 = std::min(x1, a.x1), y1 = std::min(y1, a.y1), x2 = std::max(x2, a.x2), y2 = std::max(y2, a.y2);
        any = true;
    }
    // `given` tells here whether any leaf was found; without one the box is empty.
    return host::svg::ViewBox{any, x1, y1, x2 - x1, y2 - y1};
}

bool picksInsideALayer(const host::svg::Drawing& d) {
    const host::Document& doc = d.document();
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const host::Art& a : doc.arts()) {
        // Only leaves with an outline make up the box the clicks are spread over.
        if (a.shape == host::Shape::Group || !a.outline) continue;
        if (!any) x1 = a.x1, y1 = a.y1, x2 = a.x2, y2 = a.y2;
        x1 = std::min(x1, a.x1), y1 = std::min(y1, a.y1), x2 = std::max(x2, a.x2), y2 = std::max(y2, a.y2);
        any = true;
    }
    const int n = 48;
    // Without such a leaf there is no box, so no click is tried and the answer is false.
    for (int j = 0; any && j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int hit = doc.hitTest(x1 + (i + 0.5) * (x2 - x1) / n, y1 + (j + 0.5) * (y2 - y1) / n);
            if (hit < 0) continue;
            int object = doc.outermostGroup(hit);
            // The object must have no parent, and its layer must have a line in the file. The
            // first click that meets both is enough.
            if (d.layerLine(doc.art(object).layer) > 0 && doc.art(object).parent < 0) return true;
        }
    return false;
}

// The objects a scripted session can click on: per layer (back to front), its unlocked, shown top-level objects
// that a click somewhere picks (found on a 96 x 96 grid over the viewBox), back to front, each with that point.
//   layer INDEX editable|locked shown|hidden NAME
//   object NAME X Y AREA          (AREA: of the object's bounding box)
int plan(const std::string& file) {
    host::svg::Error error;
    std::unique_ptr<host::svg::Drawing> d = host::svg::Drawing::open(file, &error);
    if (!d) {
        // The reason goes to stderr, so that stdout holds a plan or nothing at all.
        std::fprintf(stderr, "%s\n", error.text().c_str());
        return 2;
    }
    const host::Document& doc = d->document();
    host::svg::ViewBox vb = extent(*d);
    // For each object, the point that picks it; an object without an entry is left out of the
    // plan.
    std::map<int, std::pair<double, double>> pickAt;
    const int n = 96;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double x = vb.x + (i + 0.5) * vb.width / n, y = vb.y + (j + 0.5) * vb.height / n;
            int hit = doc.hitTest(x, y);
            if (hit < 0) continue;
            int object = doc.outermostGroup(hit);
            // The scan goes row by row and the first point stays. An object that is smaller than a
            // cell, or covered by others, can be missed by all 96 x 96 points.
            if (!pickAt.count(object)) pickAt[object] = {x, y};
        }
    for (size_t l = 0; l < doc.layers().size(); ++l) {
        const host::Layer& layer = doc.layers()[l];
        // Printed for every layer, also one whose objects are all left out below, and with the
        // name last because it may hold spaces.
        std::printf("layer %zu %s %s %s\n", l, layer.editable ? "editable" : "locked", layer.visible ? "shown" : "hidden",
                    layer.name.c_str());
        for (int o : layer.children) {
            const host::Art& a = doc.art(o);
            if (a.attrs & (host::kAttrLocked | host::kAttrHidden)) continue;
            auto p = pickAt.find(o);
            if (p == pickAt.end()) continue;
            double area = 0;  // of the object's box: its leaves' boxes together
            // Starts inside out, so that the first leaf sets it. A group without leaves keeps it
            // that way, and its area stays 0, as does that of a level line with y1 equal to y2.
            double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
            // A list of work instead of recursion: a group is replaced by its children until only
            // leaves are left, however deep they lie.
            std::vector<int> todo{o};
            while (!todo.empty()) {
                const host::Art& t = doc.art(todo.back());
                todo.pop_back();
                if (t.shape == host::Shape::Group) todo.insert(todo.end(), t.children.begin(), t.children.end());
                else x1 = std::min(x1, t.x1), y1 = std::min(y1, t.y1), x2 = std::max(x2, t.x2), y2 = std::max(y2, t.y2);
            }
            if (x2 > x1 && y2 > y1) area = (x2 - x1) * (y2 - y1);
            // Seventeen digits let the session read back exactly the point that was tested here.
            std::printf("object %s %.17g %.17g %.17g\n", a.name.c_str(), p->second.first, p->second.second, area);
        }
    }
    return 0;
}

}  // namespace

// The exit status is 0 when all is well, 1 when census or agree found something, and 2 for wrong
// usage or a file that cannot be read.
int main(int argc, char** argv) {
    if (argc >= 3 && !std::strcmp(argv[1], "plan")) return plan(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "census")) return census(argv[2]);
    if (argc >= 2 && !std::strcmp(argv[1], "agree")) {
        int grid = 24;
        std::string png, base, knownFile;
        std::vector<std::string> files;
        for (int i = 2; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--grid" && i + 1 < argc) grid = std::atoi(argv[++i]);
            else if (a == "--png" && i + 1 < argc) png = argv[++i];
            else if (a == "--base" && i + 1 < argc) base = argv[++i];
            else if (a == "--known" && i + 1 < argc) knownFile = argv[++i];
            else if (a == "--list" && i + 1 < argc) {
                // The names in the file are added where the option stands, so lists and single
                // names can be mixed and --list can be given more than once. Empty lines and lines
                // starting with '#' are left out.
                FILE* in = std::fopen(argv[++i], "r");
                if (!in) {
                    std::fprintf(stderr, "pellistra-drawings: cannot read %s\n", argv[i]);
                    return 2;
                }
                char line[4096];
                while (std::fgets(line, sizeof line, in)) {
                    std::string l = line;
                    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
                    if (!l.empty() && l[0] != '#') files.push_back(l);
                }
                std::fclose(in);
            } else files.push_back(a);
        }
        // Only the lines of known.txt that begin with "agree" concern this check.
        return agree(files, grid, png, base, knownFindings(knownFile, "agree"));
    }
    std::fprintf(stderr,
                 "usage: pellistra-drawings census DIR\n"
                 "       pellistra-drawings agree [--grid N] [--png DIR] [--base DIR] [--list FILE] [--known FILE] FILE...\n");
    return 2;
}

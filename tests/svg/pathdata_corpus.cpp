// Every `d` of every path, and every `points` of every polyline and polygon, below a folder (openclipart in the
// test command), read by the host's path-data reader and by lib2geom's parser: they must agree (PathDataDiff.h).
// Points are compared as the path data "M points" (with Z for a polygon) where the host reads them as a shape
// (an even count of at least four numbers) and lib2geom reads that text; the rest are counted. For each `d` the
// host keeps without arcs, the winding number a click finds from the host's commands (ShapeOutline) is also that
// of lib2geom's own paths of the same text, at five points of the bounds.
//
//   pellistra-pathdata-corpus DIR
#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PathDataDiff.h"
#include "svg/Internal.h"

namespace {

const char* localName(const char* n) {
    const char* c = std::strrchr(n, ':');
    return c ? c + 1 : n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pellistra-pathdata-corpus DIR\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(argv[1]))
        if (e.is_regular_file() && e.path().extension() == ".svg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    size_t ds = 0, dBytes = 0, refused = 0, points = 0, pointsCompared = 0, faults = 0, windings = 0;
    for (const std::string& f : files) {
        pugi::xml_document doc;
        if (!doc.load_file(f.c_str(), pugi::parse_default)) continue;
        std::vector<pugi::xml_node> stack{doc.document_element()};
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling())
                if (k.type() == pugi::node_element) stack.push_back(k);
            const char* name = localName(n.name());
            std::string why, what;
            if (!std::strcmp(name, "path") && n.attribute("d")) {
                const char* d = n.attribute("d").value();
                size_t len = std::strlen(d);
                ++ds, dBytes += len;
                host::svg::PathData mine;
                size_t at;
                bool ok = host::svg::readPathData(d, len, &mine, &at);
                if (!ok) ++refused;
                why = pathdiff::compare(d, len);
                what = "d";
                Geom::OptRect b = ok && !mine.hasArcs ? host::svg::exactBounds(mine) : Geom::OptRect();
                bool sane = b && b->width() > 0 && b->height() > 0;
                for (double v : mine.nums) sane = sane && std::isfinite(v) && std::fabs(v) <= 1e9;
                if (why.empty() && sane) {
                    Geom::PathVector theirs = Geom::parse_svg_path(d);
                    host::svg::ShapeOutline outline(std::move(mine));
                    const double fx[5] = {0.5, 0.25, 0.75, 0.5, 0.37}, fy[5] = {0.5, 0.5, 0.5, 0.3, 0.71};
                    for (int k = 0; k < 5 && why.empty(); ++k) {
                        Geom::Point q(b->left() + fx[k] * b->width(), b->top() + fy[k] * b->height());
                        int w1 = outline.winding(q), w2 = host::svg::winding(theirs, q);
                        ++windings;
                        if (w1 != w2)
                            why = "winding at (" + std::to_string(q[0]) + ", " + std::to_string(q[1]) + "): host's curves " +
                                  std::to_string(w1) + ", lib2geom's paths " + std::to_string(w2);
                    }
                }
            } else if ((!std::strcmp(name, "polyline") || !std::strcmp(name, "polygon")) && n.attribute("points")) {
                ++points;
                const char* p = n.attribute("points").value();
                std::vector<double> v;
                size_t at;
                if (!host::svg::readNumberList(p, std::strlen(p), &v, &at) || v.size() % 2 || v.size() < 4) continue;
                bool polygon = !std::strcmp(name, "polygon");
                std::string text = std::string("M") + p + (polygon ? " Z" : "");
                pathdiff::Recorder rec;
                try {
                    Geom::SVGPathParser parser(rec);
                    parser.parse(text.c_str());
                } catch (const std::exception&) {
                    continue;  // a number list lib2geom's path grammar does not take ("1,,2")
                }
                ++pointsCompared;
                host::svg::PathData mine = host::svg::polylineData(v, polygon);
                if (rec.d.ops != mine.ops || rec.d.nums != mine.nums)
                    why = "points differ:\n  lib2geom: " + pathdiff::show(rec.d) + "\n  host:     " + pathdiff::show(mine);
                what = "points";
            }
            if (!why.empty()) {
                if (++faults <= 10)
                    std::printf("%s: offset %zu: %s: %s\n", f.c_str(), static_cast<size_t>(n.offset_debug()),
                                what.c_str(), why.c_str());
            }
        }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("path data: %zu files, %zu d attributes (%.1f MB, %zu refused by both), %zu points attributes "
                "(%zu compared), %zu winding numbers; %zu differences; %.1f s\n",
                files.size(), ds, dBytes / 1e6, refused, points, pointsCompared, windings, faults, s);
    return faults || ds == 0 ? 1 : 0;
}

// pellistra-oracle: what the colour-per-leaf rendering says about points of a drawing (tests/drawings/Oracle.h).
//
//   pellistra-oracle FILE [--grid N] [--side PIXELS] [--png OUT.png] [--copy OUT.svg] [X Y]...
//
// Prints one line per point: "x y leaf ID TAG line L", "x y nothing" or "x y ambiguous WHY". With --grid N, the
// points are the centres of an N x N grid over the viewBox.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Oracle.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pellistra-oracle FILE [--grid N] [--side PIXELS] [--png OUT] [--copy OUT] [X Y]...\n");
        return 2;
    }
    std::string file = argv[1], png, copy;
    int grid = 0, side = 800;
    std::vector<std::pair<double, double>> points;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--grid" && i + 1 < argc) grid = std::atoi(argv[++i]);
        else if (a == "--side" && i + 1 < argc) side = std::atoi(argv[++i]);
        else if (a == "--png" && i + 1 < argc) png = argv[++i];
        else if (a == "--copy" && i + 1 < argc) copy = argv[++i];
        else if (i + 1 < argc) {
            points.emplace_back(std::atof(argv[i]), std::atof(argv[i + 1]));
            ++i;
        } else {
            std::fprintf(stderr, "pellistra-oracle: unexpected %s\n", argv[i]);
            return 2;
        }
    }
    oracle::Render r;
    std::string error;
    if (!r.open(file, side, error)) {
        std::fprintf(stderr, "pellistra-oracle: %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }
    if (!png.empty()) r.writePng(png);
    if (!copy.empty()) std::ofstream(copy, std::ios::binary) << r.copy();
    const oracle::ViewBox& vb = r.viewBox();
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i)
            points.emplace_back(vb.x + (i + 0.5) * vb.w / grid, vb.y + (j + 0.5) * vb.h / grid);
    std::printf("# %s: %zu leaves, viewBox %g %g %g %g, %dx%d pixels%s\n", file.c_str(), r.leaves().size(), vb.x, vb.y,
                vb.w, vb.h, r.width(), r.height(), r.hasStyleSheet() ? ", has a style sheet" : "");
    for (auto [x, y] : points) {
        oracle::Answer a = r.at(x, y);
        if (a.kind == oracle::Answer::Leaf) {
            const oracle::Leaf& l = r.leaves()[a.leaf];
            std::printf("%g %g leaf %s %s line %d\n", x, y, l.id.empty() ? "-" : l.id.c_str(), l.tag.c_str(), l.line);
        } else if (a.kind == oracle::Answer::Nothing) {
            std::printf("%g %g nothing\n", x, y);
        } else {
            std::printf("%g %g ambiguous %s\n", x, y, a.why);
        }
    }
    return 0;
}

// libFuzzer target for the SVG reader, the hit test and the writer (host/svg): an input is the bytes of a file.
//
// For every input the reader either refuses it with a reason (file, line, what) or gives a drawing; for a drawing:
//   - the indexed hit test and the plain walk over the tree agree at points spread over the viewBox and at the
//     centres of the first leaves' boxes;
//   - written back without a change, the text is the input's bytes;
//   - after an edit (the frontmost top-level object of the first layer moved behind the backmost one, then locked),
//     the written text, when it reads back (Drawing::save writes nothing when it does not), has the same layers
//     and objects, the moved one where it was put and locked.
// A broken rule aborts with what broke (libFuzzer keeps the input); AddressSanitizer and UBSan watch the rest.
// Limits are the reader's own, smaller for size and element count, so that an input stays fast.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "svg/Svg.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "pellistra svg fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

void checkHits(const host::Document& doc, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    int a = doc.hitTest(x, y), b = doc.hitTestByWalk(x, y);
    if (a != b)
        broken("the index and the walk disagree",
               std::to_string(x) + " " + std::to_string(y) + ": " + std::to_string(a) + " and " + std::to_string(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::svg::Limits limits;
    limits.maxBytes = 1 << 20;
    limits.maxElements = 20000;
    limits.maxInstances = 50000;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    host::svg::Error error;
    std::unique_ptr<host::svg::Drawing> d = host::svg::Drawing::parse(bytes, "input.svg", &error, limits);
    static const bool verbose = std::getenv("PELLISTRA_SVG_FUZZ_VERBOSE") != nullptr;
    if (!d) {
        if (verbose) std::fprintf(stderr, "refused: %s\n", error.text().c_str());
        if (error.what.empty()) broken("refused without a reason", error.text());
        return 0;
    }
    if (verbose)
        std::fprintf(stderr, "opened: %zu layers, %zu objects\n", d->document().layers().size(),
                     d->document().arts().size());
    const host::Document& doc = d->document();
    host::svg::ViewBox vb = d->viewBox();
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) checkHits(doc, vb.x + (i + 0.5) * vb.width / 6, vb.y + (j + 0.5) * vb.height / 6);
    int leaves = 0;
    for (size_t i = 0; i < doc.arts().size() && leaves < 32; ++i) {
        const host::Art& a = doc.arts()[i];
        if (a.shape == host::Shape::Group) continue;
        ++leaves;
        checkHits(doc, (a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2);
        checkHits(doc, a.x1, a.y1);
    }

    std::string out, why;
    if (!d->write(doc, &out, &why)) broken("cannot write the drawing unchanged", why);
    if (out != bytes) broken("written unchanged, the text is not the input's", std::to_string(out.size()));

    // An edit: the frontmost top-level object of the first layer with two behind the backmost, and locked.
    host::Document edited = doc;
    for (size_t l = 0; l < edited.layers().size(); ++l) {
        const std::vector<int>& top = edited.layers()[l].children;
        if (top.size() < 2) continue;
        int front = top.back(), back = top.front();
        std::string err = edited.reorder(front, host::iface::kPlacementBelow, back);
        if (!err.empty()) broken("reorder", err);
        edited.art(front).attrs |= host::kAttrLocked;
        if (!d->write(edited, &out, &why)) broken("cannot write an edit", why);
        if (verbose) {
            FILE* f = std::fopen("svg-fuzz-edited.svg", "wb");
            if (f) std::fwrite(out.data(), 1, out.size(), f), std::fclose(f);
            std::fprintf(stderr, "the edit written to svg-fuzz-edited.svg\n");
        }
        host::svg::Error again;
        std::unique_ptr<host::svg::Drawing> e = host::svg::Drawing::parse(out, "edited.svg", &again, limits);
        // An edit the file cannot hold (a use moved into what it shows, a reference that now finds another
        // element of a shared id first) does not read back: Drawing::save then writes nothing, which is right.
        if (!e) break;
        const host::Document& ed = e->document();
        if (ed.arts().size() != doc.arts().size() || ed.layers().size() != doc.layers().size())
            broken("the written edit has other objects", std::to_string(ed.arts().size()));
        // Names made up by the reader follow the order elements stand in: twins (no id, the same attributes) get
        // primes, and of elements sharing an id only the first keeps it plain ("id#hash" for the others). Two
        // such elements that swapped places swap names too; the order is compared without the made-up parts.
        auto order = [](const host::Document& x, int layer) {
            std::string o = x.order(layer, true), out;
            for (size_t i = 0; i < o.size(); ++i) {
                if (o[i] == '\'') continue;
                if (o[i] == '#') {
                    while (i + 1 < o.size() && std::isxdigit(static_cast<unsigned char>(o[i + 1]))) ++i;
                    continue;
                }
                out += o[i];
            }
            return out;
        };
        if (order(ed, static_cast<int>(l)) != order(edited, static_cast<int>(l)))
            broken("the written edit reads back in another order",
                   ed.order(static_cast<int>(l), true) + " / " + edited.order(static_cast<int>(l), true));
        break;
    }
    return 0;
}

// Numbers, lengths in user units, transform lists and viewBox values.
#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {
namespace reader {

bool TreeReader::number(const char*& s, const char* end, double* v) {
    while (s < end && (isSpace(*s) || *s == ',')) ++s;
    if (s >= end) return false;
    const char* b = s;
    if (*b == '+') ++b;  // from_chars takes no plus sign
    auto r = std::from_chars(b, end, *v);
    if (r.ec != std::errc()) return false;
    s = r.ptr;
    return true;
}

double TreeReader::finite(const pugi::xml_node& n, double v, const char* what) {
    if (!std::isfinite(v) || std::fabs(v) > limits_.maxCoordinate) {
        std::ostringstream o;
        o << what << " is " << v << ", beyond the +-" << limits_.maxCoordinate << " a drawing may use";
        fail(n, o.str());
    }
    return v;
}

// A length in user units: a number with px, pt, pc, mm, cm, in, em or ex (or none), or a percentage of
// `percentOf`. One that cannot be read is taken as absent (`ifEmpty`), as renderers take it.
double TreeReader::length(const pugi::xml_node& n, const std::string& text, const char* what, double fontSize,
                          double ifEmpty, double percentOf) {
    std::string t = trim(text);
    if (t.empty()) return ifEmpty;
    const char* s = t.c_str();
    const char* end = s + t.size();
    double v;
    auto absent = [&](const std::string& why) {
        skip(n, std::string(what) + " \"" + shortText(t) + "\" " + why + " (taken as absent)");
        return ifEmpty;
    };
    if (!number(s, end, &v)) return absent("is not a number");
    std::string unit(s, end);
    double scale = 1;
    if (unit.empty() || unit == "px") scale = 1;
    else if (unit == "pt") scale = 96.0 / 72;
    else if (unit == "pc") scale = 16;
    else if (unit == "mm") scale = 96 / 25.4;
    else if (unit == "cm") scale = 96 / 2.54;
    else if (unit == "in") scale = 96;
    else if (unit == "em") scale = fontSize;
    else if (unit == "ex") scale = fontSize / 2;
    else if (unit == "%" && std::isfinite(percentOf)) scale = percentOf / 100;
    else if (unit == "%") return absent("is a percentage where none is read");
    else return absent("has an unknown unit");
    return finite(n, v * scale, what);
}

// What a percentage of the length named `name` is of: the nearest viewport's width (x, width, cx, rx, x1,
// x2), its height (y, height, cy, ry, y1, y2), or else its normalised diagonal (r, stroke-width).
double TreeReader::percentBasis(const char* name, const Context& c) {
    std::string k = name;
    if (k == "x" || k == "width" || k == "cx" || k == "rx" || k == "x1" || k == "x2") return c.viewportWidth;
    if (k == "y" || k == "height" || k == "cy" || k == "ry" || k == "y1" || k == "y2") return c.viewportHeight;
    return std::sqrt((c.viewportWidth * c.viewportWidth + c.viewportHeight * c.viewportHeight) / 2);
}

double TreeReader::lengthAttr(const pugi::xml_node& n, const char* name, const Context& c, double ifMissing) {
    if (!has(n, name)) return ifMissing;
    return length(n, attr(n, name), name, c.style.fontSize, ifMissing, percentBasis(name, c));
}

// "translate(10) rotate(45 5 5) matrix(...)": the element's user space into its parent's (lib2geom's order:
// point * transform).
Geom::Affine TreeReader::transform(const pugi::xml_node& n) {
    if (!has(n, "transform")) return Geom::identity();
    return transform(n, attr(n, "transform"));
}

// The transform property's value as a transform list: CSS writes angles in deg and lengths in px.
std::string TreeReader::cssTransform(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v.compare(i, 3, "deg") == 0) i += 2;
        else if (v.compare(i, 2, "px") == 0) ++i;
        else out += v[i];
    }
    return out;
}

Geom::Affine TreeReader::transform(const pugi::xml_node& n, const std::string& text) {
    Geom::Affine t = Geom::identity();
    const char* s = text.c_str();
    const char* end = s + text.size();
    // A list that cannot be read is taken as absent, as renderers take it.
    auto bad = [&](const std::string& why) {
        skip(n, "transform \"" + shortText(text) + "\": " + why + " (taken as absent)");
        return Geom::identity();
    };
    for (;;) {
        while (s < end && (isSpace(*s) || *s == ',')) ++s;
        if (s >= end) break;
        const char* b = s;
        while (s < end && std::isalpha(static_cast<unsigned char>(*s))) ++s;
        std::string op(b, s);
        while (s < end && isSpace(*s)) ++s;
        if (op.empty() || s >= end || *s != '(') return bad("not a list of transforms");
        ++s;
        double a[6];
        int k = 0;
        for (;;) {
            while (s < end && (isSpace(*s) || *s == ',')) ++s;
            if (s < end && *s == ')') {
                ++s;
                break;
            }
            if (k == 6 || !number(s, end, &a[k])) return bad("not a list of transforms");
            finite(n, a[k], "a transform's number");
            ++k;
        }
        Geom::Affine m;
        if (op == "matrix" && k == 6) m = Geom::Affine(a[0], a[1], a[2], a[3], a[4], a[5]);
        else if (op == "translate" && (k == 1 || k == 2)) m = Geom::Translate(a[0], k == 2 ? a[1] : 0);
        else if (op == "scale" && (k == 1 || k == 2)) m = Geom::Scale(a[0], k == 2 ? a[1] : a[0]);
        else if (op == "rotate" && (k == 1 || k == 3)) {
            Geom::Affine r = Geom::Rotate(Geom::rad_from_deg(a[0]));
            m = k == 3 ? Geom::Affine(Geom::Translate(-a[1], -a[2])) * r * Geom::Translate(a[1], a[2]) : r;
        } else if (op == "skewX" && k == 1) m = Geom::Affine(1, 0, std::tan(Geom::rad_from_deg(a[0])), 1, 0, 0);
        else if (op == "skewY" && k == 1) m = Geom::Affine(1, std::tan(Geom::rad_from_deg(a[0])), 0, 1, 0, 0);
        else return bad(op + " with " + std::to_string(k) + " numbers is not a transform");
        t = m * t;  // later ones apply first
    }
    return t;
}

// An element's viewBox attribute: four finite numbers, or the file is refused.
ViewBox TreeReader::viewBoxOf(const pugi::xml_node& n) {
    if (!has(n, "viewBox")) return ViewBox();
    std::string t = attr(n, "viewBox");
    const char* s = t.c_str();
    const char* end = s + t.size();
    double v[4];
    for (double& x : v)
        if (!number(s, end, &x)) {  // as if absent, as renderers read it
            skip(n, "viewBox \"" + shortText(t) + "\" is not four numbers (taken as absent)");
            return ViewBox();
        }
    return {true, finite(n, v[0], "viewBox x"), finite(n, v[1], "viewBox y"), finite(n, v[2], "viewBox width"),
            finite(n, v[3], "viewBox height")};
}

}  // namespace reader
}  // namespace svg
}  // namespace host

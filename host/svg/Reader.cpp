// Reading an SVG file into the document model: the entry (Drawing::open and parse), the whole-file pass and the
// tree of layers and objects. pugixml reads the XML (no DTD processing: only the simple internal entities
// Illustrator declares are expanded, see reader/Xml.cpp), lib2geom the path data, transforms and areas; the
// work by SVG concern is in reader/ (see reader/TreeReader.h).
#include <sys/stat.h>

#include <fstream>

#include "svg/reader/TreeReader.h"

namespace host {
namespace svg {

std::string Error::text() const {
    return line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what;
}

int Drawing::Impl::lineOf(size_t offset) const {
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    return static_cast<int>(it - lineStarts.begin());
}

Drawing::Drawing() : impl_(new Impl) {}
Drawing::~Drawing() = default;
const std::string& Drawing::file() const { return impl_->file; }
const std::string& Drawing::bytes() const { return impl_->bytes; }
const Document& Drawing::document() const { return impl_->doc; }
int Drawing::line(int art) const { return impl_->lineOf(impl_->art[static_cast<size_t>(art)].start); }
size_t Drawing::offset(int art) const { return impl_->art[static_cast<size_t>(art)].start; }
int Drawing::layerLine(int layer) const {
    size_t s = impl_->layer[static_cast<size_t>(layer)].start;
    return s == std::string::npos ? 0 : impl_->lineOf(s);
}
ViewBox Drawing::viewBox() const { return impl_->viewBox; }
const std::vector<Error>& Drawing::skipped() const { return impl_->skipped; }

namespace reader {

void TreeReader::read() {
    Drawing::Impl& d = d_;
    if (d.bytes.size() > limits_.maxBytes)
        throw Failed{std::string::npos, std::to_string(d.bytes.size()) + " bytes, more than the " +
                                            std::to_string(limits_.maxBytes >> 20) + " MB a drawing may have"};
    d.lineStarts.push_back(0);
    const char* begin = d.bytes.data();
    const char* end = begin + d.bytes.size();
    for (const char* nl = begin; (nl = static_cast<const char*>(std::memchr(nl, '\n', end - nl))) != nullptr;)
        d.lineStarts.push_back(static_cast<size_t>(++nl - begin));
    pugi::xml_parse_result r =
        xml_.load_buffer(d.bytes.data(), d.bytes.size(), pugi::parse_default | pugi::parse_doctype,
                         pugi::encoding_utf8);
    if (!r) {
        std::string what = r.description();
        if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        size_t at = static_cast<size_t>(std::max<ptrdiff_t>(r.offset, 0));
        if (!d.bytes.empty() && d.bytes.find('>', at + 1) == std::string::npos)
            what += " (the file ends too early: cut short?)";
        throw Failed{std::min(at, d.bytes.size()), "not well-formed XML: " + what};
    }
    for (pugi::xml_node n = xml_.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype) readEntities(n);
    pugi::xml_node root = xml_.document_element();
    if (!root) throw Failed{std::string::npos, "not SVG: the file holds no element"};
    declare(root, nullptr);
    if (svgName(root) != "svg")
        throw Failed{start(root), std::string("not SVG: the root element is <") + root.name() + ">, not <svg>"};
    scan(root);
    readStyleSheets(root);
    d.rootStart = start(root);
    readViewBox(root);
    readRoot(root);
    // display none on the root shows nothing: every layer hidden.
    if (rootHidden_)
        for (size_t l = 0; l < d.doc.layers().size(); ++l) d.doc.layer(static_cast<int>(l)).visible = false;
}

// Every element once, without recursion (nesting may be as deep as the file is long): the ids, the
// number of elements and the depth.
void TreeReader::scan(const pugi::xml_node& root) {
    size_t count = 0;
    int depth = 0;
    pugi::xml_node n = root;
    while (n) {
        if (n.type() == pugi::node_element) {
            if (++count > limits_.maxElements)
                fail(n, "more than " + std::to_string(limits_.maxElements) + " elements");
            if (depth >= limits_.maxDepth)
                fail(n, "elements nested more than " + std::to_string(limits_.maxDepth) + " deep");
            if (has(n, "id")) ids_.emplace(attr(n, "id"), n);
            auto up = scopes_.find(n.parent().internal_object());
            declare(n, up == scopes_.end() ? nullptr : up->second);
            if (n.first_child()) {
                n = n.first_child();
                ++depth;
                continue;
            }
        } else if (n.type() == pugi::node_pcdata && std::strchr(n.value(), '&') != nullptr) {
            markupEntities(n);
        }
        while (n && !n.next_sibling() && n != root) {
            n = n.parent();
            --depth;
        }
        if (!n || n == root) break;
        n = n.next_sibling();
    }
}

uint32_t TreeReader::flags(const pugi::xml_node& n, const Context& c) {
    uint32_t f = 0;
    if (locked(n)) f |= kAttrLocked;
    if (c.displayNone) f |= kAttrHidden;
    return f;
}

// An object's name: its id. Without one (or with an id an earlier element took), the element's name and a
// digest of its attributes ("rect#3f9a2c"): the same in every reading, and unchanged by moving the element
// or by its lock, so a drawing saved after an edit reads back with the same names. Identical elements get
// a ' each after the first.
std::string TreeReader::name(const pugi::xml_node& n) {
    std::string id = has(n, "id") ? attr(n, "id") : std::string();
    if (!id.empty() && used_.insert(id).second) return id;
    uint32_t h = 2166136261u;  // FNV-1a
    auto mix = [&h](const char* s) {
        for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
        h = (h ^ 0xff) * 16777619u;
    };
    mix(n.name());
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(a.name(), "sodipodi:insensitive") == 0) continue;
        mix(a.name());
        mix(a.value());
    }
    char digest[8];
    std::snprintf(digest, sizeof digest, "%06x", h & 0xffffff);
    std::string base = (id.empty() ? svgName(n) : id) + "#" + digest;
    // The first free name of base, base', base'', ...: names are only ever taken, so the search for the next
    // element alike starts after the last one found.
    size_t& primes = primes_[base];
    std::string made = base + std::string(primes, '\'');
    while (ids_.count(made) || !used_.insert(made).second) made += "'";
    primes = made.size() - base.size() + 1;
    return made;
}

void TreeReader::object(const pugi::xml_node& n, int layer, int parent, const Context& pc) {
    std::string kind = svgName(n);
    Document& doc = d_.doc;
    if (isGroupKind(kind) || kind == "svg") {
        Context c;
        if (kind == "svg") nestedSvg(n, pc, &c);  // a group with a viewport of its own
        else c = enter(n, pc);
        // A layer inside a layer is a group: the host's layers do not nest.
        int g = doc.addGroup(layer, parent, name(n));
        doc.art(g).attrs = flags(n, c);
        d_.art.push_back({start(n)});
        children(n, layer, g, c);
    } else if (isLeafKind(kind)) {
        std::vector<Piece> pieces;
        Context c = enter(n, pc);
        Context shown = c;  // a hidden object keeps its area, for when it is shown
        shown.displayNone = false;
        entered(n, shown, &pieces, false);
        std::shared_ptr<PaintedArea> area;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!pieces.empty()) {
            area = std::make_shared<PaintedArea>(std::move(pieces));
            const Geom::Rect& b = *area->bounds();
            x1 = b.left(), y1 = b.top(), x2 = b.right(), y2 = b.bottom();
        }
        int a = doc.addOutline(layer, parent, name(n), area, x1, y1, x2, y2);
        doc.art(a).attrs = flags(n, c);
        d_.art.push_back({start(n)});
    }
}

void TreeReader::children(const pugi::xml_node& n, int layer, int parent, const Context& c) {
    if (svgName(n) == "switch") {  // the one child it renders
        if (pugi::xml_node k = chosen(n)) object(k, layer, parent, c);
        return;
    }
    for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling())
        if (k.type() == pugi::node_element) object(k, layer, parent, c);
}

void TreeReader::readViewBox(const pugi::xml_node& root) {
    d_.viewBox = viewBoxOf(root);
}

// An attribute value with the declared entities expanded where they are known, for namespace look-ups (which
// never refuse a file).
Expand TreeReader::expander() {
    return [this](const char* v) {
        std::string s = v;
        if (s.find('&') == std::string::npos) return s;
        std::string out;
        for (size_t i = 0; i < s.size();) {
            size_t e = s[i] == '&' ? s.find(';', i) : std::string::npos;
            auto it = e == std::string::npos ? entities_.end() : entities_.find(s.substr(i + 1, e - i - 1));
            if (it == entities_.end()) {
                out += s[i++];
                continue;
            }
            out += it->second;
            i = e + 1;
        }
        return out;
    };
}

bool TreeReader::isAnyLayer(const pugi::xml_node& n) {
    return isLayer(n) || isApplicationLayer(n, svgName(n), expander());
}

// The elements at layer level, each with the context it is read in: the root's children, except that a switch
// the drawing application wrote around layers stands for its art, and the art's wrapper `g` (not a layer itself)
// for its children. The switch's other children are not drawn (its private data fails the switch's test), and
// neither the switch nor the wrapper is an object.
std::vector<std::pair<pugi::xml_node, Context>> TreeReader::layerLevel(const pugi::xml_node& root, const Context& c) {
    std::vector<std::pair<pugi::xml_node, Context>> out;
    for (pugi::xml_node k = root.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element) continue;
        pugi::xml_node art = svgName(k) == "switch" ? applicationArt(k, expander()) : pugi::xml_node();
        bool wrapper = art && svgName(art) == "g" && !isAnyLayer(art);
        bool holdsLayers = art && isAnyLayer(art);
        if (wrapper)
            for (pugi::xml_node m = art.first_child(); m && !holdsLayers; m = m.next_sibling())
                holdsLayers = m.type() == pugi::node_element && isAnyLayer(m);
        if (!holdsLayers) {
            out.push_back({k, c});
            continue;
        }
        Context sc = enter(k, c);
        if (!wrapper) {
            out.push_back({art, sc});
            continue;
        }
        Context wc = enter(art, sc);
        for (pugi::xml_node m = art.first_child(); m; m = m.next_sibling())
            if (m.type() == pugi::node_element) out.push_back({m, wc});
    }
    return out;
}

// Layers: the root's `g inkscape:groupmode="layer"` elements, and the drawing application's `g i:layer="yes"`
// (layerLevel), named by their label (the application's by its id decoded, applicationLayerName). A drawing
// without one is a single layer "Layer 1". In a drawing with layers, the objects at layer level between two
// layers (or before the first, after the last) make a layer of their own, "(root)" ("(root 2)", ...), so that
// their paint order stays what the file says.
void TreeReader::readRoot(const pugi::xml_node& root) {
    Document& doc = d_.doc;
    Context top;  // the root's viewport: its viewBox, or its width and height
    top.viewportWidth = d_.viewBox.given ? d_.viewBox.width : lengthAttr(root, "width", top, 100);
    top.viewportHeight = d_.viewBox.given ? d_.viewBox.height : lengthAttr(root, "height", top, 100);
    Context c = enter(root, top);
    rootHidden_ = c.displayNone;
    c.displayNone = false;
    std::vector<std::pair<pugi::xml_node, Context>> level = layerLevel(root, c);
    bool layered = false;
    for (const auto& e : level) layered = layered || isAnyLayer(e.first);
    if (!layered) {
        doc.addLayer("Layer 1");
        d_.layer.push_back({});
        children(root, 0, -1, c);
        return;
    }
    int run = -1, runs = 0;
    for (const auto& [k, kc] : level) {
        if (isAnyLayer(k)) {
            Context lc = enter(k, kc);
            bool inkscape = isLayer(k);
            std::string label = inkscape ? nsAttr(k, "inkscape", "label") : std::string();
            if (label.empty() && !inkscape && !attr(k, "id").empty()) label = applicationLayerName(attr(k, "id"));
            if (label.empty()) label = attr(k, "id");
            if (label.empty()) label = "Layer " + std::to_string(doc.layers().size() + 1);
            int l = doc.addLayer(label);
            doc.layer(l).id = attr(k, "id");
            doc.layer(l).editable = !locked(k);
            doc.layer(l).visible = !lc.displayNone;
            d_.layer.push_back({start(k)});
            children(k, l, -1, lc);
            run = -1;
            continue;
        }
        std::string kind = svgName(k);
        if (!isLeafKind(kind) && !isGroupKind(kind) && kind != "svg") continue;
        if (run < 0) {
            ++runs;
            run = doc.addLayer(runs == 1 ? "(root)" : "(root " + std::to_string(runs) + ")");
            d_.layer.push_back({});
        }
        object(k, run, -1, kc);
    }
    // Where two layers share a name, each is known by its id; one whose id does not tell it apart (none, the
    // name of another layer, the id of an earlier one) by its place instead: "(layer 3)".
    std::set<std::string> taken;
    for (const Layer& ly : doc.layers()) taken.insert(ly.name);
    for (size_t l = 0; l < doc.layers().size(); ++l) {
        Layer& ly = doc.layer(static_cast<int>(l));
        if (doc.layersNamed(ly.name) < 2) continue;
        if (ly.id.empty() || taken.count(ly.id)) ly.id = "(layer " + std::to_string(l + 1) + ")";
        taken.insert(ly.id);
    }
}

}  // namespace reader


struct Reader {
    static std::unique_ptr<Drawing> read(std::string bytes, const std::string& name, Error* error,
                                         const Limits& limits) {
        std::unique_ptr<Drawing> d(new Drawing);
        d->impl_->file = name;
        d->impl_->bytes = std::move(bytes);
        try {
            reader::TreeReader r(*d->impl_, limits);
            r.read();
        } catch (const reader::Failed& f) {
            error->file = name;
            error->line = f.offset == std::string::npos ? 0 : d->impl_->lineOf(f.offset);
            error->what = f.what;
            return nullptr;
        } catch (const std::bad_alloc&) {
            *error = {name, 0, "not enough memory to read it"};
            return nullptr;
        } catch (const std::exception& e) {  // lib2geom's own exceptions (Geom::Exception) among them
            *error = {name, 0, std::string("the geometry library failed on it: ") + e.what()};
            return nullptr;
        }
        return d;
    }
};

std::unique_ptr<Drawing> Drawing::parse(std::string bytes, const std::string& name, Error* error,
                                        const Limits& limits) {
    return svg::Reader::read(std::move(bytes), name, error, limits);
}

std::unique_ptr<Drawing> Drawing::open(const std::string& path, Error* error, const Limits& limits) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = {path, 0, "cannot read the file: not a regular file"};
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *error = {path, 0, std::string("cannot read the file: ") + std::strerror(errno)};
        return nullptr;
    }
    std::streamoff size = in.tellg();
    if (size < 0) {
        *error = {path, 0, "cannot read the file"};
        return nullptr;
    }
    if (static_cast<uint64_t>(size) > limits.maxBytes) {
        *error = {path, 0, std::to_string(size) + " bytes, more than the " + std::to_string(limits.maxBytes >> 20) +
                               " MB a drawing may have"};
        return nullptr;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(&bytes[0], size)) {
        *error = {path, 0, "cannot read the file"};
        return nullptr;
    }
    return parse(std::move(bytes), path, error, limits);
}

}  // namespace svg
}  // namespace host

// Reads a module's resources with the resource parser in host/resources.
#include <map>

#include "core/Resources.h"
#include "iface/Interface.h"
#include "resources/ModuleResources.h"

#if !defined(_WIN32)
#include "pe32/PeImage.h"
#endif

namespace host {

namespace {



// Answers the host's questions about a module's resources (property list, strings, cursors, icons,
// dialogs) by finding each resource by id in an opened resource set and parsing it on request. The
// two functions at the end build that set from a module path: one picks the source of the
// resources by platform and file kind, the other wraps the result in this reader. The reader owns
// the set for its whole life, and only decoded cursors are kept between calls. Failures come back
// as empty values or null, with an error text where the caller passes a string for it.
class ParsedResources : public ResourceReader {
public:
    explicit ParsedResources(std::unique_ptr<ModuleResources> res) : res_(std::move(res)) {}

    std::optional<PluginProperties> pluginProperties(std::string* error) const override {
        std::optional<std::vector<uint8_t>> bytes = res_->find(ResType("PIPL"), static_cast<uint16_t>(kPropertyListId));
        if (!bytes) {
            *error = "the module has no plug-in property list (PIPL 16000)";
            return std::nullopt;
        }
        std::string why;
        std::optional<Pipl> p = parsePipl(*bytes, &why);
        if (!p) {
            *error = "its plug-in property list is malformed: " + why;
            return std::nullopt;
        }
        PluginProperties out;
        out.kind = p->kind;
        out.interfaceVersion = p->interfaceVersion;
        out.entryPoint = p->entryPoint;
        out.pluginName = p->pluginName;
        return out;
    }

    std::optional<std::string> string(uint32_t id) const override {
        // Resource ids are 16 bits wide here. Without this test the cast would wrap, so 65537
        // would fetch string 1.
        if (id > 0xFFFF) return std::nullopt;
        return loadString(*res_, static_cast<uint16_t>(id));
    }

    // Decoded once per id: LoadCursorA asks on every cursor change, and decoding the image each time made the
    // host's share of a tracking message larger than the whole frame's. The resources never change once read.
    std::optional<CursorImage> groupCursor(uint32_t id) const override {
        if (id > 0xFFFF) return std::nullopt;
        auto known = cursors_.find(id);
        // A remembered failure is returned here too: an id whose cursor could not be loaded is
        // stored as an empty value and not tried again.
        if (known != cursors_.end()) return known->second;
        std::optional<CursorImage> out;
        std::optional<Bitmap> b = loadGroupCursor(*res_, static_cast<uint16_t>(id));
        if (b) out = CursorImage{b->width, b->height, b->hotX, b->hotY};
        cursors_.emplace(id, out);
        return out;
    }

    int groupIconImages(uint32_t id) const override {
        if (id > 0xFFFF) return 0;
        return static_cast<int>(loadGroupIcon(*res_, static_cast<uint16_t>(id)).size());
    }

    std::optional<DialogTemplate> dialog(uint32_t id) const override {
        if (id > 0xFFFF) return std::nullopt;
        std::optional<std::vector<uint8_t>> bytes = res_->find(kResDialog, static_cast<uint16_t>(id));
        if (!bytes) return std::nullopt;
        return parseDialog(*bytes);
    }

private:
    std::unique_ptr<ModuleResources> res_;
    // Mutable because groupCursor is const yet fills it.
    mutable std::map<uint32_t, std::optional<CursorImage>> cursors_;
};

}  // namespace

std::unique_ptr<ModuleResources> openModuleResourceFile(const std::string& modulePath, std::string* error) {
    std::string why;
#if defined(_WIN32)
    std::unique_ptr<ModuleResources> res = openModuleFileResources(modulePath, &why);
    const std::string& where = modulePath;
#else
    // A 32-bit Windows module (run under emulation) carries its resources itself.
    pe32::FileKind kind = pe32::sniffFile(modulePath);
    if (kind == pe32::FileKind::Missing) {
        *error = "refusing " + modulePath + ": there is no such file";
        return nullptr;
    }
    if (kind == pe32::FileKind::Pe32 || kind == pe32::FileKind::Pe32Plus || kind == pe32::FileKind::OtherPe) {
        std::optional<pe32::PeImage> image = pe32::readPe32(modulePath, &why);
        std::unique_ptr<ModuleResources> res = image ? pe32::peResources(*image, &why) : nullptr;
        // Either step may have failed, and both write their reason to the same string. A PE file
        // that fails here is refused outright, with no attempt at a .res file beside it.
        if (!res) *error = "refusing " + modulePath + ": " + why;
        return res;
    }
    std::string where = modulePath;
    size_t dot = where.find_last_of('.');
    size_t slash = where.find_last_of('/');
    // Only a dot after the last slash starts an extension: /opt/tool.so becomes /opt/tool.res,
    // while /opt/v1.2/tool keeps its directory and becomes /opt/v1.2/tool.res.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) where.erase(dot);
    where += ".res";
    std::unique_ptr<ModuleResources> res = openResFile(where, &why);
#endif
    if (!res) *error = "refusing " + modulePath + ": cannot read its resources from " + where + ": " + why;
    return res;
}

std::shared_ptr<ResourceReader> openModuleResourceReader(const std::string& modulePath, std::string* error) {
    std::unique_ptr<ModuleResources> res = openModuleResourceFile(modulePath, error);
    if (!res) return nullptr;
    return std::make_shared<ParsedResources>(std::move(res));
}

}  // namespace host

// What the host reads from a module's resources, behind one small interface: the loader, the string lists, the
// icons and (on Linux) LoadCursorA all go through it. Tests can hand a Session an in-memory set instead.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "resources/ModuleResources.h"

namespace host {

struct PluginProperties {
    uint32_t kind = 0;             // 'SPEA' for a plug-in of this host
    int32_t interfaceVersion = 0;  // 2
    std::string entryPoint;        // the 'wx86' name
    std::string pluginName;        // the 'pinm' name
};

struct CursorImage {
    int width = 0, height = 0, hotX = 0, hotY = 0;
};

class ResourceReader {
public:
    virtual ~ResourceReader() = default;
    // The plug-in property list (type "PIPL", id 16000); nullopt with *error set when missing or malformed.
    virtual std::optional<PluginProperties> pluginProperties(std::string* error) const = 0;
    virtual std::optional<std::string> string(uint32_t id) const = 0;
    virtual std::optional<CursorImage> groupCursor(uint32_t id) const = 0;
    // Number of images in the group icon, 0 when the module has no such icon.
    virtual int groupIconImages(uint32_t id) const = 0;
    // The dialog template `id` (standard templates only); nullopt when the module has none.
    virtual std::optional<DialogTemplate> dialog(uint32_t /*id*/) const { return std::nullopt; }
};

// A resource set made in memory, for tests and for modules that carry no resource file.
class MemoryResources : public ResourceReader {
public:
    std::optional<PluginProperties> properties;
    std::string propertiesError = "the module has no plug-in property list";
    std::map<uint32_t, std::string> strings;
    std::map<uint32_t, CursorImage> cursors;
    std::map<uint32_t, int> iconImages;
    std::map<uint32_t, DialogTemplate> dialogs;

    std::optional<PluginProperties> pluginProperties(std::string* error) const override;
    std::optional<std::string> string(uint32_t id) const override;
    std::optional<CursorImage> groupCursor(uint32_t id) const override;
    int groupIconImages(uint32_t id) const override;
    std::optional<DialogTemplate> dialog(uint32_t id) const override;
};

// Another reader's resources with some strings replaced (other error lists, texts at their length limits).
class ReplacedStrings : public ResourceReader {
public:
    ReplacedStrings(std::shared_ptr<ResourceReader> base, std::map<uint32_t, std::string> strings)
        : base_(std::move(base)), strings_(std::move(strings)) {}
    std::optional<PluginProperties> pluginProperties(std::string* error) const override {
        return base_->pluginProperties(error);
    }
    std::optional<std::string> string(uint32_t id) const override {
        auto it = strings_.find(id);
        return it != strings_.end() ? std::optional<std::string>(it->second) : base_->string(id);
    }
    std::optional<CursorImage> groupCursor(uint32_t id) const override { return base_->groupCursor(id); }
    int groupIconImages(uint32_t id) const override { return base_->groupIconImages(id); }
    std::optional<DialogTemplate> dialog(uint32_t id) const override { return base_->dialog(id); }

private:
    std::shared_ptr<ResourceReader> base_;
    std::map<uint32_t, std::string> strings_;
};

// The resources of a module file as its platform keeps them: on Linux the ".res" file of the same name next to
// the shared object, on Windows the module file itself (mapped as data, so none of its code runs). Null with
// *error set when they cannot be read.
std::shared_ptr<ResourceReader> openModuleResourceReader(const std::string& modulePath, std::string* error);
// The same resources, undecoded (for their images).
std::unique_ptr<ModuleResources> openModuleResourceFile(const std::string& modulePath, std::string* error);

}  // namespace host

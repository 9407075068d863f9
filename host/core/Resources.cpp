/*
 * Answers resource queries from maps that the owner fills in directly, without any module file.
 * Results are copies, and an id with no entry gives nullopt, or 0 for the icon count.
 */
#include "core/Resources.h"

namespace host {

std::optional<PluginProperties> MemoryResources::pluginProperties(std::string* error) const {
    // The message is written only when the properties are absent, and error may be null here.
    if (!properties && error != nullptr) *error = propertiesError;
    return properties;
}

std::optional<std::string> MemoryResources::string(uint32_t id) const {
    auto it = strings.find(id);
    if (it == strings.end()) return std::nullopt;
    return it->second;
}

std::optional<CursorImage> MemoryResources::groupCursor(uint32_t id) const {
    auto it = cursors.find(id);
    if (it == cursors.end()) return std::nullopt;
    return it->second;
}

int MemoryResources::groupIconImages(uint32_t id) const {
    auto it = iconImages.find(id);
    return it == iconImages.end() ? 0 : it->second;
}

std::optional<DialogTemplate> MemoryResources::dialog(uint32_t id) const {
    auto it = dialogs.find(id);
    if (it == dialogs.end()) return std::nullopt;
    return it->second;
}

}  // namespace host

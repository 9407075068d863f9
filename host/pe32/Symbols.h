// Names for guest addresses of the module: the nearest symbol from the linker map of its build (the product is
// stripped, the map is written beside it), else the nearest export, with the object file the code came from.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace host {
namespace pe32 {

class Symbols {
public:
    // Reads a GNU ld map (-Wl,-Map); false with *error when the file cannot be read.
    bool readMap(const std::string& path, std::string* error);
    void addSymbol(uint32_t address, const std::string& name);  // replaces a symbol at the same address
    size_t size() const { return symbols_.size(); }
    // "PluginMain+0x1c (frame/PluginMain.cpp)", "frame/PluginMain.cpp+0x12" for code before the first named
    // symbol of its object, or empty when nothing is known there. Addresses at the module's preferred base.
    std::string describe(uint32_t address) const;
    // The address of a symbol by its exact name, 0 when unknown.
    uint32_t address(const std::string& name) const;

private:
    std::map<uint32_t, std::string> symbols_;
    struct Chunk {
        uint32_t size;
        std::string file;
    };
    std::map<uint32_t, Chunk> chunks_;  // input sections: start -> size, object file
};

}  // namespace pe32
}  // namespace host

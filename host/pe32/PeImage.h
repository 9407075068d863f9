// A 32-bit Windows module file (PE32) as the emulating loader needs it: headers, sections, imports, exports,
// base relocations, the thread-local storage directory and the resource directory. Parsing checks everything
// the loader will rely on, so that a file it accepts can be mapped without further checks; a file it refuses is
// named in one sentence ("not a DLL", "section .data runs past the end of the file", ...).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resources/ModuleResources.h"

namespace host {
namespace pe32 {

// What a file is, from its first bytes: the loader picks its back end by this.
enum class FileKind { Missing, Elf, Pe32, Pe32Plus, OtherPe, Other };
FileKind sniffFile(const std::string& path);

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;
constexpr uint32_t kSectionCode = 0x00000020;

struct Section {
    std::string name;
    uint32_t rva = 0, virtualSize = 0;  // the memory it takes: max(virtual size, raw size), see mappedSize()
    uint32_t rawOffset = 0, rawSize = 0;
    uint32_t characteristics = 0;
    uint32_t mappedSize() const { return virtualSize != 0 ? virtualSize : rawSize; }
    bool executable() const { return (characteristics & (kSectionExecute | kSectionCode)) != 0; }
    bool writable() const { return (characteristics & kSectionWrite) != 0; }
};

struct Import {
    std::string dll;   // as the file names it, e.g. "KERNEL32.dll"
    std::string name;  // empty for an import by ordinal
    uint16_t ordinal = 0;
    uint32_t slotRva = 0;  // its slot in the import address table
};

struct Tls {
    bool present = false;
    uint32_t rawStart = 0, rawEnd = 0;  // virtual addresses at the preferred base
    uint32_t indexAddress = 0;
    uint32_t callbacksAddress = 0;  // a null-terminated array of virtual addresses
    uint32_t zeroFill = 0;
};

struct PeImage {
    std::vector<uint8_t> file;
    uint16_t machine = 0, characteristics = 0;
    uint32_t imageBase = 0, sizeOfImage = 0, sizeOfHeaders = 0, entryRva = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0;
    uint32_t stackReserve = 0;
    std::vector<Section> sections;
    std::vector<Import> imports;
    std::map<std::string, uint32_t> exports;  // name -> rva
    std::vector<uint32_t> relocations;        // rvas of 32-bit absolute fix-ups
    Tls tls;
    uint32_t resourceRva = 0, resourceSize = 0;

    // The image as mapped at its preferred base: headers and sections at their rvas, the rest zero.
    std::vector<uint8_t> mappedImage() const;
    // The section holding the rva, or null.
    const Section* sectionAt(uint32_t rva) const;
};

// Checks and reads a PE32 DLL for i386. nullopt with *error naming the first fault.
std::optional<PeImage> parsePe32(std::vector<uint8_t> bytes, std::string* error);
std::optional<PeImage> readPe32(const std::string& path, std::string* error);

// The module's resources, read from the file's resource directory (language 1033, as the host reads them).
std::unique_ptr<ModuleResources> peResources(const PeImage& image, std::string* error);

}  // namespace pe32
}  // namespace host

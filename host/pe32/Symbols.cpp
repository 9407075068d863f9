/*
 * Turns code addresses into readable text with the help of a linker map. readMap fills two maps
 * ordered by address, chunks_ for the stretches of .text that object files contributed and
 * symbols_ for the names, and addSymbol adds single names by hand. describe combines the two,
 * while address searches the names in the other direction. Lookups see only what was loaded before
 * them.
 */
#include "pe32/Symbols.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace host {
namespace pe32 {

namespace {

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

bool hexWord(const std::string& w, uint32_t* v) {
    if (w.size() < 3 || w[0] != '0' || w[1] != 'x') return false;
    char* end = nullptr;
    unsigned long long x = std::strtoull(w.c_str() + 2, &end, 16);
    if (*end != '\0' || x > 0xFFFFFFFFull) return false;
    *v = static_cast<uint32_t>(x);
    return true;
}

// "CMakeFiles/PellistraTool.dir/frame/PluginMain.cpp.obj" -> "frame/PluginMain.cpp";
// "/usr/lib/.../libstdc++.a(eh_alloc.o)" -> "libstdc++.a(eh_alloc.o)".
std::string shortFile(std::string f) {
    size_t dir = f.find(".dir/");
    if (dir != std::string::npos) f = f.substr(dir + 5);
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".obj") == 0) f.erase(f.size() - 4);
    size_t paren = f.find('(');
    // Searching back from the parenthesis keeps a slash inside the member name from being taken
    // for the end of the directory.
    size_t slash = f.rfind('/', paren == std::string::npos ? std::string::npos : paren);
    if (f[0] == '/' && slash != std::string::npos) f = f.substr(slash + 1);
    return f;
}

}  // namespace

bool Symbols::readMap(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string line, pendingSection;
    bool inMap = false;
    while (std::getline(in, line)) {
        if (!inMap) {
            inMap = line.rfind("Linker script and memory map", 0) == 0;
            continue;
        }
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string x; ws >> x;) w.push_back(x);
        if (w.empty()) continue;
        bool indented = line[0] == ' ';
        if (indented && line.size() > 1 && line[1] == '.' && w.size() == 1) {  // a long section name, wrapped
            // Address and size follow on the next line, so the name is held for just that one.
            pendingSection = w[0];
            continue;
        }
        uint32_t a = 0, n = 0;
        if (indented && line[1] == '.' && w.size() >= 4 && hexWord(w[1], &a) && hexWord(w[2], &n)) {
            // The linker lists dropped sections at address 0, and an empty one could overwrite the
            // chunk starting at the same address. The file is the rest of the line, so spaces in
            // its path survive.
            if (a != 0 && n != 0 && w[0].rfind(".text", 0) == 0) chunks_[a] = {n, shortFile(line.substr(line.find(w[3])))};
        } else if (!pendingSection.empty() && w.size() >= 3 && hexWord(w[0], &a) && hexWord(w[1], &n)) {
            if (a != 0 && n != 0 && pendingSection.rfind(".text", 0) == 0)
                chunks_[a] = {n, shortFile(line.substr(line.find(w[2])))};
        } else if (indented && w.size() >= 2 && hexWord(w[0], &a) && !hexWord(w[1], &n) && a != 0 &&
                   line.find(" = ") == std::string::npos && w[1] != "PROVIDE" && w[1].rfind("PROVIDE", 0) != 0) {
            symbols_[a] = line.substr(line.find(w[1]));
        }
        pendingSection.clear();
    }
    if (!inMap && error) *error = path + " is not a linker map";
    return inMap;
}

// Walks the names in address order, so a repeated name gives its lowest address; 0 means not
// found.
uint32_t Symbols::address(const std::string& name) const {
    for (const auto& s : symbols_)
        if (s.second == name) return s.first;
    return 0;
}

void Symbols::addSymbol(uint32_t address, const std::string& name) { symbols_[address] = name; }

std::string Symbols::describe(uint32_t address) const {
    const Chunk* chunk = nullptr;
    uint32_t chunkStart = 0;
    auto c = chunks_.upper_bound(address);
    if (c != chunks_.begin()) {
        --c;
        if (address - c->first < c->second.size) {
            chunk = &c->second;
            chunkStart = c->first;
        }
    }
    auto s = symbols_.upper_bound(address);
    if (s != symbols_.begin()) {
        --s;
        // A symbol below the chunk's start belongs to an earlier contribution, so the file and
        // offset are given instead. With a chunk at 0x401000 of size 0x80 and a symbol f at
        // 0x401010, address 0x401024 gives f+0x14 and the file in parentheses.
        if (chunk == nullptr || s->first >= chunkStart) {
            std::string out = s->second;
            if (address != s->first) out += "+" + hex(address - s->first);
            if (chunk) out += " (" + chunk->file + ")";
            return out;
        }
    }
    if (chunk) return chunk->file + "+" + hex(address - chunkStart);
    return std::string();
}

}  // namespace pe32
}  // namespace host

// The Windows functions a 32-bit module may import, as the host implements them (Imports.cpp): the KERNEL32 and
// msvcrt functions the i686 C and C++ runtime needs, and USER32's cursor functions, served by the host's own
// cursor logic. One line each, with the calling convention: KERNEL32 and USER32 are stdcall (the callee takes its
// arguments off the stack), msvcrt is cdecl. Two msvcrt imports are data: their slots hold guest addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe32/Convert.h"

namespace host {
namespace pe32 {

struct ImportLine {
    const char* dll;   // "KERNEL32", "USER32", "msvcrt"
    const char* name;
    uint16_t popBytes = 0;
    uint32_t (*run)(CallSite&) = nullptr;         // a function
    uint32_t (*data)(Pe32Module&) = nullptr;      // a data import: the guest address its slot holds
};

const std::vector<ImportLine>& importLines();
// The DLLs imports may come from, by the name a module's import table gives ("KERNEL32.dll", any case); null for
// any other.
const char* knownDll(const std::string& dllName);
const ImportLine* findImport(const char* dll, const std::string& name);

}  // namespace pe32
}  // namespace host

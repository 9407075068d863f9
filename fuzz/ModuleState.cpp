// The module's state in the in-process fuzz target (see ModuleState.h and ModuleSections.h). Built beside the
// module's sources with the module's include path; the shipped module has none of this.
#include "ModuleState.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Globals.h"
#include "SuiteTable.h"

extern "C" ASErr HOSTAPI PluginMain(const char* caller, const char* selector, void* message);

// The bounds the linker gives the two sections; weak, since a section nobody puts anything into is not made.
extern "C" __attribute__((weak)) char __start_pellistra_module_bss[], __stop_pellistra_module_bss[];
extern "C" __attribute__((weak)) char __start_pellistra_module_data[], __stop_pellistra_module_data[];

namespace fuzzstate {
namespace {

struct Section {
    const char* name;
    char* begin;
    char* end;
    std::vector<char> saved;
    bool holds(const void* p, size_t n) const {
        const char* c = static_cast<const char*>(p);
        return begin != nullptr && c >= begin && c + n <= end;
    }
};

Section sections[] = {{"pellistra_module_bss", __start_pellistra_module_bss, __stop_pellistra_module_bss, {}},
                      {"pellistra_module_data", __start_pellistra_module_data, __stop_pellistra_module_data, {}}};
bool saved = false;

// The sections hold the red zones AddressSanitizer puts after each variable; they are copied as bytes like the
// rest, so these two may not be instrumented (nor become calls of the checked memcpy and memcmp).
__attribute__((no_sanitize("address"))) void copyBytes(char* to, const char* from, size_t n) {
    volatile char* t = to;
    const volatile char* f = from;
    for (size_t i = 0; i < n; ++i) t[i] = f[i];
}
__attribute__((no_sanitize("address"))) bool sameBytes(const char* a, const char* b, size_t n) {
    const volatile char* x = a;
    const volatile char* y = b;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

bool inSaved(const void* p, size_t n) {
    for (const Section& s : sections)
        if (s.holds(p, n)) return true;
    return false;
}

}  // namespace

void saveModuleState() {
    // Every variable the frame is known to keep must be one the copy covers, or the reset would miss it.
    std::string missing;
    if (!inSaved(&gPluginGlobals, sizeof gPluginGlobals)) missing += " the globals pointer;";
    if (!inSaved(&suiteNestLevel, sizeof suiteNestLevel)) missing += " the nesting count;";
    for (const SuiteTableRow& row : SuiteTable)
        if (!inSaved(row.suite, sizeof *row.suite)) missing += std::string(" the pointer of ") + row.name + ";";
    if (!missing.empty()) {
        std::fprintf(stderr, "pellistra fuzz: module variables outside the saved sections:%s\n", missing.c_str());
        std::abort();
    }
    for (Section& s : sections)
        if (s.begin != nullptr) {
            s.saved.resize(static_cast<size_t>(s.end - s.begin));
            copyBytes(s.saved.data(), s.begin, s.saved.size());
        }
    saved = true;
    std::string left = moduleStateLeftovers();
    if (!left.empty()) {
        std::fprintf(stderr, "pellistra fuzz: the module's state is not fresh before its first call: %s\n", left.c_str());
        std::abort();
    }
}

std::string restoreModuleState() {
    if (!saved) return "the module's state was never saved";
    for (Section& s : sections)
        if (s.begin != nullptr) copyBytes(s.begin, s.saved.data(), s.saved.size());
    return moduleStateLeftovers();
}

std::string moduleStateLeftovers() {
    std::string left;
    if (gPluginGlobals != nullptr) left += "the globals pointer is set; ";
    if (suiteNestLevel != 0) left += "the nesting count is " + std::to_string(suiteNestLevel) + "; ";
    for (const SuiteTableRow& row : SuiteTable)
        if (*row.suite != nullptr) left += std::string("the pointer of ") + row.name + " is set; ";
    for (const Section& s : sections)
        if (saved && s.begin != nullptr && !sameBytes(s.begin, s.saved.data(), s.saved.size()))
            left += std::string("section ") + s.name + " differs from its load-time copy; ";
    return left;
}

void* moduleEntry() { return reinterpret_cast<void*>(&PluginMain); }

}  // namespace fuzzstate

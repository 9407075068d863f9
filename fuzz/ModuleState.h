// The module's state in the in-process fuzz target: the module's sources are linked into the fuzzer, and what a
// real unload of the code would throw away (its module-wide variables) is put back to what it was before the
// module's first call. Only this file's .cpp sees the module's declarations; the driver sees the host's.
#pragma once

#include <string>

namespace fuzzstate {

// Keeps a copy of the module's variables as they are now; call once, before any message reaches the module.
// Aborts when the variables the frame is known to have do not lie where the copy is taken from.
void saveModuleState();
// Puts the copy back: the globals pointer, the suite pointers, the nesting count and every other module-wide
// variable. Returns what is still not fresh afterwards (empty when all is well).
std::string restoreModuleState();
// What is not as it is right after loading: the globals pointer set, a suite pointer set, calls counted as in
// progress (empty when all is fresh).
std::string moduleStateLeftovers();
// The module's entry point, PluginMain, as linked into this program.
void* moduleEntry();

}  // namespace fuzzstate

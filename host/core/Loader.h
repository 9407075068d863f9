// Opening and closing the module's code, as the host does: by file, then its entry point by name.
//
// Two back ends behind one interface. The native one opens the module with the platform's loader (dlopen, or
// LoadLibrary on Windows) and calls its entry point directly. On Linux a 32-bit Windows module (PE32, the
// shipped product) is run by the emulating back end instead (host/pe32): its own loader maps the file into an
// emulated 32-bit machine and every message runs its code instruction by instruction.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "iface/Interface.h"

namespace host {

// Windows: the host's own function for a USER32 function a module imports (suites/Win32Cursor.cpp), null for
// one the host does not serve.
const void* user32Wrapper(const std::string& name);

class Host;

class LoadedModule {
public:
    virtual ~LoadedModule();
    // Opens the module file and looks up the entry point; null with *error set when either fails. The back end
    // follows from the file: on Linux an ELF shared object is native, a PE32 module is emulated. On Windows the
    // module's USER32 imports are routed through the host (see Loader.cpp); a module importing a USER32 function
    // the host does not serve is refused.
    static std::unique_ptr<LoadedModule> open(const std::string& path, const std::string& entryName, Host& host,
                                              std::string* error);
    // Code linked into this program instead of a file (the in-process fuzz target): nothing is mapped, and
    // closing runs `unload`, which brings the code's module-wide variables back to what they were before its first
    // call, as unmapping and mapping it again would; its text, when not empty, says why it could not.
    static std::unique_ptr<LoadedModule> linked(PluginMainProc entry, std::function<std::string()> unload);
    // Unloads the code and makes sure it is gone: returns an error text when the module is still mapped.
    virtual std::string close() = 0;
    // Calls the entry point with the record; the module's changes to the record (its globals) are in `message`
    // afterwards, as natively.
    virtual ASErr call(const char* caller, const char* selector, PluginMessage& message) = 0;
    // The dlopen handle, or the HMODULE on Windows; null for an emulated module.
    virtual void* native() const { return nullptr; }

protected:
    LoadedModule() = default;
};

}  // namespace host

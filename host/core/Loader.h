// Opening and closing the module's code, as the host does: by file, then its entry point by name.
#pragma once

#include <memory>
#include <string>

#include "iface/Interface.h"

namespace host {

// Windows: the host's own function for a USER32 function a module imports (suites/Win32Cursor.cpp), null for
// one the host does not serve.
const void* user32Wrapper(const std::string& name);

class LoadedModule {
public:
    ~LoadedModule();
    // Opens the module file and looks up the entry point; null with *error set when either fails. On Windows the
    // module's USER32 imports are then routed through the host (see Loader.cpp); a module importing a USER32
    // function the host does not serve is refused.
    static std::unique_ptr<LoadedModule> open(const std::string& path, const std::string& entryName,
                                              std::string* error);
    // Unloads the code and makes sure it is gone: returns an error text when the module is still mapped.
    std::string close();
    PluginMainProc entry() const { return entry_; }
    void* native() const { return native_; }  // the dlopen handle, or the HMODULE on Windows

private:
    LoadedModule() = default;
    std::string path_;
    void* native_ = nullptr;
    PluginMainProc entry_ = nullptr;
};

}  // namespace host

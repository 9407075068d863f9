#include "core/Loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

LoadedModule::~LoadedModule() { close(); }

#if defined(_WIN32)

static std::string lastErrorText() {
    return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, const std::string& entryName,
                                                 std::string* error) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (m == nullptr) {
        *error = "cannot open the module " + path + ": " + lastErrorText();
        return nullptr;
    }
    FARPROC p = GetProcAddress(m, entryName.c_str());
    if (p == nullptr) {
        *error = "the module " + path + " has no entry point \"" + entryName + "\"";
        FreeLibrary(m);
        return nullptr;
    }
    std::unique_ptr<LoadedModule> lm(new LoadedModule());
    lm->path_ = path;
    lm->native_ = m;
    lm->entry_ = reinterpret_cast<PluginMainProc>(reinterpret_cast<void*>(p));
    return lm;
}

std::string LoadedModule::close() {
    if (native_ == nullptr) return std::string();
    FreeLibrary(static_cast<HMODULE>(native_));
    native_ = nullptr;
    entry_ = nullptr;
    if (HMODULE still = GetModuleHandleA(path_.c_str())) {
        (void)still;
        return "the module " + path_ + " is still loaded after it was freed";
    }
    return std::string();
}

#else

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, const std::string& entryName,
                                                 std::string* error) {
    dlerror();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* e = dlerror();
        *error = "cannot open the module " + path + ": " + (e ? e : "unknown error");
        return nullptr;
    }
    void* sym = dlsym(h, entryName.c_str());
    if (sym == nullptr) {
        *error = "the module " + path + " has no entry point \"" + entryName + "\"";
        dlclose(h);
        return nullptr;
    }
    std::unique_ptr<LoadedModule> lm(new LoadedModule());
    lm->path_ = path;
    lm->native_ = h;
    lm->entry_ = reinterpret_cast<PluginMainProc>(sym);
    return lm;
}

std::string LoadedModule::close() {
    if (native_ == nullptr) return std::string();
    dlclose(native_);
    native_ = nullptr;
    entry_ = nullptr;
    if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return "the module " + path_ + " is still loaded after dlclose (unique symbols or another reference "
               "keep it in memory)";
    }
    return std::string();
}

#endif

}  // namespace host

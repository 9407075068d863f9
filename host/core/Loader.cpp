/*
 * Opens module code and hands back a LoadedModule that owns it: call runs the entry point, and
 * close unloads the code and reports whether it stayed behind. Outside Windows the file's kind is
 * read first, so PE32 files go to the emulating back end and unrecognised ones to dlopen. On
 * Windows the USER32 imports are rerouted before the entry point is looked up. The native openers
 * write their failures to *error, so error must not be null.
 */
#include "core/Loader.h"

#if defined(_WIN32)
#include <windows.h>

#include "core/PeImports.h"
#else
#include <dlfcn.h>

#include "pe32/Pe32Module.h"
#include "pe32/PeImage.h"
#endif

namespace host {

LoadedModule::~LoadedModule() = default;

namespace {

// The platform's own loader: the module's code runs natively.
class NativeModule : public LoadedModule {
public:
    // The text from close is lost here, so a caller who wants to know of a failed unload has to
    // call close first. The destructor's second close then returns at once.
    ~NativeModule() override { close(); }
    std::string close() override;
    ASErr call(const char* caller, const char* selector, PluginMessage& message) override {
        return entry_(caller, selector, &message);
    }
    void* native() const override { return native_; }

    std::string path_;
    void* native_ = nullptr;
    PluginMainProc entry_ = nullptr;
};

#if defined(_WIN32)

// Has to run straight after the failing call, before another Windows call can replace the error
// value.
std::string lastErrorText() {
    return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

// On Linux the module finds LoadCursorA and SetCursor in the host when it is opened. On Windows it binds them
// to USER32 itself, so the host rewrites the module's import address table, as a host that wants to see those
// calls does: each slot of a USER32 import gets the host's wrapper, which logs and checks the call (and may make
// it fail) and then calls USER32. Every USER32 import must have a wrapper, or calls would go around the host.
bool routeUser32(HMODULE m, const std::string& path, std::string* error) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(m);
    std::vector<pe::Import> imports;
    std::vector<pe::Redirect> plan;
    std::string why;
    // SIZE_MAX is passed because the mapped size is not known here; readImports narrows it from
    // the image's own header. The whole plan is made before a slot is written, so a refused module
    // keeps its import table as it was.
    if (!pe::readImports(base, SIZE_MAX, &imports, &why) ||
        !pe::planRedirects(imports, "USER32.dll", user32Wrapper, &plan, &why)) {
        *error = "refusing " + path + ": " + why;
        return false;
    }
    for (const pe::Redirect& r : plan) {
        void** slot = reinterpret_cast<void**>(reinterpret_cast<uintptr_t>(m) + r.slotOffset);
        DWORD old = 0;
        // The table may be read-only once loaded, so the slot is opened for writing and its former
        // protection put back afterwards. A failure part way leaves earlier slots rerouted, and
        // openNative then frees the module.
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
            *error = "cannot write the import table of " + path + ": " + lastErrorText();
            return false;
        }
        *slot = const_cast<void*>(r.target);
        VirtualProtect(slot, sizeof *slot, old, &old);
    }
    return true;
}

std::unique_ptr<LoadedModule> openNative(const std::string& path, const std::string& entryName, std::string* error) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (m == nullptr) {
        *error = "cannot open the module " + path + ": " + lastErrorText();
        return nullptr;
    }
    if (!routeUser32(m, path, error)) {
        FreeLibrary(m);
        return nullptr;
    }
    FARPROC p = GetProcAddress(m, entryName.c_str());
    if (p == nullptr) {
        *error = "the module " + path + " has no entry point \"" + entryName + "\"";
        FreeLibrary(m);
        return nullptr;
    }
    std::unique_ptr<NativeModule> lm(new NativeModule());
    lm->path_ = path;
    lm->native_ = m;
    lm->entry_ = reinterpret_cast<PluginMainProc>(reinterpret_cast<void*>(p));
    return lm;
}

std::string NativeModule::close() {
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

std::unique_ptr<LoadedModule> openNative(const std::string& path, const std::string& entryName, std::string* error) {
    // Clears any older error, so the text read after a failed dlopen is its own.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here, not in the middle of a later call; RTLD_LOCAL
    // keeps the module's symbols from serving libraries loaded after it.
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
    std::unique_ptr<NativeModule> lm(new NativeModule());
    lm->path_ = path;
    lm->native_ = h;
    lm->entry_ = reinterpret_cast<PluginMainProc>(sym);
    return lm;
}

std::string NativeModule::close() {
    if (native_ == nullptr) return std::string();
    dlclose(native_);
    native_ = nullptr;
    entry_ = nullptr;
    // RTLD_NOLOAD finds the module only if it is still resident, and success adds a reference,
    // which is dropped again at once.
    if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return "the module " + path_ + " is still loaded after dlclose (unique symbols or another reference "
               "keep it in memory)";
    }
    return std::string();
}

#endif

// Code linked into this program: called directly; closing puts its module-wide variables back (see linked()).
class LinkedModule : public LoadedModule {
public:
    ~LinkedModule() override { close(); }
    std::string close() override {
        if (!unload_) return std::string();
        // Moved out and cleared before it runs, so the destructor's close cannot run it a second
        // time.
        std::function<std::string()> unload = std::move(unload_);
        unload_ = nullptr;
        return unload();
    }
    ASErr call(const char* caller, const char* selector, PluginMessage& message) override {
        return entry_(caller, selector, &message);
    }

    PluginMainProc entry_ = nullptr;
    std::function<std::string()> unload_;
};

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::linked(PluginMainProc entry, std::function<std::string()> unload) {
    std::unique_ptr<LinkedModule> lm(new LinkedModule());
    lm->entry_ = entry;
    // An empty function is replaced by one that reports success, so an empty unload_ can only mean
    // closed already.
    lm->unload_ = unload ? std::move(unload) : [] { return std::string(); };
    return lm;
}

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, const std::string& entryName, Host& host,
                                                 std::string* error) {
#if !defined(_WIN32)
    switch (pe32::sniffFile(path)) {
    case pe32::FileKind::Pe32: return pe32::openModule(path, entryName, host, error);
    case pe32::FileKind::Pe32Plus:
        *error = "refusing " + path + ": a 64-bit Windows module (PE32+) cannot run in this host";
        return nullptr;
    case pe32::FileKind::OtherPe:
        *error = "refusing " + path + ": not PE32";
        return nullptr;
    // Other kinds go to the platform loader, which reports a file it cannot open.
    default: break;
    }
#else
    (void)host;
#endif
    return openNative(path, entryName, error);
}

}  // namespace host

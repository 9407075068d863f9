// The Windows back end of ModuleResources: a loaded module's resources through the Win32 resource functions.
#ifdef _WIN32

#include <algorithm>

#include "resources/ModuleResources.h"

namespace host {

namespace {

// Reads a Windows module's resources through the Win32 resource calls, behind the ModuleResources
// interface. A lookup goes from a type and id to a resource handle, then to a locked pointer, and
// ends as a copy of the bytes. A listing first gathers the types through one callback, then the
// ids of each type through another. The two open functions build the same class and differ in who
// frees the module handle.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }  // type names are ASCII

std::string narrow(const wchar_t* s) {
    std::string out;
    for (; *s != 0; ++s) out += static_cast<char>(*s < 0x80 ? *s : '?');
    return out;
}

class Win32Resources : public ModuleResources {
public:
    Win32Resources(HMODULE module, bool owned) : module_(module), owned_(owned) {}
    // A handle passed in by a caller that loaded the module itself is left alone; only one opened
    // here is freed.
    ~Win32Resources() override {
        if (owned_) FreeLibrary(module_);
    }
    // A copy would hold the same handle, and two owners would free it twice.
    Win32Resources(const Win32Resources&) = delete;
    Win32Resources& operator=(const Win32Resources&) = delete;

    std::optional<std::vector<uint8_t>> find(const ResType& type, uint16_t id) const override {
        // typeArg may point into this string's buffer, so the string has to outlive the
        // FindResourceExW call.
        std::wstring typeName = widen(type.name);
        LPCWSTR typeArg = type.isNamed() ? typeName.c_str() : MAKEINTRESOURCEW(type.id);
        HRSRC found = FindResourceExW(module_, typeArg, MAKEINTRESOURCEW(id), kLanguageEnglishUS);
        if (found == nullptr) return std::nullopt;
        HGLOBAL loaded = LoadResource(module_, found);
        DWORD size = SizeofResource(module_, found);
        const auto* data = static_cast<const uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
        if (data == nullptr) return std::nullopt;
        // The locked pointer is only good while the module stays mapped, so the caller gets a copy
        // that can outlive this object.
        return std::vector<uint8_t>(data, data + size);
    }

    std::vector<std::pair<ResType, uint16_t>> list() const override {
        std::vector<ResType> types;
        EnumResourceTypesW(module_, &onType, reinterpret_cast<LONG_PTR>(&types));
        std::vector<std::pair<ResType, uint16_t>> out;
        for (const ResType& type : types) {
            Names names{type, &out};
            std::wstring typeName = widen(type.name);
            LPCWSTR typeArg = type.isNamed() ? typeName.c_str() : MAKEINTRESOURCEW(type.id);
            EnumResourceNamesW(module_, typeArg, &onName, reinterpret_cast<LONG_PTR>(&names));
        }
        // std::unique drops only neighbours, hence the sort first. Named types have id 0, so
        // ("PIPL", 16000) comes before (5, 100).
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    struct Names {
        ResType type;
        std::vector<std::pair<ResType, uint16_t>>* out;
    };

    static BOOL CALLBACK onType(HMODULE, LPWSTR type, LONG_PTR param) {
        auto* types = reinterpret_cast<std::vector<ResType>*>(param);
        // A small value is the type number itself, e.g. 5 for a dialog; anything else points to a
        // name, which narrow copies before the callback returns.
        if (IS_INTRESOURCE(type))
            types->emplace_back(static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(type)));
        else
            types->emplace_back(narrow(type));
        return TRUE;
    }

    static BOOL CALLBACK onName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
        auto* names = reinterpret_cast<Names*>(param);
        if (IS_INTRESOURCE(name))
            names->out->emplace_back(names->type, static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(name)));
        // TRUE keeps the enumeration going, also after a skipped string name.
        return TRUE;
    }

    HMODULE module_;
    bool owned_;
};

}  // namespace

std::unique_ptr<ModuleResources> openModuleResources(HMODULE module) {
    return std::make_unique<Win32Resources>(module, false);
}

std::unique_ptr<ModuleResources> openModuleFileResources(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        if (error != nullptr) *error = "cannot map " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::make_unique<Win32Resources>(module, true);
}

}  // namespace host

#endif  // _WIN32

// Procedures the module hands to the host (dialog init and destroy procedures, item notify procedures) are guest
// functions; the host keeps and calls host function pointers. A trampoline is a host function of the procedure's
// type that calls the guest function back through the emulator (nested emulation). Each procedure type has a
// small pool of trampolines, one per distinct guest procedure, so that the same guest procedure always gets the
// same host pointer.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "pe32/Convert.h"
#include "pe32/Pe32Module.h"

namespace host {
namespace pe32 {

// The module whose code is loaded now, or null.
Pe32Module* activeModule();
// A value the host passes to a guest procedure, as 32 bits (a handle that does not fit is a violation).
uint32_t guestArgument(const void* handle);
template <class T>
uint32_t guestArgument(T v) {
    if constexpr (std::is_pointer_v<T>)
        return guestArgument(static_cast<const void*>(v));
    else
        return static_cast<uint32_t>(v);
}
// Records that the host called a procedure while no module code is loaded.
void procedureWithoutModule();

template <class F>
struct Trampolines;

template <class R, class... A>
struct Trampolines<R (*)(A...)> {
    using F = R (*)(A...);
    static constexpr size_t kSlots = 16;
    static inline uint32_t procs[kSlots] = {};

    template <size_t I>
    static R entry(A... a) {
        Pe32Module* mod = activeModule();
        uint32_t eax = 0;
        bool ok = false;
        if (mod == nullptr)
            procedureWithoutModule();
        else
            ok = mod->callProcedure(procs[I], {guestArgument(a)...}, "the procedure", &eax);
        if constexpr (std::is_void_v<R>) {
            (void)ok;
            return;
        } else {
            return ok ? static_cast<R>(eax) : static_cast<R>(kBadParameterErr);
        }
    }

    template <size_t... I>
    static constexpr std::array<F, kSlots> make(std::index_sequence<I...>) {
        return {&entry<I>...};
    }
    static inline const std::array<F, kSlots> table = make(std::make_index_sequence<kSlots>{});

    static F get(CallSite& c, uint32_t proc) {
        for (size_t i = 0; i < kSlots; ++i)
            if (procs[i] == proc) return table[i];
        for (size_t i = 0; i < kSlots; ++i)
            if (procs[i] == 0) {
                procs[i] = proc;
                return table[i];
            }
        c.violate("more distinct procedures of one kind than the host can call back (" + std::to_string(kSlots) + ")");
        return nullptr;
    }
};

template <class F>
F trampoline(Pe32Module&, CallSite& c, uint32_t guestProc) {
    return Trampolines<F>::get(c, guestProc);
}

}  // namespace pe32
}  // namespace host

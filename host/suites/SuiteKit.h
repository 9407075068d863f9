// What every suite file uses: the gate, the host state and argument helpers.
#pragma once

#include "iface/Interface.h"
#include "core/Gate.h"
#include "core/Host.h"
#include "core/Registry.h"

namespace host {
namespace kit {

inline Arg art(const void* h) { return Arg::handle(HandleKind::Art, h); }
inline Arg layer(const void* h) { return Arg::handle(HandleKind::Layer, h); }
inline Arg hit(const void* h) { return Arg::handle(HandleKind::Hit, h); }
inline Arg tool(const void* h) { return Arg::handle(HandleKind::Tool, h); }
inline Arg plugin(const void* h) { return Arg::handle(HandleKind::Plugin, h); }
inline Arg string(const void* h) { return Arg::handle(HandleKind::String, h); }
inline Arg icon(const void* h) { return Arg::handle(HandleKind::Icon, h); }
inline Arg num(int64_t v) { return Arg::integer(v); }
inline Arg text(const char* t) { return Arg::text(t); }
inline Arg words(std::string_view w) { return Arg::words(w); }

// True when the module passed a place to write to; a violation otherwise.
template <class T>
bool outPtr(Call& c, T* p) {
    if (p != nullptr) return true;
    c.host.violate("null out pointer");
    return false;
}

}  // namespace kit
}  // namespace host

// The fuzz driver shared by both libFuzzer targets: one input becomes a document, an optional resource twist and
// a sequence of host events, played against the module in a fresh simulated host and judged message by message.
//
//   session_fuzz    the real shared module, opened per input (its loader, its real unload and reload)
//   inprocess_fuzz  the module's sources linked in, with coverage; its variables put back between inputs
//
// The input format is documented in Driver.cpp; fuzz/make_seeds.py writes inputs in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Session.h"

namespace fuzzdriver {

// Plays one input in a session made with `options` (resources are filled in by the driver). Returns false when
// the judge, the host or the driver found something; what it found is printed to stderr.
bool playInput(const uint8_t* data, size_t size, host::SessionOptions options);

// The module the inputs are played against: the file the resources are read from and the session loads, unless
// the options name another (default: defaultModulePath(), the native module beside the fuzzer). Set before the
// first input.
void useModule(const std::string& path);

// The module's resources, read from the file beside the module once per process: they never change while the
// fuzzer runs. Aborts when they cannot be read.
std::shared_ptr<host::ResourceReader> moduleResources();

}  // namespace fuzzdriver

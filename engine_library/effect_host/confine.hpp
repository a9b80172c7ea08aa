// The effect host's lock-down, once its runtimes are set up and before any effect code runs:
// rlimits (address space, open files, no core files), then a seccomp filter. The filter is
// for a bug in a runtime; effect code has no way to any of it.
#pragma once

#include <cstddef>
#include <string>

namespace gl::render::host {

// The address space the host may take, and the descriptors it may hold (its instances' slots
// come as descriptors).
inline constexpr size_t kAddressSpace = size_t(48) << 30;
inline constexpr size_t kOpenFiles = 1024;

// Empty when every step held, else what did not.
std::string confine();

// Before the runtimes are set up: the host cannot move itself to other processors. On AMD
// processors Mesa's start moves its thread to each processor in turn to read the cache layout;
// on a loaded machine each move waits for a turn on a busy processor, and a host's start took
// seconds. A refused move is a processor Mesa leaves out of that layout, nothing more.
std::string stayOnItsProcessors();

} // namespace gl::render::host

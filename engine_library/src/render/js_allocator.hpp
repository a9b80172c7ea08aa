// The memory of one effect's ArrayBuffers, which lies outside V8's heap limit: a cap of
// its own, so `new ArrayBuffer(1e9)` is a catchable RangeError and not the process's memory.
#pragma once

#include <v8-array-buffer.h>

#include <cstddef>
#include <memory>

namespace gl::render::js {

std::unique_ptr<v8::ArrayBuffer::Allocator> newCappedAllocator(size_t limit);

} // namespace gl::render::js

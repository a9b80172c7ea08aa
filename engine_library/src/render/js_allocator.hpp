// What V8 classes the runtime subclasses, built without RTTI as V8 is.
// The memory of one effect's ArrayBuffers, which lies outside V8's heap limit: a cap of
// its own, so `new ArrayBuffer(1e9)` is a catchable RangeError and not the process's memory.
// The platform V8 is handed: V8's default one, but with heap pages placed by the kernel.
#pragma once

#include <v8-array-buffer.h>
#include <v8-platform.h>

#include <cstddef>
#include <memory>

namespace gl::render::js {

std::unique_ptr<v8::ArrayBuffer::Allocator> newCappedAllocator(size_t limit);

// `inner` (a default platform, which `PumpMessageLoop` still takes) does the work; only its pages
// are the returned platform's own.
std::unique_ptr<v8::Platform> withNearbyPages(v8::Platform &inner);

} // namespace gl::render::js

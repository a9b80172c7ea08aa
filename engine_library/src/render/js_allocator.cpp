// Built with -fno-rtti: it subclasses a V8 class, and V8 ships no type information.
#include "render/js_allocator.hpp"

#include <v8-array-buffer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace gl::render::js {

namespace {

struct CappedAllocator final : v8::ArrayBuffer::Allocator {
    explicit CappedAllocator(size_t cap) : limit(cap) {}

    void *Allocate(size_t length) override {
        void *p = AllocateUninitialized(length);
        if (p) std::memset(p, 0, length);
        return p;
    }
    void *AllocateUninitialized(size_t length) override {
        if (!reserve(length)) return nullptr;
        void *p = std::malloc(length ? length : 1);
        if (!p) used.fetch_sub(length);
        return p;
    }
    void Free(void *data, size_t length) override {
        std::free(data);
        used.fetch_sub(length);
    }

    bool reserve(size_t length) {
        size_t now = used.load();
        do {
            if (length > limit || now > limit - length) return false;
        } while (!used.compare_exchange_weak(now, now + length));
        return true;
    }

    const size_t limit;
    std::atomic<size_t> used{0};
};

} // namespace

std::unique_ptr<v8::ArrayBuffer::Allocator> newCappedAllocator(size_t limit) {
    return std::make_unique<CappedAllocator>(limit);
}

} // namespace gl::render::js

// What the generated entry-point stubs of the scripted engine use: every call is
// recorded with its arguments, every allocation is kept (and its memory left
// alive) until the next reset, so a test can read what the bridge wrote.
#pragma once

#include "glimmerloom_engine.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace te {

template <typename T>
uint64_t arg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<uint64_t>(value);
    else if constexpr (std::is_same_v<T, bool>)
        return value ? 1 : 0;
    else if constexpr (std::is_signed_v<T>)
        return static_cast<uint64_t>(static_cast<int64_t>(value));
    else
        return static_cast<uint64_t>(value);
}

void call(const char *name, std::initializer_list<uint64_t> args);
gl_reply_object *syncCall(const char *name, std::initializer_list<uint64_t> args);

// A fresh block, filled with a pattern rather than zeros so that a field the
// bridge forgot to write shows.
void *allocate(const char *name, size_t bytes, int64_t length);
void *allocateList(const char *name, size_t elementSize, int32_t length);

constexpr uint8_t kFreshByte = 0xA5;

template <typename T>
T *box(const char *name) {
    return static_cast<T *>(allocate(name, sizeof(T), -1));
}

template <typename T>
T *boxValue(const char *name, T value) {
    auto *p = static_cast<T *>(allocate(name, sizeof(T), -1));
    *p = value;
    return p;
}

template <typename List>
List *list(const char *name, int32_t length) {
    return static_cast<List *>(allocateList(name, sizeof(*List{}.ptr), length));
}

} // namespace te

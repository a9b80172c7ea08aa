// Field hashes of plain records (records whose hash is the exclusive or of their
// fields' hashes and whose list fields count by identity).
#pragma once

#include "engine/api/record_support.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace gl::plain {

inline size_t hashOf(const QString &v) { return qHash(v); }
inline size_t hashOf(int64_t v) { return std::hash<int64_t>{}(v); }
inline size_t hashOf(uint64_t v) { return std::hash<uint64_t>{}(v); }
inline size_t hashOf(bool v) { return std::hash<bool>{}(v); }
inline size_t hashOf(double v) { return hashNumber(v); }

// A list field counts by the list object it holds, not by its elements.
template <typename T>
size_t hashOf(const SharedList<T> &list) {
    return std::hash<const void *>{}(list.get());
}
template <typename T>
bool sameList(const SharedList<T> &a, const SharedList<T> &b) {
    return a.get() == b.get();
}

// Null lists are not handed out: a record always holds a list object of its own.
template <typename T>
SharedList<T> orEmpty(SharedList<T> list) {
    return list ? std::move(list) : makeSharedList<T>();
}

} // namespace gl::plain

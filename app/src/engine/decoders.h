// Decoders from reply values to the application's values. Every failure raises
// EngineDecodeError with the texts the engine's callers expect.
#pragma once

#include "engine/engine_errors.h"
#include "engine/reply_value.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace gl::decode {

[[noreturn]] void typeError(const ReplyValue &value, const char *expected);

inline void unit(const ReplyValue &) {}

// The value itself when it is of this kind; a type error naming `expected` otherwise.
inline const ReplyValue &ofKind(const ReplyValue &v, ReplyValue::Kind kind, const char *expected) {
    if (v.kind() != kind) typeError(v, expected);
    return v;
}

inline bool boolean(const ReplyValue &v) { return ofKind(v, ReplyValue::Kind::Bool, "bool").boolValue(); }
inline int64_t int64(const ReplyValue &v) { return ofKind(v, ReplyValue::Kind::Integer, "int").intValue(); }
inline double number(const ReplyValue &v) { return ofKind(v, ReplyValue::Kind::Double, "double").doubleValue(); }
inline QString text(const ReplyValue &v) { return ofKind(v, ReplyValue::Kind::Text, "String").text(); }

inline uint64_t u64(const ReplyValue &v) { return static_cast<uint64_t>(int64(v)); }

// Microseconds since 1970-01-01 00:00 UTC. QDateTime keeps milliseconds, so the
// microsecond value is kept beside it by callers that send it back (see Timestamp).
struct Timestamp {
    int64_t microsecondsSinceEpoch = 0;
    QDateTime toDateTime() const {
        return QDateTime::fromMSecsSinceEpoch(microsecondsSinceEpoch / 1000, Qt::UTC);
    }
    friend bool operator==(const Timestamp &, const Timestamp &) = default;
};

inline Timestamp time(const ReplyValue &v) { return Timestamp{int64(v)}; }

template <typename Fn>
auto optional(const ReplyValue &v, Fn &&inner) -> std::optional<decltype(inner(v))> {
    if (v.isNull()) return std::nullopt;
    return inner(v);
}

const std::vector<ReplyValue> &array(const ReplyValue &v);

template <typename Fn>
auto list(const ReplyValue &v, Fn &&element) -> std::vector<decltype(element(v))> {
    const auto &items = array(v);
    std::vector<decltype(element(v))> out;
    out.reserve(items.size());
    for (const auto &item : items) out.push_back(element(item));
    return out;
}

// A record of n fields: exactly n elements, field i at position i.
const std::vector<ReplyValue> &record(const ReplyValue &v, size_t fields);

// A pair (tuple of two).
const std::vector<ReplyValue> &pair(const ReplyValue &v);

// A union case list: its tag, then the case's fields; the length is not checked.
int64_t unionTag(const ReplyValue &v);
// Field i of a union case (0 is the first field after the tag).
const ReplyValue &unionField(const ReplyValue &v, size_t index);
[[noreturn]] void unreachable();

// An enum index within [0, count).
int64_t enumIndex(const ReplyValue &v, int64_t count, const char *enumName);

// A typed list of one element kind.
const TypedList &typedList(const ReplyValue &v, int32_t kind, const char *expected);

} // namespace gl::decode

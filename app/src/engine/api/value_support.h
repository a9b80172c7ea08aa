// Pieces shared by the value records and unions of the effect, mix, scene and
// transform modules: deep equality, hashing and text of their collection and
// optional fields, and decoding of insertion-ordered maps.
#pragma once

#include "engine/api/record_support.h"
#include "engine/decoders.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace gl {

// copyWith of an optional field: an absent argument keeps the receiver's value,
// a present one replaces it, also with none (pass std::optional<T>() to clear).
template <typename T>
using OptionalUpdate = std::optional<std::optional<T>>;

template <typename T>
std::optional<T> updated(const OptionalUpdate<T> &update, const std::optional<T> &current) {
    return update ? *update : current;
}

// A copy of a record with one field changed: withField(parameter, &EffectParameter_Float::value, 0.5).
template <typename Record, typename Field, typename Value>
Record withField(Record record, Field Record::*field, Value &&value) {
    record.*field = std::forward<Value>(value);
    return record;
}

// A plain record inside a text form is described by its type alone.
inline QString plainRecordText(const char *typeName) {
    return QStringLiteral("Instance of '%1'").arg(QLatin1String(typeName));
}

inline size_t hashInt(int64_t v) { return std::hash<int64_t>{}(v); }
inline size_t hashBool(bool v) { return v ? 0x51ed27u : 0x2b7e15u; }
template <typename E>
size_t hashEnum(E v) {
    return std::hash<int64_t>{}(static_cast<int64_t>(v)) ^ 0x3c6ef372u;
}

template <typename T, typename Eq>
bool sameList(const ReadOnlyList<T> &a, const ReadOnlyList<T> &b, Eq &&eq) {
    if (a.sameObject(b)) return true;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!eq(a[i], b[i])) return false;
    return true;
}
template <typename T>
bool sameList(const ReadOnlyList<T> &a, const ReadOnlyList<T> &b) {
    return sameList(a, b, [](const T &x, const T &y) { return x == y; });
}

// Ordered: the same elements in another order hash differently.
template <typename T, typename H>
size_t hashList(const ReadOnlyList<T> &list, H &&hash) {
    size_t h = 0x6c697374 + list.size();
    for (const auto &item : list) h = hashCombine(h, hash(item));
    return h;
}

template <typename T, typename F>
QString listText(const ReadOnlyList<T> &list, F &&text) {
    QString out = QStringLiteral("[");
    bool first = true;
    for (const auto &item : list) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += text(item);
    }
    return out + QLatin1Char(']');
}

template <typename K, typename V, typename FK, typename FV>
QString mapText(const OrderedMap<K, V> &map, FK &&keyText, FV &&valueText) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &entry : map) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += keyText(entry.first) + QStringLiteral(": ") + valueText(entry.second);
    }
    return out + QLatin1Char('}');
}

template <typename T, typename Eq>
bool sameOptional(const std::optional<T> &a, const std::optional<T> &b, Eq &&eq) {
    if (a.has_value() != b.has_value()) return false;
    return !a || eq(*a, *b);
}

template <typename T, typename H>
size_t hashOptional(const std::optional<T> &v, H &&hash) {
    return v ? hashCombine(0x736f6d65, hash(*v)) : 0x6e6f6e65;
}

template <typename T, typename F>
QString optionalText(const std::optional<T> &v, F &&text) {
    return v ? text(*v) : QStringLiteral("null");
}

inline QString textOf(const QString &s) { return s; }
inline QString intText(int64_t v) { return QString::number(v); }

namespace decode {

// A map sent as a list of [key, value] pairs; a key that comes again keeps its
// first position and takes the later value.
template <typename FK, typename FV>
auto orderedMap(const ReplyValue &v, FK &&key, FV &&value)
    -> OrderedMap<decltype(key(v)), decltype(value(v))> {
    using K = decltype(key(v));
    using V = decltype(value(v));
    std::vector<std::pair<K, V>> entries;
    const auto &items = array(v);
    entries.reserve(items.size());
    for (const auto &item : items) {
        const auto &p = pair(item);
        entries.emplace_back(key(p[0]), value(p[1]));
    }
    return OrderedMap<K, V>::fromEntries(std::move(entries));
}

template <typename Fn>
auto readOnlyList(const ReplyValue &v, Fn &&element) -> ReadOnlyList<decltype(element(v))> {
    return ReadOnlyList<decltype(element(v))>(list(v, std::forward<Fn>(element)));
}

inline std::optional<QString> optionalText(const ReplyValue &v) { return optional(v, text); }
inline std::optional<int64_t> optionalInt64(const ReplyValue &v) { return optional(v, int64); }

} // namespace decode

} // namespace gl

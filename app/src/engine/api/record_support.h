// What every record and union of the data model shares: number equality and
// hashing that agree with each other, and the pieces of the text form.
#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace gl {

// Equal when the bits are identical or the values are numerically equal:
// 0.0 equals -0.0, and a NaN equals a NaN with the same bits.
inline bool sameNumber(double a, double b) { return a == b || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

inline size_t hashNumber(double v) {
    if (v == 0) v = 0; // -0.0 hashes as 0.0
    return std::hash<uint64_t>{}(std::bit_cast<uint64_t>(v));
}

inline size_t hashCombine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

inline size_t hashText(const QString &s) { return qHash(s); }

// A double in its shortest form that reads back to the same value, always with a
// decimal point or an exponent: 1.0, 0.25, 1e-7, 1e+21, NaN, Infinity, -Infinity.
QString formatDouble(double value);

inline QString formatBool(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// "Enum.value", from the names of the enum's values in declaration order.
template <typename E, size_t N>
QString enumText(const char *enumName, const char *const (&names)[N], E value) {
    return QLatin1String(enumName) + QLatin1Char('.') + QLatin1String(names[static_cast<size_t>(value)]);
}

// "Name(field: value, other: value)".
QString recordText(const QString &name, const QList<QPair<QString, QString>> &fields);

} // namespace gl

#include <memory>
#include <utility>

namespace gl {

// The list field of a value record: shared and read-only. Changing it means building a
// new vector and a new record.
template <typename T>
class ReadOnlyList {
public:
    ReadOnlyList() : items_(std::make_shared<const std::vector<T>>()) {}
    ReadOnlyList(std::vector<T> items) : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    ReadOnlyList(std::initializer_list<T> items) : ReadOnlyList(std::vector<T>(items)) {}

    size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    const T &operator[](size_t i) const { return (*items_)[i]; }
    const T &at(size_t i) const { return items_->at(i); }
    auto begin() const { return items_->cbegin(); }
    auto end() const { return items_->cend(); }
    const std::vector<T> &vector() const { return *items_; }
    std::vector<T> toVector() const { return *items_; } // a modifiable copy
    bool sameObject(const ReadOnlyList &other) const { return items_ == other.items_; }

private:
    std::shared_ptr<const std::vector<T>> items_;
};

// The map field of a value record: read-only, keeps insertion order.
template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    OrderedMap() : entries_(std::make_shared<const std::vector<Entry>>()) {}
    // A key that comes again keeps its first position and takes the later value.
    static OrderedMap fromEntries(std::vector<Entry> entries) {
        std::vector<Entry> out;
        out.reserve(entries.size());
        for (auto &e : entries) {
            auto it = std::find_if(out.begin(), out.end(), [&](const Entry &x) { return x.first == e.first; });
            if (it == out.end()) out.push_back(std::move(e));
            else it->second = std::move(e.second);
        }
        OrderedMap m;
        m.entries_ = std::make_shared<const std::vector<Entry>>(std::move(out));
        return m;
    }

    size_t size() const { return entries_->size(); }
    bool empty() const { return entries_->empty(); }
    auto begin() const { return entries_->cbegin(); }
    auto end() const { return entries_->cend(); }
    const std::vector<Entry> &entries() const { return *entries_; }
    const V *find(const K &key) const {
        for (const auto &e : *entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(const K &key) const { return find(key) != nullptr; }
    std::vector<K> keys() const {
        std::vector<K> out;
        for (const auto &e : *entries_) out.push_back(e.first);
        return out;
    }
    // A copy with one key set: a present key keeps its position, a new one goes last.
    OrderedMap with(const K &key, V value) const {
        std::vector<Entry> copy = *entries_;
        auto it = std::find_if(copy.begin(), copy.end(), [&](const Entry &x) { return x.first == key; });
        if (it == copy.end()) copy.emplace_back(key, std::move(value));
        else it->second = std::move(value);
        OrderedMap m;
        m.entries_ = std::make_shared<const std::vector<Entry>>(std::move(copy));
        return m;
    }

    // Equal as maps: the same keys with equal values, whatever the order.
    template <typename Eq>
    bool equals(const OrderedMap &other, Eq &&valueEquals) const {
        if (size() != other.size()) return false;
        for (const auto &e : *entries_) {
            const V *v = other.find(e.first);
            if (!v || !valueEquals(e.second, *v)) return false;
        }
        return true;
    }
    // A hash that does not depend on the order of the entries.
    template <typename KH, typename VH>
    size_t hash(KH &&keyHash, VH &&valueHash) const {
        size_t h = 0x6d6170 + entries_->size();
        for (const auto &e : *entries_) h += hashCombine(keyHash(e.first), valueHash(e.second));
        return h;
    }

private:
    std::shared_ptr<const std::vector<Entry>> entries_;
};

// The list field of a plain record: shared and modifiable; the list object itself
// is part of the record's identity.
template <typename T>
using SharedList = std::shared_ptr<std::vector<T>>;

template <typename T>
SharedList<T> makeSharedList(std::vector<T> items = {}) {
    return std::make_shared<std::vector<T>>(std::move(items));
}

} // namespace gl

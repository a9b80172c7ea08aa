// What every record and union of the data model shares: number equality and
// hashing that agree with each other, and the pieces of the text form.
#pragma once

#include <QString>
#include <QStringList>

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

// "Name(field: value, other: value)".
QString recordText(const QString &name, const QList<QPair<QString, QString>> &fields);

} // namespace gl

// The typed inputs of an effect program.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/record_support.h"
#include "engine/reply_value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace gl {

// Compared member by member through the defaulted operator==, so a field added here takes part in
// equality by itself, but must also be added to copyWith.
struct EffectParameter_Color {
    QString name;
    EffectColor value;

    // An argument left out keeps the current field. An empty QString still counts as given, so it
    // replaces the name instead of keeping it.
    EffectParameter_Color copyWith(std::optional<QString> name_ = std::nullopt,
                                   std::optional<EffectColor> value_ = std::nullopt) const {
        return {name_.value_or(name), value_.value_or(value)};
    }
    friend bool operator==(const EffectParameter_Color &, const EffectParameter_Color &) = default;
};

struct EffectParameter_Palette {
    QString name;
    ReadOnlyList<EffectColor> colors;

    // The list is replaced as a whole; to change one colour, build a new list and pass it as
    // colors_.
    EffectParameter_Palette copyWith(std::optional<QString> name_ = std::nullopt,
                                     std::optional<ReadOnlyList<EffectColor>> colors_ = std::nullopt) const {
        return {name_.value_or(name), colors_.value_or(colors)};
    }
    // Not defaulted, unlike the colour case, so a new field must also be added to its definition.
    friend bool operator==(const EffectParameter_Palette &a, const EffectParameter_Palette &b);
};

// Sent to the engine as three 32-bit floats.
struct EffectParameter_Float {
    QString name;
    double value = 0;
    double min = 0;
    double max = 0;

    // Nothing clamps value: on a range of 0 to 1, copyWith(std::nullopt, 5.0) gives value 5 with
    // max still 1. Callers keep min, value and max consistent.
    EffectParameter_Float copyWith(std::optional<QString> name_ = std::nullopt, std::optional<double> value_ = std::nullopt,
                                   std::optional<double> min_ = std::nullopt,
                                   std::optional<double> max_ = std::nullopt) const {
        return {name_.value_or(name), value_.value_or(value), min_.value_or(min), max_.value_or(max)};
    }
    // Doubles go through sameNumber instead of ==, which leaves edge cases such as NaN to that
    // helper. The fields are listed by hand, so a new one must be added here.
    friend bool operator==(const EffectParameter_Float &a, const EffectParameter_Float &b) {
        return a.name == b.name && sameNumber(a.value, b.value) && sameNumber(a.min, b.min) && sameNumber(a.max, b.max);
    }
};

// Sent to the engine as the low 32 bits of each value.
struct EffectParameter_Integer {
    QString name;
    // Kept as 64 bits here, but a value outside 32 bits does not survive the trip: 4294967297
    // (2^32 + 1) would arrive as 1.
    int64_t value = 0;
    int64_t min = 0;
    int64_t max = 0;

    EffectParameter_Integer copyWith(std::optional<QString> name_ = std::nullopt,
                                     std::optional<int64_t> value_ = std::nullopt,
                                     std::optional<int64_t> min_ = std::nullopt,
                                     std::optional<int64_t> max_ = std::nullopt) const {
        return {name_.value_or(name), value_.value_or(value), min_.value_or(min), max_.value_or(max)};
    }
    friend bool operator==(const EffectParameter_Integer &, const EffectParameter_Integer &) = default;
};

struct EffectParameter_Boolean {
    QString name;
    bool value = false;

    // An explicit false differs from an omitted argument: copyWith(std::nullopt, false) switches a
    // true value off, while copyWith() leaves it on.
    EffectParameter_Boolean copyWith(std::optional<QString> name_ = std::nullopt,
                                     std::optional<bool> value_ = std::nullopt) const {
        return {name_.value_or(name), value_.value_or(value)};
    }
    friend bool operator==(const EffectParameter_Boolean &, const EffectParameter_Boolean &) = default;
};

// Union; every case has a name, which the union reads and replaces for whatever case it holds.
class EffectParameter : public std::variant<EffectParameter_Color, EffectParameter_Palette, EffectParameter_Float,
                                            EffectParameter_Integer, EffectParameter_Boolean> {
public:
    using variant::variant;

    // Returned by reference, so copy it if it must outlive this parameter or a new assignment to
    // it.
    const QString &name() const;
    EffectParameter copyWith(std::optional<QString> name = std::nullopt) const;
};
QString toString(const EffectParameter &value);
// Must agree with the cases' operator==: two equal parameters have to give the same hash.
size_t hashValue(const EffectParameter &value);
EffectParameter decodeEffectParameter(const ReplyValue &value);

} // namespace gl

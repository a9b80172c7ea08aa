// Layer transforms: an audio feature (binding) run through a curve drives one
// property (target) of a layer. All numbers here are doubles on both sides.
#pragma once

#include "engine/api/record_support.h"
#include "engine/api/value_support.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace gl {

enum class Target { opacity, brightness, saturation, hue };
// Keep this equal to the number of enumerators above. As the count for decode::enumIndex(), 4
// admits 0 (opacity) to 3 (hue) and rejects 4; an enumerator added without raising it would be
// refused, and a count set too high would admit an index that has no enumerator.
inline constexpr int64_t kTargetCount = 4;
enum class EqBindingOption { instant, average1, average2, average3, average4, average5 };
// Admits the indices 0 (instant) to 5 (average5).
inline constexpr int64_t kEqBindingOptionCount = 6;
// Index order differs from the tags of CurveParameters: match them by name.
enum class CurveType { lowPass, highPass, bandPass, custom };
// CurveParameters has four cases too, so a cast between the two would go unnoticed and pick the
// wrong shape: index 1 is highPass here but CurveParameters_LowPass there, and index 3 is custom
// here but CurveParameters_BandPass there.
inline constexpr int64_t kCurveTypeCount = 4;

QString toString(Target value);
QString toString(EqBindingOption value);
QString toString(CurveType value);
Target decodeTarget(const ReplyValue &value);
EqBindingOption decodeEqBindingOption(const ReplyValue &value);
CurveType decodeCurveType(const ReplyValue &value);

// --- Interpolation ---

struct Interpolation_Step {
    double field0 = 0;
    // std::variant can be compared only when all its alternatives can, so a struct added to one of
    // the unions in this header needs its own operator== before the union's == compiles.
    friend bool operator==(const Interpolation_Step &a, const Interpolation_Step &b) {
        return sameNumber(a.field0, b.field0);
    }
};
struct Interpolation_Linear {
    // Without fields any two are equal, so between two variants that both hold this case the
    // alternative alone settles the comparison.
    friend bool operator==(const Interpolation_Linear &, const Interpolation_Linear &) = default;
};
struct Interpolation_Cosine {
    friend bool operator==(const Interpolation_Cosine &, const Interpolation_Cosine &) = default;
};
struct Interpolation_CatmullRom {
    friend bool operator==(const Interpolation_CatmullRom &, const Interpolation_CatmullRom &) = default;
};
struct Interpolation_Bezier {
    double field0 = 0;
    // Only two Bezier values meet here. The variant compares the alternative first, so a Step with
    // field0 0.5 and a Bezier with field0 0.5 are unequal although their numbers match.
    friend bool operator==(const Interpolation_Bezier &a, const Interpolation_Bezier &b) {
        return sameNumber(a.field0, b.field0);
    }
};
struct Interpolation_StrokeBezier {
    double field0 = 0;
    double field1 = 0;
    friend bool operator==(const Interpolation_StrokeBezier &a, const Interpolation_StrokeBezier &b) {
        return sameNumber(a.field0, b.field0) && sameNumber(a.field1, b.field1);
    }
};
using Interpolation = std::variant<Interpolation_Step, Interpolation_Linear, Interpolation_Cosine,
                                   Interpolation_CatmullRom, Interpolation_Bezier, Interpolation_StrokeBezier>;
QString toString(const Interpolation &value);
// Has to agree with ==: interpolations that compare equal must hash alike, because Key::hash()
// builds on this value.
size_t hashValue(const Interpolation &value);
Interpolation decodeInterpolation(const ReplyValue &value);

// --- CurveParameters ---

struct CurveParameters_Custom {
    // Holds no numbers, so two Custom values are equal whatever curves they accompany;
    // LayerTransform therefore compares its curve separately. As the first alternative it is also
    // what a default-constructed CurveParameters holds.
    friend bool operator==(const CurveParameters_Custom &, const CurveParameters_Custom &) = default;
};
struct CurveParameters_LowPass {
    double frequency = 0;
    double width = 0;
    double min = 0;
    double max = 0;
    friend bool operator==(const CurveParameters_LowPass &a, const CurveParameters_LowPass &b) {
        // The fields are listed by hand because they go through sameNumber() instead of a
        // defaulted ==. A new field has to be added here as well, or two shapes that differ only
        // in it count as equal.
        return sameNumber(a.frequency, b.frequency) && sameNumber(a.width, b.width) && sameNumber(a.min, b.min) &&
               sameNumber(a.max, b.max);
    }
};
struct CurveParameters_HighPass {
    double frequency = 0;
    double width = 0;
    double min = 0;
    double max = 0;
    friend bool operator==(const CurveParameters_HighPass &a, const CurveParameters_HighPass &b) {
        return sameNumber(a.frequency, b.frequency) && sameNumber(a.width, b.width) && sameNumber(a.min, b.min) &&
               sameNumber(a.max, b.max);
    }
};
struct CurveParameters_BandPass {
    double frequencyA = 0;
    double widthA = 0;
    double frequencyB = 0;
    double widthB = 0;
    // One min and max serve both edges, while frequency and width come once for A and once for B.
    double min = 0;
    double max = 0;
    friend bool operator==(const CurveParameters_BandPass &a, const CurveParameters_BandPass &b) {
        // A is compared with A and B with B: edges at 100 and 200 are not equal to edges at 200
        // and 100, even if the widths match.
        return sameNumber(a.frequencyA, b.frequencyA) && sameNumber(a.widthA, b.widthA) &&
               sameNumber(a.frequencyB, b.frequencyB) && sameNumber(a.widthB, b.widthB) && sameNumber(a.min, b.min) &&
               sameNumber(a.max, b.max);
    }
};

// Union: the shape a curve is made from.
class CurveParameters : public std::variant<CurveParameters_Custom, CurveParameters_LowPass, CurveParameters_HighPass,
                                            CurveParameters_BandPass> {
public:
    using variant::variant;

    // The engine's name for this shape; sync, no error decoder.
    CurveType curveType() const;
    // The default parameters of a type; sync, no error decoder.
    static CurveParameters fromType(CurveType type);
};
QString toString(const CurveParameters &value);
size_t hashValue(const CurveParameters &value);
CurveParameters decodeCurveParameters(const ReplyValue &value);

// --- Binding ---

struct Binding_Beat {
    friend bool operator==(const Binding_Beat &, const Binding_Beat &) = default;
};
struct Binding_Downbeat {
    friend bool operator==(const Binding_Downbeat &, const Binding_Downbeat &) = default;
};
struct Binding_EqHigh {
    // The option is part of the binding's identity: EqHigh with instant and EqHigh with average1
    // are unequal, and so are EqHigh and EqLow with the same option, since those are different
    // alternatives.
    EqBindingOption field0 = EqBindingOption::instant;
    friend bool operator==(const Binding_EqHigh &, const Binding_EqHigh &) = default;
};
struct Binding_EqMidHigh {
    EqBindingOption field0 = EqBindingOption::instant;
    friend bool operator==(const Binding_EqMidHigh &, const Binding_EqMidHigh &) = default;
};
struct Binding_EqMidLow {
    EqBindingOption field0 = EqBindingOption::instant;
    friend bool operator==(const Binding_EqMidLow &, const Binding_EqMidLow &) = default;
};
struct Binding_EqLow {
    EqBindingOption field0 = EqBindingOption::instant;
    friend bool operator==(const Binding_EqLow &, const Binding_EqLow &) = default;
};
struct Binding_Highs {
    // A case of its own beside Binding_EqHigh, not a shorthand for it: it carries no option, so
    // eqBindingOption() gives none here.
    friend bool operator==(const Binding_Highs &, const Binding_Highs &) = default;
};
struct Binding_MidHighs {
    friend bool operator==(const Binding_MidHighs &, const Binding_MidHighs &) = default;
};
struct Binding_MidLows {
    friend bool operator==(const Binding_MidLows &, const Binding_MidLows &) = default;
};
struct Binding_Lows {
    friend bool operator==(const Binding_Lows &, const Binding_Lows &) = default;
};
using Binding = std::variant<Binding_Beat, Binding_Downbeat, Binding_EqHigh, Binding_EqMidHigh, Binding_EqMidLow,
                             Binding_EqLow, Binding_Highs, Binding_MidHighs, Binding_MidLows, Binding_Lows>;
QString toString(const Binding &value);
size_t hashValue(const Binding &value);
Binding decodeBinding(const ReplyValue &value);
// The option of the four EQ cases; none for the others.
std::optional<EqBindingOption> eqBindingOption(const Binding &value);

// --- Key, Sample (plain records) ---

struct Key {
    double t = 0;     // 0 to 1
    double value = 0; // 0 to 1
    // Starts as Interpolation_Step with field0 0, the variant's first alternative; reordering the
    // variant would change this default.
    Interpolation interpolation;

    friend bool operator==(const Key &a, const Key &b) {
        // t and value use the plain ==, so a key whose t is NaN is unequal even to itself; the
        // interpolation's own numbers go through sameNumber().
        return a.t == b.t && a.value == b.value && a.interpolation == b.interpolation;
    }
    // The shifts keep equal parts from cancelling. With a plain XOR, a key whose t and value are
    // both 0.5 would keep only the interpolation's part, because h ^ h is 0.
    size_t hash() const { return hashNumber(t) ^ (hashNumber(value) << 1) ^ (hashValue(interpolation) << 2); }
    static Key decode(const ReplyValue &value);
};

// One point of a curve as the engine samples it for drawing.
struct Sample {
    double t = 0;
    double value = 0;

    friend bool operator==(const Sample &a, const Sample &b) { return a.t == b.t && a.value == b.value; }
    // The shift makes the position of the numbers count: without it, value 0.8 at t 0.2 and value
    // 0.2 at t 0.8 would share one hash.
    size_t hash() const { return hashNumber(t) ^ (hashNumber(value) << 1); }
    static Sample decode(const ReplyValue &value);
};

// --- Curve ---

// Value record: the keys of a curve, in order (order counts for equality).
class Curve {
public:
    // Called without an argument it makes a curve with no keys. It is explicit so that a bare key
    // list does not turn into a Curve unnoticed.
    explicit Curve(ReadOnlyList<Key> field0 = {}) : field0_(std::move(field0)) {}

    const ReadOnlyList<Key> &field0() const { return field0_; }
    // An absent argument keeps the present keys, whereas a present but empty list replaces them
    // and leaves a curve without keys.
    Curve copyWith(std::optional<ReadOnlyList<Key>> field0 = std::nullopt) const {
        return Curve(field0.value_or(field0_));
    }

    // sameList() answers true at once when both curves share one list object; otherwise the sizes
    // must match before the keys are compared pair by pair.
    friend bool operator==(const Curve &a, const Curve &b) { return sameList(a.field0_, b.field0_); }
    size_t hash() const;
    QString toString() const;
    static Curve decode(const ReplyValue &value);

    // 100 samples across 0 to 1, in increasing t; no error decoder.
    QCoro::Task<std::vector<Sample>> interpolate() const;
    // The curve the engine builds from a shape; sync, no error decoder.
    static Curve fromParameters(const CurveParameters &parameters);

    // The fixed range and sample count of interpolate().
    static constexpr double kSampleStart = 0.0;
    // interpolate() takes no arguments, so code that draws the samples can take its range and
    // count from these constants instead of repeating the numbers.
    static constexpr double kSampleEnd = 1.0;
    static constexpr uint32_t kSampleCount = 100;

private:
    ReadOnlyList<Key> field0_;
};

// --- LayerTransform ---

class LayerTransform {
public:
    // There is no default constructor: a transform has all four parts from the start. They are
    // taken by value and moved in, so a caller can hand over temporaries without a further copy.
    LayerTransform(Curve curve, CurveParameters curveParameters, Binding binding, Target target)
        : curve_(std::move(curve)), curveParameters_(std::move(curveParameters)), binding_(std::move(binding)),
          target_(target) {}

    const Curve &curve() const { return curve_; }
    const CurveParameters &curveParameters() const { return curveParameters_; }
    const Binding &binding() const { return binding_; }
    Target target() const { return target_; }

    // Fields are replaced independently. New curveParameters leave the old curve in place, so a
    // caller that wants the two to match also passes Curve::fromParameters() of the new
    // parameters. The arguments are positional: std::nullopt skips one that should stay.
    LayerTransform copyWith(std::optional<Curve> curve = std::nullopt,
                            std::optional<CurveParameters> curveParameters = std::nullopt,
                            std::optional<Binding> binding = std::nullopt,
                            std::optional<Target> target = std::nullopt) const {
        return LayerTransform(curve.value_or(curve_), curveParameters.value_or(curveParameters_),
                              binding.value_or(binding_), target.value_or(target_));
    }
    // A copy with one field changed.
    LayerTransform withBinding(Binding binding) const { return withField(*this, &LayerTransform::binding_, std::move(binding)); }
    // withField() takes the record by value and assigns the member in that copy, so this object
    // stays unchanged. The assignment also means that the members below cannot be made const.
    LayerTransform withTarget(Target target) const { return withField(*this, &LayerTransform::target_, target); }

    friend bool operator==(const LayerTransform &a, const LayerTransform &b) {
        // The curve and its parameters both count: transforms with the same parameters but
        // different keys are unequal.
        return a.curve_ == b.curve_ && a.curveParameters_ == b.curveParameters_ && a.binding_ == b.binding_ &&
               a.target_ == b.target_;
    }
    size_t hash() const;
    QString toString() const;
    static LayerTransform decode(const ReplyValue &value);

    // A complete new transform for these parameters; no error decoder.
    static QCoro::Task<LayerTransform> create(const CurveParameters &curveParameters);

private:
    Curve curve_;
    // Stored beside the curve, not computed from it; no member function shown in this class
    // updates one when the other changes.
    CurveParameters curveParameters_;
    Binding binding_;
    Target target_;
};

} // namespace gl

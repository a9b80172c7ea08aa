// Labels and small operations on the transform records.
#pragma once

#include "data/conversion_error.h"
#include "engine/api/transform.h"

#include <QPointF>

namespace gl {

class AppLocalizations;

struct TargetToString {
    static QString toLocalizedString(Target target, const AppLocalizations &texts);
};

struct CurveTypeToString {
    static QString toLocalizedString(CurveType type, const AppLocalizations &texts);
};

struct BindingToString {
    // UnknownBindingError for highs, midHighs, midLows and lows.
    static QString toLocalizedString(const Binding &binding, const AppLocalizations &texts);
};

struct TransformBindingUtil {
    // The same EQ band with the option; UnsupportedBindingError for any other case.
    static Binding withEqBindingOption(const Binding &binding, EqBindingOption option);
};

struct KeyExtras {
    static Key copyWith(const Key &key, std::optional<double> t = std::nullopt,
                        std::optional<double> value = std::nullopt,
                        std::optional<Interpolation> interpolation = std::nullopt);
    static QPointF toOffset(const Key &key) { return {key.t, key.value}; }
};

struct CurveExtras {
    // A curve with a new key list holding a copy of every key.
    static Curve deepCopy(const Curve &curve);
};

struct SampleConversion {
    // A bezier key through the sample, its parameter the sample's value.
    static Key toKey(const Sample &sample);
};

} // namespace gl

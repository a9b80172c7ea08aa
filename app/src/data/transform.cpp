/*
 * Turns transform enums and bindings into localized labels, and builds new keys, bindings and
 * curves out of existing ones. The functions hold no state and leave their arguments unchanged. An
 * enum value without a case yields an empty label, whereas the binding functions throw for an
 * alternative they don't handle.
 */
#include "data/transform.h"

#include "l10n/app_localizations.h"

namespace gl {

QString TargetToString::toLocalizedString(Target target, const AppLocalizations &t) {
    switch (target) {
    case Target::opacity: return t.targetOpacity();
    case Target::brightness: return t.targetBrightness();
    case Target::saturation: return t.targetSaturation();
    case Target::hue: return t.targetHue();
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Leaving out a
    // default lets compilers warn when a new Target has no label.
    return {};
}

QString CurveTypeToString::toLocalizedString(CurveType type, const AppLocalizations &t) {
    switch (type) {
    case CurveType::lowPass: return t.curveLowPass();
    case CurveType::highPass: return t.curveHighPass();
    case CurveType::bandPass: return t.curveBandPass();
    case CurveType::custom: return t.curveCustom();
    }
    return {};
}

QString BindingToString::toLocalizedString(const Binding &binding, const AppLocalizations &t) {
    if (std::holds_alternative<Binding_EqLow>(binding)) return t.bindingEqLow();
    if (std::holds_alternative<Binding_EqMidLow>(binding)) return t.bindingEqMidLow();
    if (std::holds_alternative<Binding_EqMidHigh>(binding)) return t.bindingEqMidHigh();
    if (std::holds_alternative<Binding_EqHigh>(binding)) return t.bindingEqHigh();
    if (std::holds_alternative<Binding_Downbeat>(binding)) return t.bindingDownbeat();
    if (std::holds_alternative<Binding_Beat>(binding)) return t.bindingBeat();
    throw UnknownBindingError(QStringLiteral("Unknown binding: ") + toString(binding));
}

// Rebuilds the band with the new option and discards the old one. Downbeat and beat bindings match
// no test and reach the throw.
Binding TransformBindingUtil::withEqBindingOption(const Binding &binding, EqBindingOption option) {
    if (std::holds_alternative<Binding_EqHigh>(binding)) return Binding_EqHigh{option};
    if (std::holds_alternative<Binding_EqMidHigh>(binding)) return Binding_EqMidHigh{option};
    if (std::holds_alternative<Binding_EqMidLow>(binding)) return Binding_EqMidLow{option};
    if (std::holds_alternative<Binding_EqLow>(binding)) return Binding_EqLow{option};
    throw UnsupportedBindingError(QStringLiteral("Binding ") + toString(binding) +
                                  QStringLiteral(" does not support EqBindingOption"));
}

Key KeyExtras::copyWith(const Key &key, std::optional<double> t, std::optional<double> value,
                        std::optional<Interpolation> interpolation) {
    // An omitted argument keeps the key's own field: for t 0.5 and value 0.2, copyWith(key, 0.7)
    // gives t 0.7, value 0.2 and the same interpolation.
    return Key{t.value_or(key.t), value.value_or(key.value), interpolation.value_or(key.interpolation)};
}

Curve CurveExtras::deepCopy(const Curve &curve) {
    std::vector<Key> keys;
    keys.reserve(curve.field0().size());
    // Called without overrides, copyWith is a plain copy.
    for (const Key &k : curve.field0()) keys.push_back(KeyExtras::copyWith(k));
    return Curve(ReadOnlyList<Key>(std::move(keys)));
}

Key SampleConversion::toKey(const Sample &sample) {
    // A sample with t 0.25 and value 0.8 becomes a key at (0.25, 0.8) with bezier parameter 0.8.
    return Key{sample.t, sample.value, Interpolation_Bezier{sample.value}};
}

} // namespace gl

/*
 * Turns colour records into screen colours and back, names colour roles in the user's language and
 * lists a scheme's colours by role. A direct colour converts on its own, while a reference first
 * asks the scheme for its RGB value; both then go through the same RGB conversion. The way back
 * yields a direct colour, so a reference is not recovered.
 */
#include "data/effect_color.h"

#include "l10n/app_localizations.h"

namespace gl {

QColor RgbColorConversion::toColor(const RgbColor &c) {
    // Masking keeps the low eight bits instead of limiting the value: 300 becomes 44, not 255.
    return QColor::fromRgbF((c.r & 0xFF) / 255.0f, (c.g & 0xFF) / 255.0f, (c.b & 0xFF) / 255.0f, 1.0f);
}

RgbColor RgbColorConversion::fromColor(const QColor &color) {
    return RgbColor{colorChannel8(color.redF()), colorChannel8(color.greenF()), colorChannel8(color.blueF())};
}

QColor EffectColorConversion::toColor(const EffectColor &color, const EffectColorScheme &scheme) {
    if (auto *rgb = std::get_if<EffectColor_RgbColor>(&color)) return RgbColorConversion::toColor(rgb->field0);
    const auto &reference = std::get<EffectColor_ColorReference>(color).field0;
    return RgbColorConversion::toColor(scheme.getColor(reference));
}

EffectColor EffectColorConversion::fromColor(const QColor &color) {
    return EffectColor_RgbColor{RgbColorConversion::fromColor(color)};
}

QString ColorRoleLocaliztion::displayName(ColorRole role, const AppLocalizations &t) {
    switch (role) {
    case ColorRole::primary: return t.colorRolePrimary();
    case ColorRole::secondary: return t.colorRoleSecondary();
    case ColorRole::tertiary: return t.colorRoleTertiary();
    case ColorRole::strobe: return t.colorRoleStrobe();
    case ColorRole::spot: return t.colorRoleSpot();
    case ColorRole::wash: return t.colorRoleWash();
    case ColorRole::custom: return t.colorRoleCustom();
    }
    return {};
}

std::vector<std::pair<ColorRole, RgbColor>> EffectColorSchemeHelper::colors(const EffectColorScheme &scheme) {
    std::vector<std::pair<ColorRole, RgbColor>> out;
    for (int i = 0; i < kColorRoleCount; ++i) {
        // The cast relies on the roles being numbered from 0 without gaps up to kColorRoleCount -
        // 1.
        const auto role = static_cast<ColorRole>(i);
        const RgbColor *c = scheme.roles().find(role);
        out.emplace_back(role, c ? *c : RgbColor{0, 0, 0});
    }
    return out;
}

} // namespace gl

// Screen colours, role labels and the full role list of colour records.
#pragma once

#include "data/color_util.h"
#include "engine/api/effect_color.h"

#include <utility>
#include <vector>

namespace gl {

class AppLocalizations;

struct RgbColorConversion {
    // Opaque; each channel (value AND 0xFF) / 255.
    static QColor toColor(const RgbColor &color);
    static RgbColor fromColor(const QColor &color);
};

struct EffectColorConversion {
    // A reference resolves through the scheme (a sync engine call; its failure propagates).
    static QColor toColor(const EffectColor &color, const EffectColorScheme &scheme);
    static EffectColor fromColor(const QColor &color);
};

struct ColorRoleLocaliztion {
    static QString displayName(ColorRole role, const AppLocalizations &texts);
};

struct EffectColorSchemeHelper {
    // Seven pairs in ColorRole order; a role the scheme lacks is black.
    static std::vector<std::pair<ColorRole, RgbColor>> colors(const EffectColorScheme &scheme);
};

} // namespace gl

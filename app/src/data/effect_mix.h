// Localised labels of the effect-mix records.
#pragma once

#include "engine/api/effect_mix.h"

namespace gl {

class AppLocalizations;

struct BlendToString {
    static QString toLocalizedString(Blend blend, const AppLocalizations &texts);
};

} // namespace gl

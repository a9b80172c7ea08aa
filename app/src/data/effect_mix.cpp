/*
 * Picks the translated label of a blend mode from the given texts.
 */
#include "data/effect_mix.h"

#include "l10n/app_localizations.h"

namespace gl {

QString BlendToString::toLocalizedString(Blend blend, const AppLocalizations &t) {
    switch (blend) {
    case Blend::normal: return t.blendNormal();
    case Blend::add: return t.blendAdd();
    case Blend::screen: return t.blendScreen();
    case Blend::dodge: return t.blendDodge();
    case Blend::burn: return t.blendBurn();
    case Blend::lighten: return t.blendLighten();
    case Blend::darken: return t.blendDarken();
    }
    // Reached only by a value outside the named modes, which gets an empty label.
    return {};
}

} // namespace gl

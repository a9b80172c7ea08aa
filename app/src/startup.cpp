#include "startup.h"

#include "data/license_registry.h"
#include "l10n/app_localizations.h"
#include "theme/app_theme.h"

#include <QApplication>

namespace gl {

void prepareApplication(QApplication &app) {
    // Chosen once from the system: everything below (the theme's fonts aside) reads it.
    AppLocalizations::chooseFromSystem(&app);
    AppMaterial::install(app);
    loadExtraLicenses();
}

} // namespace gl

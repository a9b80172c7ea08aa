#include "shell/startup.h"

#include "data/license_registry.h"
#include "l10n/app_localizations.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace gl {

namespace {

// The application's icon in the sizes rendered for the window (app/desktop/desktop.cmake).
QIcon applicationIcon() {
    QIcon icon;
    for (const QFileInfo &file : QDir(QStringLiteral(":/app_icon")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    return icon;
}

} // namespace

void prepareApplication(QApplication &app) {
    // Chosen once from the system: everything below (the theme's fonts aside) reads it.
    AppLocalizations::chooseFromSystem(&app);
    AppMaterial::install(app);
    loadExtraLicenses();
    // The desktop entry's id and icon: shells match the window to its entry and show the same icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(GL_DESKTOP_ID));
    QApplication::setWindowIcon(applicationIcon());
}

} // namespace gl

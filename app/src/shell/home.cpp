/*
 * Fills the navigation rail with three pages, each given as an icon, a localized title and a
 * factory that creates the page under the parent it is handed.
 */
#include "shell/home.h"

#include "pages/library/library.h"
#include "pages/scenes/scenes.h"
#include "pages/settings/settings.h"
#include "l10n/app_localizations.h"

namespace gl {

namespace {
constexpr char16_t kLandscape = 0xe3f7;
constexpr char16_t kLibraryBooks = 0xe02f;
constexpr char16_t kSettingsInputComponent = 0xe8c0;
} // namespace

QList<AppRailItem> Home::destinations() {
    const AppLocalizations &texts = AppLocalizations::current();
    return {
        {kLandscape, texts.scenesDestination(), [](QWidget *parent) -> QWidget * { return new Scenes(parent); }},
        {kLibraryBooks, texts.libraryDestination(), [](QWidget *parent) -> QWidget * { return new Library(parent); }},
        {kSettingsInputComponent, texts.settingsDestination(),
         [](QWidget *parent) -> QWidget * { return new Settings(parent); }},
    };
}

// destinations() is evaluated before the AppRail base is constructed, so it has to stay static and
// use nothing of Home.
Home::Home(QWidget *parent) : AppRail(destinations(), 82, parent) { setObjectName(QStringLiteral("home")); }

} // namespace gl

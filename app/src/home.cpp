/*
 * Gives the AppRail base its three destinations, Scenes, Library and Settings in that order, each
 * with an icon code, a label in English and French, and a function that builds the page for a
 * given parent, so making the list builds no page.
 */
#include "home.h"

#include "pages/library/library.h"
#include "pages/scenes/scenes.h"
#include "pages/settings/settings.h"
#include "shell_texts.h"

namespace gl {

namespace {
constexpr char16_t kLandscape = 0xe3f7;
constexpr char16_t kLibraryBooks = 0xe02f;
constexpr char16_t kSettingsInputComponent = 0xe8c0;
} // namespace

QList<AppRailItem> Home::destinations() {
    return {
        {kLandscape, shellText("Scenes", "Scènes"), [](QWidget *parent) -> QWidget * { return new Scenes(parent); }},
        {kLibraryBooks, shellText("Library", "Bibliothèque"), [](QWidget *parent) -> QWidget * { return new Library(parent); }},
        {kSettingsInputComponent, shellText("Settings", "Paramètres"),
         [](QWidget *parent) -> QWidget * { return new Settings(parent); }},
    };
}

Home::Home(QWidget *parent) : AppRail(destinations(), 82, parent) { setObjectName(QStringLiteral("home")); }

} // namespace gl

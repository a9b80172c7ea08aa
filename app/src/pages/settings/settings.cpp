/*
 * Puts a centred tab bar above the content area and ties both to one `TabController`. The bar and
 * the view know nothing of each other: they agree only through the controller's index, so labels,
 * page factories, `Tab` and `kTabCount` must keep the same order and number.
 */
#include "pages/settings/settings.h"

#include "l10n/app_localizations.h"
#include "pages/settings/about.h"
#include "pages/settings/audio.h"
#include "pages/settings/cloud_profile.h"
#include "pages/settings/fixture_devices.h"
#include "pages/settings/midi_page.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace gl {

// The controller is made first because both build methods pass it on.
Settings::Settings(QWidget *parent) : QWidget(parent), tabs_(new TabController(kTabCount, this)) {
    setObjectName(QStringLiteral("SettingsPage"));
    auto *body = new QWidget;
    auto *column = columnLayout(body, 0);
    column->addWidget(buildSettingsTabs());
    column->addWidget(buildContent(), 1);

    auto *layout = columnLayout(this);
    layout->addWidget(new PageContainer(body));
}

QWidget *Settings::buildSettingsTabs() {
    const AppLocalizations &texts = AppLocalizations::of(this);
    // Tabs are settings, not items an editor could leave unsaved: no guard here.
    tabBar_ = new AppTabBar({texts.settingsTabAudio(), texts.fixtureNoun(2), texts.settingsTabMidi(),
                             texts.settingsTabHub(), texts.settingsTabAbout()},
                            tabs_, /*guardNavigation=*/false);
    auto *row = new QWidget;
    auto *layout = rowLayout(row);
    // Equal stretches on both sides keep the bar centred.
    layout->addStretch(1);
    layout->addWidget(tabBar_);
    layout->addStretch(1);
    return row;
}

AppTabBarView *Settings::buildContent() {
    // Takes functions rather than widgets, so no page is constructed here. Index 2, for example,
    // is `midiTab`, the MIDI label and `MidiPage`.
    view_ = new AppTabBarView({[] { return new Audio; }, [] { return new FixtureDevices; },
                               [] { return new MidiPage; }, [] { return new CloudProfile; },
                               [] { return new About; }},
                              {}, tabs_);
    return view_;
}

} // namespace gl

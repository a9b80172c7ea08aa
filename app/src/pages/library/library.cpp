/*
 * Builds the Library page: a centred tab strip above a view that shows the selected tab's page.
 * Strip and view share one TabController, which is how a switch on the strip reaches the view.
 */
#include "pages/library/library.h"

#include "l10n/app_localizations.h"
#include "pages/library/color_schemes.h"
#include "pages/library/effects.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace gl {

Library::Library(QWidget *parent) : QWidget(parent), tabs_(new TabController(kTabCount, this)) {
    setObjectName(QStringLiteral("LibraryPage"));
    const AppLocalizations &texts = AppLocalizations::of(this);
    auto *body = new QWidget;
    auto *column = columnLayout(body, 0);

    tabBar_ = new AppTabBar({texts.effectMixesTitle(), texts.effectsTitle(), texts.colorSchemesTitle()}, tabs_,
                            /*guardNavigation=*/true);
    auto *strip = rowLayout();
    strip->addStretch(1);
    strip->addWidget(tabBar_);
    strip->addStretch(1);
    column->addLayout(strip);

    // The factories stand in the order of the tab bar's titles: 0 is mixes, 1 effects, 2 colour
    // schemes. Another tab needs a title, a factory and a higher kTabCount.
    view_ = new AppTabBarView({[] { return new EffectMixes; }, [] { return new Effects; },
                               [] { return new EffectColorSchemes; }},
                              {}, tabs_);
    column->addWidget(view_, 1);

    auto *layout = columnLayout(this);
    layout->addWidget(new PageContainer(body));
}

QWidget *Library::currentTab() const { return view_->currentPage(); }

} // namespace gl

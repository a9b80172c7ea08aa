#include "pages/library/library.h"

#include "l10n/app_localizations.h"
#include "pages/library/color_schemes.h"
#include "pages/library/effects.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace gl {

Library::Library(QWidget *parent) : QWidget(parent), tabs_(new TabController(kTabCount, this)) {
    setObjectName(QStringLiteral("LibraryPage"));
    const AppLocalizations &texts = AppLocalizations::of(this);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tabBar_ = new AppTabBar({texts.effectMixesTitle(), texts.effectsTitle(), texts.colorSchemesTitle()}, tabs_,
                            /*guardNavigation=*/true);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch(1);
    strip->addWidget(tabBar_);
    strip->addStretch(1);
    column->addLayout(strip);

    view_ = new AppTabBarView({[] { return new EffectMixes; }, [] { return new Effects; },
                               [] { return new EffectColorSchemes; }},
                              {}, tabs_);
    column->addWidget(view_, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContainer(body));
}

QWidget *Library::currentTab() const { return view_->currentPage(); }

} // namespace gl

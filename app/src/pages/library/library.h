// The Library page of the navigation rail: a centred tab strip (it asks the navigation
// guard before it switches) over the effect-mix, effect and colour-scheme tabs. Only the
// selected tab's page exists; each switch builds the new one afresh.
#pragma once

#include <QWidget>

namespace gl {

class AppTabBar;
class AppTabBarView;
class TabController;

class Library : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 3;

    explicit Library(QWidget *parent = nullptr);
    TabController *tabController() const { return tabs_; }
    AppTabBar *tabBar() const { return tabBar_; }
    AppTabBarView *tabView() const { return view_; }
    // The shown tab's page: EffectMixes, Effects or EffectColorSchemes.
    QWidget *currentTab() const;

private:
    TabController *tabs_;
    AppTabBar *tabBar_;
    AppTabBarView *view_;
};

} // namespace gl

// The Settings page of the navigation rail: five tabs, each a page of its own that is
// built afresh whenever its tab is shown.
#pragma once

#include <QWidget>

namespace gl {

class AppTabBar;
class AppTabBarView;
class TabController;

class Settings : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;
    enum Tab { audioTab, fixturesTab, midiTab, hubTab, aboutTab };

    explicit Settings(QWidget *parent = nullptr);

    TabController *tabController() const { return tabs_; }
    AppTabBar *tabBar() const { return tabBar_; }
    AppTabBarView *tabView() const { return view_; }

private:
    QWidget *buildSettingsTabs();
    AppTabBarView *buildContent();

    TabController *tabs_;
    AppTabBar *tabBar_ = nullptr;
    AppTabBarView *view_ = nullptr;
};

} // namespace gl

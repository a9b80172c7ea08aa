// A tab strip and a view that shows only the selected tab's page. A guarded strip asks
// the navigation guard before every switch, also for the tab already highlighted.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace gl {

class AppNavigation;

// The selected tab's index; a parent widget that owns one is found by lookupService.
class TabController : public QObject {
    Q_OBJECT
public:
    explicit TabController(int length, QObject *parent = nullptr) : QObject(parent), length_(length) {}
    int index() const { return index_; }
    int length() const { return length_; }
    void setIndex(int index);

signals:
    void indexChanged(int index);

private:
    int length_;
    int index_ = 0;
};

class AppTabBar : public QWidget {
    Q_OBJECT
public:
    // Without a controller the nearest TabController above the parent is used.
    AppTabBar(QStringList tabs, TabController *controller = nullptr, bool guardNavigation = false,
              QWidget *parent = nullptr);
    int highlightedIndex() const { return highlighted_; }
    QWidget *tabWidget(int index) const;
    // The tap on a tab (what a click does), awaitable for tests and keyboard handling.
    QCoro::Task<void> tapTab(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restyle();
    TabController *controller() const;

    QStringList tabs_;
    QPointer<TabController> controller_;
    bool guard_;
    int highlighted_ = 0;
    QList<QLabel *> labels_;
};

// Shows children[index] when children are given (they win over builders), otherwise a
// page built afresh by builders[index]; the page of the tab left is destroyed.
class AppTabBarView : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *()>;
    AppTabBarView(QList<Builder> builders, QList<QWidget *> children = {}, TabController *controller = nullptr,
                  QWidget *parent = nullptr);
    int shownIndex() const { return index_; }
    QWidget *currentPage() const { return current_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showIndex(int index);
    TabController *controller() const;

    QList<Builder> builders_;
    QList<QWidget *> children_;
    QPointer<TabController> controller_;
    int index_ = -1;
    QPointer<QWidget> current_;
    bool listening_ = false;
};

} // namespace gl

// The navigation rail down the left edge and its own page navigator: every destination's
// page is built afresh when it is selected, after the navigation guard has agreed.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace gl {

class OverlayHost;

struct AppRailItem {
    char16_t icon;                                  // a Material icon glyph
    QString label;
    std::function<QWidget *(QWidget *parent)> builder; // the destination's page
};

// The painted rail: background 0xFF282828, white icons and labels (12 px), the selected
// destination behind a white rounded indicator at 30 % opacity.
class NavigationRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 72;
    static constexpr int kDestinationHeight = 72;

    NavigationRail(const QList<AppRailItem> &items, int selectedIndex, QWidget *parent = nullptr);
    int selectedIndex() const { return selected_; }
    QRect destinationRect(int index) const;
    QRect indicatorRect(int index) const;

signals:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<AppRailItem> items_;
    int selected_;
};

class AppRail : public QWidget {
    Q_OBJECT
public:
    AppRail(QList<AppRailItem> items, int width = 82, QWidget *parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    OverlayHost *navigator() const { return navigator_; }
    NavigationRail *rail() const;      // the rail of the route shown
    QWidget *currentPage() const;      // the destination page of the route shown

    // The page switch: nothing for the destination shown; otherwise asks the guard and
    // switches only on true. Completes when done.
    void selectDestination(int index);

signals:
    void destinationChanged(int index);

private:
    QWidget *pageRoute(int index);

    QList<AppRailItem> items_;
    int width_;
    int selectedIndex_ = 0;
    bool switching_ = false;
    OverlayHost *navigator_;
};

} // namespace gl

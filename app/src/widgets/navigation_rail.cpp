/*
 * Draws a strip of destinations and swaps the page beside it. A click on the strip emits an index,
 * AppRail asks the navigation guard asynchronously, and on agreement builds a new route, a strip
 * plus a page, that replaces the navigator's whole stack. The strip's selection is fixed when it
 * is made, so the highlight moves because a new strip comes with each switch. Only one switch can
 * wait for the guard at a time.
 */
#include "widgets/navigation_rail.h"

#include "data/app_nav.h"
#include "core/async.h"
#include "theme/app_icon.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/overlay_host.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace gl {

namespace {
// A route of the rail's navigator: the rail strip and the destination's page beside it.
class RailRoute : public QWidget {
public:
    explicit RailRoute(QWidget *parent) : QWidget(parent) {
        rowLayout(this, 0);
    }
    // Needs the row layout installed by the constructor, which the cast relies on. The page takes
    // the width the fixed rail leaves.
    void setContent(NavigationRail *rail, QWidget *page, int width) {
        rail_ = rail;
        page_ = page;
        rail->setFixedWidth(width);
        auto *row = static_cast<QHBoxLayout *>(layout());
        row->addWidget(rail);
        page->setParent(this);
        row->addWidget(page, 1);
    }
    NavigationRail *rail_ = nullptr;
    QWidget *page_ = nullptr;
};
} // namespace

NavigationRail::NavigationRail(const QList<AppRailItem> &items, int selectedIndex, QWidget *parent)
    : QWidget(parent), items_(items), selected_(selectedIndex) {
    setObjectName(QStringLiteral("navigationRail"));
    setMinimumWidth(kMinWidth);
    setCursor(Qt::ArrowCursor);
}

// Slots follow each other without gaps below an 8 pixel margin: index 2 starts at 8 + 2 * 72 =
// 152.
QRect NavigationRail::destinationRect(int index) const {
    return QRect(0, 8 + index * kDestinationHeight, width(), kDestinationHeight);
}

QRect NavigationRail::indicatorRect(int index) const {
    const QRect d = destinationRect(index);
    // center() rounds down for an even width, hence the + 1: at width 82 it is 40, so the box
    // starts at 13 and leaves 13 on both sides.
    return QRect(d.center().x() - 28 + 1, d.top() + 10, 56, 32);
}

void NavigationRail::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(event->rect(), QColor::fromRgba(0xFF282828));
    QFont label = AppTheme::textStyle();
    label.setPixelSize(12);
    for (int i = 0; i < items_.size(); ++i) {
        const QRect d = destinationRect(i);
        // The status box's graph repaints a corner of the rail every frame: skip what it misses.
        if (!event->rect().intersects(d)) continue;
        const QRect ind = indicatorRect(i);
        if (i == selected_) {
            QPainterPath path;
            path.addRoundedRect(QRectF(ind), 4, 4);
            p.fillPath(path, QColor::fromRgba(0x4DFFFFFF));
        }
        AppIcon::paint(p, QRectF(ind.center().x() - 11.5, ind.center().y() - 11.5, 24, 24), items_[i].icon, 24, Qt::white);
        p.setFont(label);
        p.setPen(Qt::white);
        p.drawText(QRect(d.left(), ind.bottom() + 5, d.width(), 18), Qt::AlignHCenter | Qt::AlignTop, items_[i].label);
    }
}

void NavigationRail::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < items_.size(); ++i)
        if (destinationRect(i).contains(event->position().toPoint())) {
            // Sent for the selected destination too; AppRail ignores that one.
            emit destinationSelected(i);
            return;
        }
}

AppRail::AppRail(QList<AppRailItem> items, int width, QWidget *parent)
    : QWidget(parent), items_(std::move(items)), width_(width), navigator_(new OverlayHost(this)) {
    setObjectName(QStringLiteral("appRail"));
    auto *layout = columnLayout(this);
    layout->addWidget(navigator_);
    // The first route is built at once, without asking the guard or emitting destinationChanged,
    // so items must not be empty.
    navigator_->replacePages(pageRoute(0));
}

QWidget *AppRail::pageRoute(int index) {
    // Built in place, so the page finds the app-wide services from its constructor on.
    auto *route = new RailRoute(navigator_);
    route->hide();
    auto *rail = new NavigationRail(items_, index, route);
    QWidget *page = items_[index].builder(route);
    route->setContent(rail, page, width_);
    connect(rail, &NavigationRail::destinationSelected, this, [this](int i) { selectDestination(i); });
    return route;
}

// Looks at the bottom page, not the top one: that is where the routes from pageRoute go, and the
// cast depends on it.
NavigationRail *AppRail::rail() const {
    auto *route = static_cast<RailRoute *>(navigator_->pageCount() ? navigator_->pageAt(0) : nullptr);
    return route ? route->rail_ : nullptr;
}

QWidget *AppRail::currentPage() const {
    auto *route = static_cast<RailRoute *>(navigator_->pageCount() ? navigator_->pageAt(0) : nullptr);
    return route ? route->page_ : nullptr;
}

void AppRail::selectDestination(int index) {
    if (index == selectedIndex_ || index < 0 || index >= items_.size() || switching_) return;
    // No captures: the coroutine can outlive this call and with it the lambda object, while
    // parameters are copied into its frame.
    auto run = [](AppRail *self, int i) -> QCoro::Task<void> {
        LifetimeGuard guard(self);
        self->switching_ = true;
        bool allowed = false;
        try {
            allowed = co_await AppNavigation::of(self).requestNavigation();
        } catch (...) {
            // Left set, the flag would make selectDestination ignore each later call.
            if (guard) self->switching_ = false;
            throw;
        }
        if (!guard) co_return;
        self->switching_ = false;
        if (!allowed) co_return;
        // Every route above the first goes, then the first is replaced: the old page and all
        // its state are disposed, the new one is built afresh.
        self->selectedIndex_ = i;
        // Runs after selectedIndex_ has changed, so a page builder already reads the new index.
        // The old rail, which may still be emitting its signal, is deleted later by the event
        // loop.
        self->navigator_->replacePages(self->pageRoute(i));
        emit self->destinationChanged(i);
    };
    detach(run(this, index), QStringLiteral("page switch"));
}

} // namespace gl

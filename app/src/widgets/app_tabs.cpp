/*
 * Draws a row of clickable tab names and a page area that follows the chosen tab, linked only
 * through a shared TabController. A click reaches the bar's event filter, which starts a coroutine
 * that may first ask the navigation service; the controller then changes its index and its signal
 * makes the view swap pages. Bar and view each use the controller they were given, or else look
 * one up through their parents.
 */
#include "widgets/app_tabs.h"
#include "core/log.h"
#include "theme/app_layouts.h"

#include "data/app_nav.h"
#include "core/async.h"
#include "core/services.h"
#include "theme/app_theme.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QMouseEvent>


namespace gl {

void TabController::setIndex(int index) {
    // Choosing the current index again emits nothing, and an index outside 0 to length_ - 1 is
    // dropped without a signal.
    if (index < 0 || index >= length_ || index == index_) return;
    index_ = index;
    emit indexChanged(index);
}

namespace {

TabController *findController(const QWidget *w) {
    // Each step looks at the direct children of `o`, starting with the widget itself, so a
    // controller owned by any ancestor is found and the nearest one wins.
    for (const QObject *o = w; o; o = o->parent())
        if (auto *c = o->findChild<TabController *>(QString(), Qt::FindDirectChildrenOnly)) return c;
    return nullptr;
}

// A tab's name with 20 on either side where the bar has room; in a narrow bar the sides give way
// down to 8 before the name is cut (it is centred in the whole label).
class TabLabel : public PlainLabel {
public:
    using PlainLabel::PlainLabel;
    // A name 50 wide gives a textWidth() of 51, so 91 is preferred and 67 is the least.
    QSize sizeHint() const override { return {textWidth() + 2 * 20, PlainLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {textWidth() + 2 * 8, PlainLabel::sizeHint().height()}; }

private:
    int textWidth() const { return fontMetrics().horizontalAdvance(text()) + 1; }
};

} // namespace

AppTabBar::AppTabBar(QStringList tabs, TabController *controller, bool guardNavigation, QWidget *parent)
    : QWidget(parent), tabs_(std::move(tabs)), controller_(controller), guard_(guardNavigation) {
    setFixedHeight(40 + 10); // 40 high with an outer margin of 5
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10); // margin 5 + padding 5
    row->setSpacing(0);
    for (int i = 0; i < tabs_.size(); ++i) {
        auto *label = new TabLabel(tabs_[i], this);
        label->setFont(AppTheme::font(TextStyle::headlineSmall));
        label->setContentsMargins(0, 0, 0, 4);
        label->setAlignment(Qt::AlignCenter);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
        // At its natural height, centred in the strip: the black box hugs the text.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        labels_ << label;
        row->addWidget(label, 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width, which keeps the tabs together at the start of the row.
    row->addStretch(1);
    restyle();
}

TabController *AppTabBar::controller() const { return controller_ ? controller_.data() : findController(this); }

QWidget *AppTabBar::tabWidget(int index) const { return labels_.value(index); }

void AppTabBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A programming error, but an exception must not unwind through Qt's event delivery.
    if (!controller()) logWarning(QStringLiteral("AppTabBar: no TabController above the tab bar"));
}

void AppTabBar::restyle() {
    for (int i = 0; i < labels_.size(); ++i) {
        const bool on = i == highlighted_;
        labels_[i]->setStyleSheet(on ? QStringLiteral("QLabel { background-color: black; border-radius: 5px; color: white; }")
                                     : QStringLiteral("QLabel { background: transparent; color: %1; }")
                                           .arg(AppTheme::disabledTextColor().name()));
    }
}

void AppTabBar::paintEvent(QPaintEvent *) {
    paintRoundedFace(this, QRectF(rect().adjusted(5, 5, -5, -5)), 8, AppTheme::baseColor());
}

QCoro::Task<void> AppTabBar::tapTab(int index) {
    // The bar can be destroyed while the coroutine waits for the answer, so the guard must be
    // tested before any member is used again.
    LifetimeGuard guard(this);
    if (guard_) {
        auto *nav = lookupService<AppNavigation>(this);
        // Without a navigation service the tab switches unasked.
        if (nav) {
            const bool go = co_await nav->requestNavigation();
            if (!guard || !go) co_return;
        }
    }
    if (auto *c = controller()) c->setIndex(index);
    highlighted_ = index;
    restyle();
}

bool AppTabBar::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        const int i = labels_.indexOf(static_cast<QLabel *>(watched));
        // Qt sends the release to the label that was pressed, so the position check lets a user
        // cancel by dragging off it.
        if (i >= 0 && me->button() == Qt::LeftButton && labels_[i]->rect().contains(me->position().toPoint())) {
            detach(tapTab(i), QStringLiteral("tab bar"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

AppTabBarView::AppTabBarView(QList<Builder> builders, QList<QWidget *> children, TabController *controller,
                             QWidget *parent)
    : QWidget(parent), builders_(std::move(builders)), children_(std::move(children)), controller_(controller) {
    auto *layout = columnLayout(this);
    for (QWidget *c : children_) {
        c->setParent(this);
        c->hide();
        layout->addWidget(c);
    }
    showIndex(0);
}

TabController *AppTabBarView::controller() const { return controller_ ? controller_.data() : findController(this); }

void AppTabBarView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The lookup waits for a show event because the parents may not be in place during
    // construction. A failed lookup leaves listening_ unset, so the next show tries again, while
    // success connects only once.
    if (listening_) return;
    TabController *c = controller();
    if (!c) {
        logWarning(QStringLiteral("AppTabBarView: no TabController above the view"));
        return;
    }
    listening_ = true;
    connect(c, &TabController::indexChanged, this, [this](int i) { showIndex(i); });
    // Catches up with an index that was set before the connection existed.
    showIndex(c->index());
}

void AppTabBarView::showIndex(int index) {
    if (index == index_) return;
    index_ = index;
    if (!children_.isEmpty()) {
        // Given children exist already: only the selected one is shown.
        for (int i = 0; i < children_.size(); ++i) children_[i]->setVisible(i == index);
        current_ = children_.value(index);
        return;
    }
    // Built pages live only while selected: the old one is deleted before the next is built, so
    // returning to a tab starts it afresh, unlike given children, which are only hidden. An index
    // without a builder leaves the area empty.
    if (current_) delete current_.data();
    if (index < 0 || index >= builders_.size() || !builders_[index]) return;
    current_ = builders_[index]();
    current_->setParent(this);
    layout()->addWidget(current_);
    current_->show();
}

} // namespace gl

/*
 * Provides a flat button that opens a popup menu to choose one labelled value, and a three-dot
 * button that opens a menu of actions. The drop-down's face and its menu both come from items_ and
 * value_: rebuildButton() remakes the face, and openMenu() makes a new menu for each opening. A
 * choice goes from the menu action to onChanged_ and leaves value_ as it was, so the button shows
 * it only once the page calls setValue(). The widget factories run again for measuring, for the
 * button and for the menu, so each call has to return a new widget.
 */
#include "widgets/app_dropdown.h"
#include "theme/app_layouts.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>

#include <cmath>

namespace gl {

namespace {

constexpr int kEntryPadH = 10;
constexpr int kEntryPadV = 12;
constexpr int kArrowPad = 4;

// The flat button of the drop-down: 0xFF282828, radius 3, no hover or press shade.
class DropDownButton : public QAbstractButton {
public:
    explicit DropDownButton(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override { paintRoundedFace(this, QRectF(rect()), 3, AppTheme::baseColor()); }
    // Only Space and Enter press the button; typed text is neither filtered nor chosen.
    void keyPressEvent(QKeyEvent *e) override {
        // The click comes on the key press itself, with no wait for the release. Other keys are
        // accepted without effect, so that they don't travel on to the parent widget.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        e->accept();
    }
};

// The kit's menus: their face sits on a 1-px edge a shade lighter, with rounded corners (the
// style sheet draws both; the mask cuts the window to that shape), so that a menu over a panel
// of its own colour reads as a menu.
class EdgedMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    // The mask is in pixels of the present size, so it is cut anew on each resize; a stale one
    // would clip a menu that has grown.
    void resizeEvent(QResizeEvent *event) override {
        QMenu::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), AppTheme::menuRadius, AppTheme::menuRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// A menu entry with a label widget or a trailing view.
class EntryWidget : public QWidget {
public:
    EntryWidget(const AppDropDownItem &item, bool expandLabel, std::optional<int> labelLimit, QAction *action, QMenu *menu)
        : QWidget(menu), action_(action), menu_(menu) {
        // Makes Qt repaint the entry as the pointer enters and leaves, which paintEvent() needs
        // because it reads underMouse().
        setAttribute(Qt::WA_Hover);
        auto *row = rowLayout(this, 0, {kEntryPadH, kEntryPadV, kEntryPadH, kEntryPadV});
        if (item.labelWidget) {
            label_ = item.labelWidget();
        } else {
            text_ = new ElidedLabel(item.label);
            label_ = text_;
        }
        QWidget *label = label_;
        if (labelLimit) label->setMaximumWidth(*labelLimit);
        // A click on the label has to reach the entry. The trailing widget is not treated this
        // way, so a button there takes its own clicks and does not choose the entry.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, expandLabel ? 1 : 0);
        if (!expandLabel) row->addStretch(1);
        if (item.trailingIcon) row->addWidget(item.trailingIcon());
    }

protected:
    bool event(QEvent *e) override { return showElidedToolTip(e, text_, this) || QWidget::event(e); }
    void paintEvent(QPaintEvent *) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.fillRect(rect(), AppTheme::backgroundColorL1());
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        menu_->close();
        // This may run a callback that deletes the drop-down. Its destructor only schedules the
        // menu's deletion, so the entry, which belongs to the menu, outlives this handler.
        action_->trigger();
    }

private:
    QAction *action_;
    QMenu *menu_;
    QWidget *label_ = nullptr;
    ElidedLabel *text_ = nullptr;
};

} // namespace

AppDropDown::AppDropDown(QList<AppDropDownItem> items, QVariant value, std::function<void(const QVariant &)> onChanged,
                         AppDropDownOptions options, QWidget *parent)
    : QWidget(parent), items_(std::move(items)), value_(std::move(value)), onChanged_(std::move(onChanged)),
      options_(std::move(options)) {
    auto *outer = rowLayout(this);
    button_ = new DropDownButton(this);
    outer->addWidget(button_);
    auto *row = new QHBoxLayout(button_);
    // Padding 10 at compact density: the density takes 8 off the vertical padding only.
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(0);
    connect(button_, &QAbstractButton::clicked, this, &AppDropDown::toggleMenu);
    setSizePolicy(options_.expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The row has to be in button_ by now, because rebuildButton() uses button_->layout() without
    // a check.
    rebuildButton();
}

AppDropDown::~AppDropDown() {
    // The menu has no parent, so it is freed here, and not at once: a choice made in it can be
    // what deletes the drop-down.
    if (menu_) menu_->deleteLater();
}

void AppDropDown::setValue(const QVariant &value) {
    value_ = value;
    rebuildButton();
}

void AppDropDown::setItems(QList<AppDropDownItem> items) {
    items_ = std::move(items);
    rebuildButton();
    updateGeometry();
}

// Among duplicate values the first match wins. An absent value matches only an item whose value is
// absent too; -1 means no match, and the button then shows an empty label.
int AppDropDown::matchingIndex() const {
    for (int i = 0; i < items_.size(); ++i) {
        const QVariant &v = items_[i].value;
        if (!v.isValid() && !value_.isValid()) return i;
        if (v.isValid() && value_.isValid() && v == value_) return i;
    }
    return -1;
}

QString AppDropDown::shownLabel() const {
    const int i = matchingIndex();
    return i < 0 ? QString() : items_[i].label;
}

std::optional<int> AppDropDown::labelLimit() const {
    if (!options_.width) return std::nullopt;
    // A width of 200 leaves 200 - 24 = 176 for the label; a width of 20 gives 0 rather than a
    // negative maximum.
    return std::max(0, static_cast<int>(std::lround(*options_.width)) - 24);
}

int AppDropDown::arrowWidth() const {
    QWidget *arrow = options_.trailingIcon ? options_.trailingIcon() : nullptr;
    const int w = arrow ? arrow->sizeHint().width() : AppTheme::iconSize;
    delete arrow;
    return w + 2 * kArrowPad;
}

// Uses the same side padding as EntryWidget: a label 80 wide with no trailing widget gives 10 + 80
// + 10 = 100. Widgets from the factories serve only for their size hint and are deleted at once.
int AppDropDown::entryWidth(const AppDropDownItem &item) const {
    int label = 0;
    if (item.labelWidget) {
        QWidget *w = item.labelWidget();
        label = w->sizeHint().width();
        delete w;
    } else {
        label = QFontMetrics(AppTheme::textStyle()).horizontalAdvance(item.label);
    }
    if (auto limit = labelLimit()) label = std::min(label, *limit);
    int trailing = 0;
    if (item.trailingIcon) {
        QWidget *w = item.trailingIcon();
        trailing = w->sizeHint().width();
        delete w;
    }
    return kEntryPadH + label + trailing + kEntryPadH;
}

int AppDropDown::naturalWidth() const {
    int widest = 0;
    for (const auto &item : items_) widest = std::max(widest, entryWidth(item));
    // A widest entry of 100 and an arrow box of 28 give 100 + 28 + 16 = 144; 60 and 28 give 104,
    // which is raised to 112.
    return std::max(kMinWidth, widest + arrowWidth() + kPlaceholderWidth);
}

QSize AppDropDown::sizeHint() const {
    const int h = button_->sizeHint().height();
    if (options_.width) return {static_cast<int>(std::lround(*options_.width)), h};
    if (options_.expand) return {button_->sizeHint().width(), h};
    return {naturalWidth(), h};
}

QSize AppDropDown::minimumSizeHint() const {
    // A given width without expand is a hard size, so the minimum equals the hint. Otherwise the
    // control may shrink sideways to 0 but keeps its height.
    if (options_.width && !options_.expand) return sizeHint();
    return {0, button_->sizeHint().height()};
}

void AppDropDown::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // openMenu() makes the menu at least 10 wider than this when no width is given; before the
    // first resize it is empty and sets no minimum.
    lastButtonWidth_ = button_->width();
}

void AppDropDown::rebuildButton() {
    auto *row = static_cast<QHBoxLayout *>(button_->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both are deleted; for a
        // stretch the widget is null, which delete ignores.
        delete item->widget();
        delete item;
    }
    const int i = matchingIndex();
    QWidget *label = nullptr;
    if (i >= 0 && items_[i].labelWidget) {
        label = items_[i].labelWidget();
    } else {
        auto *text = new ElidedLabel(i >= 0 ? items_[i].label : QString());
        text->setFont(AppTheme::textStyle());
        text->setStyleSheet(QStringLiteral("color: white;"));
        label = text;
    }
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto limit = labelLimit()) label->setMaximumWidth(*limit);
    row->addWidget(label, options_.expandLabel ? 1 : 0);
    if (!options_.expandLabel) row->addStretch(1);

    const bool open = isOpen();
    QWidget *arrow = nullptr;
    if (open && options_.selectedTrailingIcon)
        arrow = options_.selectedTrailingIcon();
    else if (!open && options_.trailingIcon)
        arrow = options_.trailingIcon();
    else
        arrow = new AppIcon(open ? icons::keyboard_arrow_up : icons::keyboard_arrow_down);
    arrow->setObjectName(open ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *arrowBox = new QWidget;
    arrowBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *arrowLayout = rowLayout(arrowBox, kStyleSpacing, {kArrowPad, kArrowPad, kArrowPad, kArrowPad});
    arrowLayout->addWidget(arrow);
    arrowHolder_ = arrowBox;
    row->addWidget(arrowBox);
    labelHolder_ = label;
}

bool AppDropDown::isOpen() const { return menu_ && menu_->isVisible(); }

void AppDropDown::toggleMenu() {
    if (isOpen())
        menu_->close();
    else
        openMenu();
    // popup() does not block, so isOpen() already tells the new state here and the arrow turns at
    // once.
    rebuildButton();
}

void AppDropDown::openMenu() {
    if (menu_) menu_->deleteLater();
    menu_ = new EdgedMenu;
    menu_->setObjectName(QStringLiteral("glDropDownMenu"));
    // isOpen() reads menu_ after the menu has closed, and it is a plain pointer, so closing must
    // not delete the menu.
    menu_->setAttribute(Qt::WA_DeleteOnClose, false);
    menu_->installEventFilter(this);
    const int minWidth = options_.width ? static_cast<int>(std::lround(*options_.width)) + 10
                                        : (lastButtonWidth_ ? *lastButtonWidth_ + 10 : 0);
    if (minWidth > 0) menu_->setMinimumWidth(minWidth);
    // No wider than the window: a longer label is shortened, whole in its tooltip.
    const int windowWidth = window()->width();
    // The room for a label once the entry's side padding and the menu's 1-px edges are taken off:
    // a window 400 wide leaves 400 - 20 - 2 = 378.
    const int fit = std::max(kMinWidth, windowWidth) - 2 * kEntryPadH - 2;
    // minWidth is among the three so that the maximum never falls below the minimum set above.
    menu_->setMaximumWidth(std::max({kMinWidth, windowWidth, minWidth}));
    const QFontMetrics metrics(AppTheme::textStyle());
    for (const auto &item : items_) {
        const QVariant v = item.value;
        QAction *action = nullptr;
        std::optional<int> limit = labelLimit();
        // In that window, with no width given, a label 500 wide gets the limit 378 and becomes an
        // elided entry, while one 300 wide and without a trailing widget stays a plain action.
        if (!item.labelWidget && metrics.horizontalAdvance(item.label) > std::min(limit.value_or(fit), fit))
            limit = std::min(limit.value_or(fit), fit);
        if (item.labelWidget || item.trailingIcon || limit) {
            auto *wa = new QWidgetAction(menu_);
            wa->setText(item.label);
            wa->setDefaultWidget(new EntryWidget(item, options_.expandLabel, limit, wa, menu_));
            menu_->addAction(wa);
            action = wa;
        } else {
            action = menu_->addAction(item.label);
        }
        // The value is captured by copy, so the handler does not depend on items_, which
        // setItems() may replace while the menu is open.
        connect(action, &QAction::triggered, this, [this, v] {
            if (menu_) menu_->close();
            if (!onChanged_) return;
            auto onChanged = onChanged_; // the page may rebuild and so delete this drop-down
            onChanged(v);
        });
    }
    // The menu can also close without toggleMenu(), as on Escape. The queued rebuild runs once the
    // hide has finished, so that isOpen() is false and the arrow points down again; it is dropped
    // if the drop-down is deleted first.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(this, [this] { rebuildButton(); }, Qt::QueuedConnection);
    });
    // Below the button, aligned with its start edge; nothing highlighted.
    menu_->popup(button_->mapToGlobal(QPoint(0, button_->height())));
}

bool AppDropDown::event(QEvent *event) {
    // The button's label lets the pointer through: a shortened choice shows whole as the tooltip.
    return showElidedToolTip(event, qobject_cast<ElidedLabel *>(labelHolder_), this) || QWidget::event(event);
}

bool AppDropDown::eventFilter(QObject *watched, QEvent *event) {
    // An open popup also gets the presses made outside it, and Qt may replay them to the widget
    // beneath. On our button the replay would count as a new click and open the menu again.
    if (watched == menu_ && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint global = me->globalPosition().toPoint();
        const bool onMenu = menu_->rect().contains(menu_->mapFromGlobal(global));
        const bool onButton = button_->rect().contains(button_->mapFromGlobal(global));
        // A press on our own button only shuts the menu; anywhere else it also reaches what lies beneath.
        if (!onMenu) menu_->setAttribute(Qt::WA_NoMouseReplay, onButton);
    }
    return QWidget::eventFilter(watched, event);
}

// --- AppPulldownButton -------------------------------------------------------

AppPulldownButton::AppPulldownButton(QList<AppPulldownButtonItem> items, QWidget *parent)
    : QWidget(parent), items_(std::move(items)) {
    auto *layout = rowLayout(this);
    // Unlike the drop-down's, this menu is built once and owned by the widget, so a later opening
    // shows the same actions.
    menu_ = new EdgedMenu(this);
    for (const auto &item : items_) {
        auto onPressed = item.onPressed;
        menu_->addAction(item.label, this, [onPressed] {
            if (onPressed) onPressed();
        });
    }
    button_ = new AppIconButton(new AppIcon(icons::more_vert), [this] {
        menu_->popup(button_->mapToGlobal(QPoint(0, button_->height())));
    });
    layout->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace gl

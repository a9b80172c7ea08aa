/*
 * Paints and drives a window's caption bar: a draggable area with the title on the left, three
 * hand-drawn buttons on the right. Mouse events change a button's hover and press flags, its
 * colours are worked out from these at each paint, and a completed left click emits a signal that
 * the button row turns into a call on the top-level window. The row sets the resting colour and
 * the middle icon in one step, run at construction, on application state changes and after its own
 * maximise or restore. The move area handles dragging and double clicks by itself and doesn't
 * notify the row.
 */
#include "widgets/title_bar.h"

#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/plain_label.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace gl {

namespace {
const QColor kGrey = QColor::fromRgba(0xFF777777);
} // namespace

WindowButton::WindowButton(Kind kind, QWidget *parent) : QWidget(parent), kind_(kind), rest_(kGrey) {
    setFixedWidth(46);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_Hover);
}

// The press is tested before the hover because a button under the cursor usually has both flags
// set; the other order would hide the pressed colour.
QColor WindowButton::backgroundColor() const {
    const bool close = kind_ == Kind::close;
    if (pressed_) return QColor::fromRgba(close ? 0xFFB71C1C : 0xFF666666);
    if (hovered_) return QColor::fromRgba(close ? 0xFFD32F2F : 0xFF444444);
    return Qt::transparent;
}

QColor WindowButton::iconColor() const {
    if (pressed_) return QColor::fromRgba(0xFFF0F0F0);
    if (hovered_) return QColor::fromRgba(0xFFFFFFFF);
    return rest_;
}

void WindowButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
    p.setRenderHint(QPainter::Antialiasing, kind_ == Kind::close);
    QPen pen(iconColor(), 1);
    // A cosmetic pen stays one pixel wide whatever scale the painter applies.
    pen.setCosmetic(true);
    p.setPen(pen);
    const QPointF c(width() / 2.0, height() / 2.0);
    constexpr double s = 5; // half the glyph's size
    switch (kind_) {
    case Kind::minimize: p.drawLine(QPointF(c.x() - s, c.y() + 0.5), QPointF(c.x() + s, c.y() + 0.5)); break;
    case Kind::maximize: p.drawRect(QRectF(c.x() - s + 0.5, c.y() - s + 0.5, 2 * s - 1, 2 * s - 1)); break;
    // The front square comes first, then the visible part of the one behind it. At 46 by 35 the
    // centre is (23, 17.5): the square spans (18.5, 15) to (25.5, 22), and the line leaves its top
    // edge at (20.5, 15), goes round by (27.5, 13) and ends on its right edge at (25.5, 20).
    case Kind::restore:
        p.drawRect(QRectF(c.x() - s + 0.5, c.y() - s + 2.5, 2 * s - 3, 2 * s - 3));
        p.drawPolyline(QPolygonF({QPointF(c.x() - s + 2.5, c.y() - s + 2.5), QPointF(c.x() - s + 2.5, c.y() - s + 0.5),
                                  QPointF(c.x() + s - 0.5, c.y() - s + 0.5), QPointF(c.x() + s - 0.5, c.y() + s - 2.5),
                                  QPointF(c.x() + s - 2.5, c.y() + s - 2.5)}));
        break;
    case Kind::close:
        p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
        p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() - s));
        break;
    }
}

void WindowButton::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void WindowButton::leaveEvent(QEvent *event) {
    hovered_ = pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

// The second press of a double click also arrives here, through QWidget's default double-click
// handler, so two quick clicks both count.
void WindowButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
}

void WindowButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    update();
    // Qt keeps sending mouse events to the widget where the button went down, so the release can
    // lie outside; dragging off before letting go cancels the click.
    if (rect().contains(event->position().toPoint())) emit clicked();
}

WindowButtons::WindowButtons(QWidget *parent) : QWidget(parent) {
    auto *row = rowLayout(this, 0);
    minimize_ = new WindowButton(WindowButton::Kind::minimize, this);
    maximize_ = new WindowButton(WindowButton::Kind::maximize, this);
    close_ = new WindowButton(WindowButton::Kind::close, this);
    minimize_->setObjectName(QStringLiteral("minimizeButton"));
    maximize_->setObjectName(QStringLiteral("maximizeButton"));
    close_->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(minimize_);
    row->addWidget(maximize_);
    row->addWidget(close_);
    connect(minimize_, &WindowButton::clicked, this, [this] { window()->showMinimized(); });
    connect(maximize_, &WindowButton::clicked, this, [this] { maximizeOrRestore(); });
    connect(close_, &WindowButton::clicked, this, [this] { window()->close(); });
    // With this as the context object, the connection ends when the row is destroyed, though the
    // application object lives on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setLifecycleState(state); });
    rebuild();
}

// Decides by the window's real state, not by the icon shown, so the click does the right thing
// even when the icon is out of date. The rebuild has to come after the change, as it reads that
// state again.
void WindowButtons::maximizeOrRestore() {
    QWidget *w = window();
    if (w->isMaximized()) w->showNormal();
    else w->showMaximized();
    rebuild();
}

void WindowButtons::setLifecycleState(Qt::ApplicationState state) {
    lifecycle_ = state;
    rebuild();
}

// An empty lifecycle_ compares unequal to ApplicationActive, so no separate check for a missing
// report is needed.
void WindowButtons::rebuild() {
    // Grey until the first report and whenever the application is not in front.
    const QColor rest = lifecycle_ == Qt::ApplicationActive ? QColor(Qt::white) : kGrey;
    for (auto *b : {minimize_, maximize_, close_}) b->setRestColor(rest);
    maximize_->setKind(window()->isMaximized() ? WindowButton::Kind::restore : WindowButton::Kind::maximize);
}

WindowMoveArea::WindowMoveArea(QWidget *parent) : QWidget(parent) {
    auto *layout = rowLayout(this, kStyleSpacing, {14, 8, 14, 8});
    title_ = new PlainLabel(QStringLiteral("GlimmerLoom"), this);
    title_->setObjectName(QStringLiteral("windowTitle"));
    title_->setFont(AppTheme::textStyle());
    title_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Presses on the text go to the move area beneath, so a drag can start on the title too.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(title_);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WindowMoveArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    QWidget *w = window();
    dragOffset_.reset();
    // Without a window manager the system move is refused; then the window follows by hand.
    if (QWindow *handle = w->windowHandle(); handle && handle->startSystemMove()) return;
    // Taken from the frame's corner because QWidget::move places the frame. With the cursor at
    // (500, 310) and the frame at (400, 300) the offset is (100, 10); a cursor at (520, 330) then
    // puts the window at (420, 320).
    dragOffset_ = event->globalPosition().toPoint() - w->frameGeometry().topLeft();
}

void WindowMoveArea::mouseMoveEvent(QMouseEvent *event) {
    // The offset is empty when the system took over the move, so the two ways of dragging never
    // run together.
    if (!dragOffset_ || !(event->buttons() & Qt::LeftButton)) return;
    QWidget *w = window();
    if (w->isMaximized()) return;
    w->move(event->globalPosition().toPoint() - *dragOffset_);
}

void WindowMoveArea::mouseReleaseEvent(QMouseEvent *) { dragOffset_.reset(); }

void WindowMoveArea::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // Drops any manual drag, so moving the mouse with the button still down doesn't shift the
    // window just restored.
    dragOffset_.reset();
    // The buttons keep showing what they showed until their row is rebuilt.
    QWidget *w = window();
    if (w->isMaximized()) w->showNormal();
    else w->showMaximized();
}

TitleBar::TitleBar(QWidget *parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setObjectName(QStringLiteral("titleBar"));
    auto *row = rowLayout(this, 0);
    moveArea_ = new WindowMoveArea(this);
    buttons_ = new WindowButtons(this);
    // The stretch gives the move area the width that the fixed-width buttons leave over.
    row->addWidget(moveArea_, 1);
    row->addWidget(buttons_);
}

// Painted before the children, so this colour shows through the buttons' transparent resting
// background.
void TitleBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFF282828));
}

} // namespace gl

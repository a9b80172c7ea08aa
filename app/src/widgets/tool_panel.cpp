/*
 * Shows a floating, draggable box for an anchor widget and keeps it within optional bounds.
 * ToolPanelBuilder wraps the anchor and gives its ToolPanel two callbacks; show() thereby reaches
 * showPanel(), which builds a ToolPanelWidget if none is open, hands it to the overlay host and
 * places it at the clamped anchor position. Title-bar drags and the close button come back as
 * signals, and a window resize repeats the measuring and clamping. Hiding discards the box, so the
 * next showing builds its content afresh.
 */
#include "widgets/tool_panel.h"

#include "core/services.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace gl {

namespace {
constexpr char16_t kCloseGlyph = 0xe5cd;
}

ToolPanel &ToolPanel::of(const QObject *from) { return requireService<ToolPanel>(from); }

ToolPanelWidget::ToolPanelWidget(const QString &title, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolPanel"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 127));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);

    auto *column = columnLayout(this, 0);
    titleBar_ = new QWidget(this);
    titleBar_->setObjectName(QStringLiteral("toolPanelTitleBar"));
    titleBar_->setFixedHeight(35);
    auto *row = rowLayout(titleBar_, 0, {5, 0, 0, 0});
    auto *label = new AppLabel(title, AppLabelStyle::normal, titleBar_);
    // Lets mouse events go straight to the bar, whose event filter handles the drag.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    row->addStretch(1);
    close_ = new AppIconButton(kCloseGlyph, [this] { emit closeRequested(); }, titleBar_);
    close_->setObjectName(QStringLiteral("toolPanelClose"));
    row->addWidget(close_);
    titleBar_->installEventFilter(this);
    column->addWidget(titleBar_);
}

void ToolPanelWidget::setContent(QWidget *content) {
    // Deferred deletion lets the old content ask for its own replacement from one of its signal
    // handlers: it stays alive until control is back in the event loop.
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content) return;
    content->setParent(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(content, 1);
}

void ToolPanelWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(path, QColor::fromRgba(0xFF282828));
}

bool ToolPanelWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched == titleBar_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) dragFrom_ = e->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (dragFrom_) {
                const QPoint now = e->globalPosition().toPoint();
                const QPoint delta = now - *dragFrom_;
                // Moving the start along makes each delta a step, not a total: a press at x 100
                // followed by moves to 104 and 110 emits 4, then 6.
                dragFrom_ = now;
                emit dragged(delta);
            }
            return true;
        }
        case QEvent::MouseButtonRelease: dragFrom_.reset(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

ToolPanelBuilder::ToolPanelBuilder(QString title, Builder panelBuilder, Builder childBuilder, QWidget *bounds,
                                   double width, double height, QWidget *parent)
    : QWidget(parent), title_(std::move(title)), panelBuilder_(std::move(panelBuilder)), boundsWidget_(bounds),
      width_(width), height_(height) {
    // Created before childBuilder runs, so that it already exists while the anchor is being built.
    toolPanel_ = new ToolPanel([this] { showPanel(); }, [this] { hidePanel(); }, this);
    auto *layout = columnLayout(this);
    anchor_ = childBuilder(this);
    layout->addWidget(anchor_);
    // Measured after the first frame, and again whenever the window's size changes.
    QTimer::singleShot(0, this, [this] {
        if ((observedWindow_ = window())) {
            observedWindow_->installEventFilter(this);
            viewSize_ = observedWindow_->size();
        }
        measure();
    });
}

// The panel is not created as a child of this widget, so it has to be deleted here; if it is
// already gone, the QPointer is null and nothing happens.
ToolPanelBuilder::~ToolPanelBuilder() { delete panel_; }

void ToolPanelBuilder::setPanelSize(double width, double height) {
    width_ = width;
    height_ = height;
}

void ToolPanelBuilder::measure() {
    anchorPosition_ = QPointF(anchor_->mapTo(anchor_->window(), QPoint(0, 0)));
    OverlayHost *host = OverlayHost::of(this);
    // mapTo() needs the host to be the bounds widget or one of its ancestors. In other cases there
    // are no bounds and positions go unclamped.
    if (boundsWidget_ && host && (boundsWidget_ == host || host->isAncestorOf(boundsWidget_)))
        bounds_ = QRectF(QPointF(boundsWidget_->mapTo(host, QPoint(0, 0))), QSizeF(boundsWidget_->size()));
    else bounds_.reset();
}

QPointF ToolPanelBuilder::clampPosition(QPointF offset) const {
    if (!bounds_) return offset;
    const QRectF b = *bounds_;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires. With bounds from 10 to 300, a width of 200 allows x from 10 to 100, while a width
    // of 400 pins x at 10.
    const double x = std::clamp(offset.x(), b.left(), std::max(b.left(), b.right() - width_));
    const double y = std::clamp(offset.y(), b.top(), std::max(b.top(), b.bottom() - height_));
    return {x, y};
}

void ToolPanelBuilder::showPanel() {
    // The anchor's window coordinates serve as host coordinates: the panel opens below it.
    position_ = clampPosition(anchorPosition_);
    OverlayHost *host = OverlayHost::of(this);
    if (!host) return;
    if (!panel_) {
        panel_ = new ToolPanelWidget(title_);
        panel_->setContent(panelBuilder_ ? panelBuilder_(panel_) : nullptr);
        connect(panel_, &ToolPanelWidget::closeRequested, this, [this] { hidePanel(); });
        connect(panel_, &ToolPanelWidget::dragged, this, [this](QPoint d) { dragBy(d); });
        host->addToolPanel(panel_);
    }
    place();
    panel_->show();
    panel_->raise();
}

// A close click arrives here from inside the panel's own signal, so deletion waits for the event
// loop. Clearing panel_ at once makes isPanelShown() false and lets the next showPanel() build a
// new box.
void ToolPanelBuilder::hidePanel() {
    if (!panel_) return;
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
}

void ToolPanelBuilder::rebuildPanel() {
    if (panel_ && panelBuilder_) panel_->setContent(panelBuilder_(panel_));
}

void ToolPanelBuilder::dragBy(QPoint delta) {
    // The clamped value is what gets stored, so movement past an edge is dropped and need not be
    // undone before the panel moves back.
    position_ = clampPosition(position_ + QPointF(delta));
    place();
}

void ToolPanelBuilder::place() {
    if (!panel_) return;
    panel_->setGeometry(qRound(position_.x()), qRound(position_.y()), qRound(width_), qRound(height_));
}

bool ToolPanelBuilder::eventFilter(QObject *watched, QEvent *event) {
    if (watched == observedWindow_ && event->type() == QEvent::Resize) {
        const QSize size = observedWindow_->size();
        if (size != viewSize_) {
            viewSize_ = size;
            // After the layout has followed the new size.
            QTimer::singleShot(0, this, [this] {
                measure();
                position_ = clampPosition(position_);
                place();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Qt marks hide events from the window system, such as minimising, as spontaneous; the panel
// survives those.
void ToolPanelBuilder::hideEvent(QHideEvent *event) {
    // The panel goes with its anchor.
    if (!event->spontaneous()) hidePanel();
    QWidget::hideEvent(event);
}

// The old panel is hidden before the lookup, which throws when there is no panel above context.
// current_ becomes null by itself when its ToolPanel is destroyed.
void ToolPanelController::show(const QObject *context) {
    if (current_) current_->hide();
    current_ = &ToolPanel::of(context);
    current_->show();
}

void ToolPanelController::hide() {
    if (current_) current_->hide();
    current_ = nullptr;
}

} // namespace gl

/*
 * Stacks a live background and a plot layer, and turns mouse events into hover, tap and drag calls
 * for the subclass. A new curve goes to the sampler, whose answer is stored before redraw() runs;
 * the subclass then calls paintCurve() with its options.
 */
#include "widgets/curve_plot_view.h"

#include "theme/app_theme.h"
#include "widgets/filter_background.h"

#include <QLineF>
#include <QMouseEvent>

namespace gl {

// The layer is created after the background and so lies above it. No samples are requested here,
// because their arrival calls redraw(), which only the subclass implements.
CurvePlotView::CurvePlotView(SignalHistoryState &history, Binding binding, QString sampling, QWidget *parent)
    : QWidget(parent), background_(new FilterBackground(history, std::move(binding), this)),
      layer_(new CurvePlotLayer(this)), sampler_(this, std::move(sampling), [this](std::vector<Sample> samples) {
          samples_ = std::move(samples);
          redraw();
          emit samplesChanged();
      }) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 90);
}

void CurvePlotView::setBinding(const Binding &binding) { background_->setBinding(binding); }

void CurvePlotView::setCurve(Curve curve) {
    curve_ = std::move(curve);
    sampler_.request(curve_);
}

void CurvePlotView::paintCurve(CurvePainterOptions options) {
    layer_->setPainter(
        CurvePainter(curve_, samples_, AppTheme::primary(), AppTheme::primary(), kPlotInsets, std::move(options)));
}

// Converted afresh from the stored pixels, so the result fits the present size after a resize.
std::optional<QPointF> CurvePlotView::lastPointer() const {
    if (!lastPosition_) return std::nullopt;
    return toPlot(*lastPosition_);
}

QPointF CurvePlotView::toPlot(QPointF position) const { return widgetOffsetToPlot(position, QSizeF(size())); }

void CurvePlotView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedAt_ = event->position();
    dragging_ = false;
    event->accept();
}

void CurvePlotView::mouseMoveEvent(QMouseEvent *event) {
    const QPointF position = event->position();
    lastPosition_ = position;
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) {
        hoverAt(toPlot(position));
        return;
    }
    // Strictly more than the slop: a move by (1, 1) is 1.41 and stays a click, (2, 1) is 2.24 and
    // starts a drag. Moving back does not undo it.
    if (!dragging_ && QLineF(*pressedAt_, position).length() > kDragSlop) {
        dragging_ = true;
        dragStarted();
    }
    if (dragging_) draggedTo(toPlot(position));
}

void CurvePlotView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) return QWidget::mouseReleaseEvent(event);
    // Both gesture fields are reset before the handlers run, so isDragging() is already false
    // inside dragEnded().
    pressedAt_.reset();
    if (dragging_) {
        dragging_ = false;
        dragEnded();
    } else {
        tapped();
    }
}

void CurvePlotView::resizeEvent(QResizeEvent *event) {
    background_->setGeometry(rect());
    layer_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace gl

#include "widgets/signal_graph.h"

#include "core/services.h"
#include "data/signal_data.h"

#include <QPainter>
#include <QPainterPath>

namespace gl {

bool SignalGraphPainter::paint(QPainter &painter, QSizeF size) const {
    if (!history_ || size.isEmpty()) return false;
    FragmentShader *shader = history_->getSignalGraphShader(size);
    if (!shader) return false;
    const QRectF rect(QPointF(0, 0), size);
    const qreal maxRadius = std::min(size.width() / 2, size.height());
    const qreal bl = std::clamp(bottomLeft_, 0.0, maxRadius);
    const qreal br = std::clamp(bottomRight_, 0.0, maxRadius);
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0) path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0) path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.closeSubpath();
    shader->paint(painter, rect, &path);
    return true;
}

SignalGraph::SignalGraph(QWidget *parent, CornerRadii radii)
    : SignalGraph(requireService<SignalHistoryState>(parent), parent, radii) {}

SignalGraph::SignalGraph(SignalHistoryState &history, QWidget *parent, CornerRadii radii)
    : QWidget(parent), history_(&history), radii_(radii) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    attach();
}

void SignalGraph::attach() {
    // A repaint per frame; nothing is laid out again.
    connect(history_->notifier(), &SignalDataNotifier::notified, this, qOverload<>(&QWidget::update));
    connect(history_, &SignalHistoryState::readyChanged, this, qOverload<>(&QWidget::update));
}

bool SignalGraph::showsGraph() const { return history_ && history_->ready(); }

void SignalGraph::paintEvent(QPaintEvent *) {
    if (!showsGraph()) return;
    QPainter painter(this);
    SignalGraphPainter(history_, radii_.bottomLeft, radii_.bottomRight).paint(painter, QSizeF(size()));
}

} // namespace gl

#include "widgets/filter_background.h"

#include "data/signal_data.h"

#include <QPainter>

namespace gl {

FilterBackground::FilterBackground(SignalHistoryState &history, Binding binding, QWidget *parent)
    : QWidget(parent), history_(&history), binding_(std::move(binding)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(history.notifier(), &SignalDataNotifier::notified, this, &FilterBackground::frameArrived);
    connect(&history, &SignalHistoryState::readyChanged, this, qOverload<>(&QWidget::update));
}

void FilterBackground::setBinding(const Binding &binding) {
    if (binding == binding_) return;
    binding_ = binding;
    update();
}

bool FilterBackground::showsBand(const Binding &binding) {
    return std::holds_alternative<Binding_EqHigh>(binding) || std::holds_alternative<Binding_EqMidHigh>(binding) ||
           std::holds_alternative<Binding_EqMidLow>(binding) || std::holds_alternative<Binding_EqLow>(binding);
}

void FilterBackground::frameArrived() {
    // Only the band moves; the black around it stays as it was painted.
    if (showsBand(binding_)) update(plotRect(QSizeF(size())).toAlignedRect());
}

void FilterBackground::paint(QPainter &painter, QSizeF size, SignalHistoryState *history, const Binding &binding) {
    if (!history || !history->ready()) return;
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
    if (!showsBand(binding)) return;
    const QRectF plot = plotRect(size);
    if (plot.isEmpty()) return;
    const auto option = eqBindingOption(binding).value_or(EqBindingOption::instant);
    FragmentShader *shader = history->getEqGraphShader(binding, option, plot.size());
    if (!shader) return;
    painter.save();
    painter.translate(plot.topLeft());
    shader->paint(painter, QRectF(QPointF(0, 0), plot.size()));
    painter.restore();
}

void FilterBackground::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paint(p, QSizeF(size()), history_.data(), binding_);
}

} // namespace gl

/*
 * Paints a black ground and, for an EQ band binding, the band's level history as a picture carried
 * over from one paint to the next. A new audio frame reaches frameArrived, which only asks for a
 * repaint; the paint event goes through paintWith to render, which checks whether the kept picture
 * still fits, lets scroll move it and hands the remaining columns to drawColumns. The picture, its
 * size, ratio, binding and frame count describe one another, and a null picture forces a full
 * draw.
 */
#include "widgets/filter_background.h"

#include "data/signal_data.h"
#include "graphics/shader_math.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gl {

namespace {

using shader::clamp01;
using shader::mix;
using shader::smoothstep;
using shader::toByte;

} // namespace

const QImage &BandGraphRaster::render(const SignalHistoryState &history, const Binding &binding, QSize size,
                                      qreal ratio) {
    columnsDrawn_ = 0;
    if (!history.ready() || !FilterBackground::showsBand(binding) || size.isEmpty() || !(ratio > 0)) {
        image_ = QImage();
        return image_;
    }
    const uint64_t frames = history.framesAdded();
    const bool kept = !image_.isNull() && size == size_ && ratio == ratio_ && binding == binding_;
    if (kept && frames == frames_) return image_;
    int from = 0;
    if (kept) {
        // scroll measures against frames_ from the last render, so frames_ may change only after
        // it. With 400 columns and 14 left to draw, drawing starts at column 386.
        from = image_.width() - scroll(frames);
    } else {
        // Rounding up covers a fractional device size: 101 logical pixels at ratio 1.5 give 152
        // columns.
        const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
        image_ = QImage(pixels, QImage::Format_RGB32);
        if (image_.isNull()) return image_; // out of memory: nothing to show
        image_.setDevicePixelRatio(ratio);
        size_ = size;
        ratio_ = ratio;
        binding_ = binding;
    }
    const auto option = eqBindingOption(binding).value_or(EqBindingOption::instant);
    drawColumns(from, history.eqBuffer(option), SignalHistoryState::bandIndex(binding));
    frames_ = frames;
    return image_;
}

int BandGraphRaster::scroll(uint64_t frames) {
    // One frame per logical pixel, the newest at the right: the frames that arrived move
    // the picture left by as many pixels. Only whole device pixels can be moved, and the
    // oldest frame under the plot must still be in the history afterwards.
    const int width = image_.width();
    // A count that went back cannot be shown by moving left, and the unsigned subtraction below
    // would wrap round.
    if (frames < frames_) return width;
    const uint64_t arrived = frames - frames_;
    const uint64_t logicalWidth = uint64_t(size_.width());
    // At a logical width of 200, 194 or more new frames cause a full draw. The first test also
    // keeps the move shorter than a row, so the byte count for memmove stays positive.
    if (arrived + kFreshColumns >= logicalWidth ||
        logicalWidth + arrived + kFreshColumns > uint64_t(SignalHistoryState::kHistoryLength))
        return width;
    const double shift = double(arrived) * ratio_;
    // At ratio 1.5 one frame would shift the picture by 1.5 pixels and forces a full draw, while
    // two frames shift it by exactly 3.
    if (shift != std::floor(shift)) return width;
    const auto moved = size_t(shift);
    for (int y = 0; y < image_.height(); ++y) {
        uchar *row = image_.scanLine(y);
        // Source and target overlap, which memmove allows and memcpy does not. The columns at the
        // right keep old pixels until drawColumns overwrites them.
        std::memmove(row, row + moved * 4, (size_t(width) - moved) * 4);
    }
    // At ratio 2 one new frame moves the picture by 2 pixels and leaves (1 + 6) * 2 = 14 columns
    // to draw.
    return std::min(width, int(std::ceil(double(arrived + kFreshColumns) * ratio_)));
}

// shaders/eq_graph.frag, column by column: what depends only on the column is worked
// out once for it.
void BandGraphRaster::drawColumns(int from, const uint8_t *history, int channel) {
    constexpr int kLength = SignalHistoryState::kHistoryLength;
    const float length = float(kLength), width = float(size_.width()), height = float(size_.height());
    const float ratio = float(ratio_);
    // Each frame holds four bytes, one per channel. An index past either end repeats the end
    // frame, because the smoothing below reads beyond the newest one.
    auto texel = [&](int i) { return float(history[size_t(std::clamp(i, 0, kLength - 1)) * 4 + size_t(channel)]) / 255.0f; };
    auto bandLevel = [&](float index) {
        const float i0 = std::floor(index);
        const float f = index - i0;
        return mix(texel(int(i0)), texel(int(i0) + 1), f * f * (3.0f - 2.0f * f));
    };
    constexpr float kLow[3] = {0.16f, 0.08f, 0.34f}, kHigh[3] = {0.73f, 0.53f, 0.99f}, kEdge[3] = {0.92f, 0.86f, 1.0f};
    const auto lineBytes = size_t(image_.bytesPerLine());
    for (int x = std::max(0, from); x < image_.width(); ++x) {
        uchar *out = image_.bits() + size_t(x) * 4;
        const float px = (float(x) + 0.5f) / ratio;
        // The right edge is the newest end: at ratio 1 and width 200 the last column has px 199.5
        // and index length - 0.5. The index is negative where the plot is wider than the history,
        // and those columns become black.
        const float index = length - 1.0f - (width - 1.0f - px);
        if (index < 0.0f) {
            for (int y = 0; y < image_.height(); ++y, out += lineBytes) *reinterpret_cast<QRgb *>(out) = 0xFF000000u;
            continue;
        }
        // A light average over neighbouring frames keeps the area calm.
        float level = 0.0f, weight = 0.0f;
        // The weights are 1, 2, 3, 2, 1; dividing by their sum, 9, leaves a constant level
        // unchanged.
        for (int k = -2; k <= 2; ++k) {
            const float w = 3.0f - std::abs(float(k));
            level += bandLevel(index + float(k)) * w;
            weight += w;
        }
        level = clamp01(level / weight);
        const float top = height * (1.0f - level);
        // Without this a silent band would show a bright line along the bottom of the plot.
        const float edgeOn = level < 0.002f ? 0.0f : 1.0f;
        for (int y = 0; y < image_.height(); ++y, out += lineBytes) {
            const float py = (float(y) + 0.5f) / ratio;
            const float height01 = 1.0f - py / std::max(height, 1.0f);
            // y grows downward, so the fill lies where py is greater than top; the step is
            // softened over 1.5 logical pixels.
            const float inside = smoothstep(top - 0.75f, top + 0.75f, py);
            // The fill's opacity runs from 0.22 at the bottom to 0.70 at the level. The floor of
            // 0.05 avoids dividing by zero for a silent band.
            const float fillA = inside * mix(0.22f, 0.70f, clamp01(height01 / std::max(level, 0.05f)));
            const float d = std::abs(py - top);
            // Far from the edge the glow is below any float: no call into the slow underflow path.
            const float spread = d * d / 10.0f;
            const float glow = spread < 87.0f ? std::exp(-spread) : 0.0f;
            const float edgeA = ((1.0f - smoothstep(0.5f, 1.5f, d)) * 0.8f + glow * 0.25f) * edgeOn;
            const float a = clamp01(fillA + edgeA);
            const float toColor = clamp01(height01 * 1.2f), toEdge = clamp01(edgeA);
            // Premultiplied over black: the colour times its coverage, opaque.
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) rgb = rgb << 8 | toByte(mix(mix(kLow[c], kHigh[c], toColor), kEdge[c], toEdge) * a);
            *reinterpret_cast<QRgb *>(out) = 0xFF000000u | rgb;
        }
    }
    columnsDrawn_ = image_.width() - std::max(0, from);
}

FilterBackground::FilterBackground(SignalHistoryState &history, Binding binding, QWidget *parent)
    : QWidget(parent), history_(&history), binding_(std::move(binding)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(history.notifier(), &SignalDataNotifier::notified, this, &FilterBackground::frameArrived);
    // This repaints the whole widget, since frameArrived covers at most the plot and the black
    // around it also depends on the history being ready.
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

void FilterBackground::paintWith(QPainter &painter, QSizeF size, SignalHistoryState *history, const Binding &binding,
                                 BandGraphRaster &raster) {
    if (!history || !history->ready()) return;
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
    const QRectF plot = plotRect(size);
    if (!showsBand(binding) || plot.isEmpty()) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image carries the pixel ratio, so it is drawn at its logical size and its pixels match
    // the device's.
    const QImage &band = raster.render(*history, binding, plot.size().toSize(), ratio);
    if (!band.isNull()) painter.drawImage(plot.topLeft(), band);
}

// The raster is local and starts empty, so no picture is kept and every column is drawn.
void FilterBackground::paint(QPainter &painter, QSizeF size, SignalHistoryState *history, const Binding &binding) {
    BandGraphRaster whole;
    paintWith(painter, size, history, binding, whole);
}

void FilterBackground::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintWith(p, QSizeF(size()), history_.data(), binding_, raster_);
}

void FilterBackground::hideEvent(QHideEvent *event) {
    // The next paint after showing finds a null image and draws all columns, however many frames
    // arrived meanwhile.
    raster_.clear();
    QWidget::hideEvent(event);
}

} // namespace gl

/*
 * Draws a curve in two passes: grid, border and texts in plain widget pixels, then fill, line,
 * handles and keys under a transform that squeezes the whole box into the plot area. The free
 * functions convert between pixels and plot units with the same insets, so a pointer position and
 * a painted key agree. One widget keeps the finished drawing as an image until it is outdated; the
 * other requests samples whenever its curve changes and paints only once some have arrived.
 */
#include "widgets/curve_painter.h"

#include "theme/app_theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace gl {

// The y axis is flipped, measured up from the plot's bottom edge. In a 266 by 161 box with insets
// 46, 20, 20, 41 the plot is 200 by 100, so (146, 70) gives ((146 - 46) / 200, (120 - 70) / 100) =
// (0.5, 0.5). The box must be larger than its insets, because the plot's size is the divisor.
QPointF widgetOffsetToPlot(QPointF position, QSizeF size, PlotInsets insets) {
    const double plotW = size.width() - insets.left - insets.right;
    const double plotH = (size.height() - insets.bottom) - insets.top;
    return {(position.x() - insets.left) / plotW, ((size.height() - insets.bottom) - position.y()) / plotH};
}

// Undoes widgetOffsetToPlot for the same size and insets: (0.5, 0.5) in that 266 by 161 box gives
// (46 + 100, 120 - 50) = (146, 70).
QPointF plotToWidget(QPointF plot, QSizeF size, PlotInsets insets) {
    const double plotW = size.width() - insets.left - insets.right;
    const double plotH = (size.height() - insets.bottom) - insets.top;
    return {insets.left + plot.x() * plotW, (size.height() - insets.bottom) - plot.y() * plotH};
}

QRectF plotRect(QSizeF size, PlotInsets insets) {
    return QRectF(insets.left, insets.top, size.width() - insets.left - insets.right,
                  size.height() - insets.top - insets.bottom);
}

namespace {

bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

QFont textFont(int pixelSize) {
    QFont f = AppTheme::textStyle();
    f.setPixelSize(pixelSize);
    return f;
}

// The one pen of the highlighted key and of the new-key anchor.
const QPen &interactivePen() {
    static const QPen pen(CurvePainter::interactiveColor(), 2);
    return pen;
}

// The HSL lightness raised, for a highlighted control point.
QColor lighter(QColor c, double by) {
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    // fromHslF takes no lightness above 1, so the sum is capped: 0.9 raised by 0.2 gives 1.
    return QColor::fromHslF(h, s, std::min(1.0f, l + float(by)), a);
}

} // namespace

CurvePainter::CurvePainter(Curve curve, std::vector<Sample> samples, QColor accentColor, QColor fillColor,
                           PlotInsets insets, CurvePainterOptions options)
    : curve_(std::move(curve)), samples_(std::move(samples)), accentColor_(accentColor), fillColor_(fillColor),
      insets_(insets), options_(std::move(options)) {}

std::vector<double> CurvePainter::tickFractions(double step) {
    std::vector<double> out;
    // Negated so that NaN is refused along with zero and negative steps. The limit of 1000 entries
    // below ends the loop for a step too tiny to reach 1 in reasonable time.
    if (!(step > 0)) return out;
    // Summed, not multiplied, in double: ten steps of 0.1 give 0.9999999999999999,
    // which still counts as at most 1 (in float the sum overshoots and the last line is lost).
    for (double a = 0; a <= 1 && out.size() < 1000; a += step) out.push_back(a);
    return out;
}

void CurvePainter::paint(QPainter &p, QSizeF size) const {
    const double w = size.width(), h = size.height();
    // The negated tests also turn away NaN; after them w and h can serve as divisors in
    // paintCurveLayer.
    if (!(w > 0) || !(h > 0)) return;
    p.save();
    if (!options_.sparkline) paintFrame(p, w, h);
    paintCurveLayer(p, w, h);
    p.restore();
}

void CurvePainter::paintFrame(QPainter &p, double w, double h) const {
    const double L = insets_.left, T = insets_.top, R = insets_.right, B = insets_.bottom;
    const double plotW = w - L - R, plotH = h - B - T;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // A pen of width 0 is cosmetic: one pixel wide under any transform.
    QPen grid(gridColor(), 0);
    p.setPen(grid);
    for (double a : tickFractions(0.1)) {
        const double x = L + a * plotW;
        p.drawLine(QPointF(x, h - B), QPointF(x, T));
    }
    for (double a : tickFractions(0.2)) {
        const double y = (h - B) - a * plotH;
        p.drawLine(QPointF(L, y), QPointF(w - R, y));
    }
    p.setPen(QPen(borderColor(), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(QPointF(L, T), QPointF(w - R, h - B)));
    p.restore();

    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    const QFont numbers = textFont(10), labels = textFont(14);
    const QFontMetricsF nm(numbers), lm(labels);
    // Places a text by its top-left corner instead of its baseline. The box is as wide as the
    // widget, so only the position decides where a text lies.
    auto drawText = [&](const QFont &font, QPointF topLeft, const QString &text) {
        p.setFont(font);
        p.drawText(QRectF(topLeft, QSizeF(w, QFontMetricsF(font).height())), Qt::AlignLeft | Qt::AlignTop, text);
    };
    auto number = [](double a) { return QString::number(a, 'f', 1); };

    if (options_.xAxisLabel) {
        const QString &text = *options_.xAxisLabel;
        drawText(labels, QPointF((w - lm.horizontalAdvance(text)) / 2, h - lm.height() - B / 4), text);
    }
    if (options_.xAxisTickLabels) {
        const QStringList &ticks = *options_.xAxisTickLabels;
        const qsizetype n = ticks.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Spreads the labels evenly from edge to edge: of five, the second sits at 1 / 4 =
            // 0.25. A single label goes to 0, since n - 1 would divide by zero.
            const double at = n > 1 ? double(i) / double(n - 1) : 0.0;
            drawText(numbers, QPointF(at * plotW + L - nm.horizontalAdvance(ticks[i]) / 2, h - B + 1), ticks[i]);
        }
    } else {
        for (double a : tickFractions(0.1)) {
            const QString text = number(a);
            drawText(numbers, QPointF(a * plotW + L - nm.horizontalAdvance(text) / 2, h - B + 1), text);
        }
    }
    if (options_.yAxisLabel) {
        const QString &text = *options_.yAxisLabel;
        p.save();
        // The origin moves before the turn, so the label starts at this point and reads upwards
        // from it.
        p.translate(L / 6, (h + lm.horizontalAdvance(text) / 2) / 2);
        p.rotate(-90);
        drawText(labels, QPointF(0, 0), text);
        p.restore();
    }
    for (double a : tickFractions(0.2)) {
        const QString text = number(a);
        drawText(numbers, QPointF(L - nm.horizontalAdvance(text) - 1, (h - B) - a * plotH - nm.height() / 2), text);
    }
    p.restore();
}

// Works in a w by h space that the transform shrinks into the plot area. In the 266 by 161 box,
// (0.5, 0.5) becomes (133, 80.5) and lands on (46 + 133 * 200 / 266, 20 + 80.5 * 100 / 161) =
// (146, 70), the same spot plotToWidget gives. Pens and radii shrink too: a radius of 5 shows as
// about 3.8 by 3.1 pixels.
void CurvePainter::paintCurveLayer(QPainter &p, double w, double h) const {
    const double L = insets_.left, T = insets_.top, R = insets_.right, B = insets_.bottom;
    const double sx = (w - L - R) / w, sy = (h - T - B) / h;
    if (!(sx > 0) || !(sy > 0)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(L, T);
    p.scale(sx, sy);
    auto at = [&](double px, double py) { return QPointF(px * w, h - py * h); };
    const auto &keys = curve_.field0();
    // The curve's ends, when the engine gave finite ones.
    const Key *first = nullptr, *last = nullptr;
    // First and last by list order, not by position. The pointers reach into the curve's own keys,
    // which stay unchanged while painting.
    for (const Key &k : keys)
        if (finite(k.t, k.value)) {
            if (!first) first = &k;
            last = &k;
        }

    if (!samples_.empty()) {
        QPainterPath line, fill;
        bool started = false;
        auto add = [&](double px, double py) {
            // A bad point leaves no gap: the points on either side of it are joined directly.
            if (!finite(px, py)) return;
            const QPointF point = at(px, py);
            if (!started) line.moveTo(point);
            else line.lineTo(point);
            started = true;
        };
        // The end keys frame the samples, so the line reaches both keys even where the samples
        // begin or stop short of them.
        if (first) add(first->t, first->value);
        for (const Sample &s : samples_) add(s.t, s.value);
        if (last) add(last->t, last->value);

        // The fill: the line 2 units lower, down to the bottom, every x at least 2.
        bool filled = false;
        double lastX = 2;
        auto addFill = [&](double px, double py, double dy) {
            if (!finite(px, py)) return;
            QPointF point = at(px, py);
            point = QPointF(std::max(point.x(), 2.0), point.y() + dy);
            if (!filled) fill.moveTo(point);
            else fill.lineTo(point);
            filled = true;
            lastX = point.x();
        };
        if (first) addFill(first->t, first->value, 0);
        for (const Sample &s : samples_) addFill(s.t, s.value, 2);
        if (last) addFill(last->t, last->value, 2);
        if (filled) {
            // Drops straight down from the last point and returns along the bottom to x = 2, the
            // smallest x a fill point can have, so the area closes without crossing itself there.
            fill.lineTo(lastX, h);
            fill.lineTo(2, h);
            fill.closeSubpath();
        }

        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        if (filled) {
            // The gradient spans the plot's full height, not the curve's, so a low curve gets a
            // fainter fill: at value 0.5 the opacity is already down to 0.2.
            QLinearGradient gradient(QPointF(w / 2, 0), QPointF(w / 2, h));
            QColor top = fillColor_, bottom = fillColor_;
            top.setAlphaF(0.4f);
            bottom.setAlphaF(0);
            gradient.setColorAt(0, top);
            gradient.setColorAt(1, bottom);
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawPath(fill);
        }
    }

    p.setBrush(Qt::NoBrush);
    for (const ControlPoint &point : options_.controlPoints) {
        if (!finite(point.position.x(), point.position.y())) continue;
        p.setPen(QPen(point.highlighted ? lighter(accentColor_, 0.2) : accentColor_, 2));
        p.drawEllipse(at(point.position.x(), point.position.y()), 5, 5);
    }
    for (const ControlBar &bar : options_.controlBars) {
        if (!bar.highlighted || !std::isfinite(bar.value)) continue;
        p.setPen(QPen(bar.highlightColor, 2));
        const double y = (1 - bar.value) * h;
        p.drawLine(QPointF(0, y), QPointF(w, y));
    }
    if (options_.drawAnchors && !options_.sparkline && !keys.empty()) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const Key &k = keys[i];
            if (!finite(k.t, k.value)) continue;
            // The index counts the skipped keys too, so it names the same key as in the curve. A
            // negative index turns into a huge size_t and matches none.
            const bool selected = options_.selectedAnchor && size_t(*options_.selectedAnchor) == i;
            p.setPen(selected ? interactivePen() : QPen(Qt::white, 2));
            p.drawEllipse(at(k.t, k.value), 5, 5);
        }
    }
    if (options_.drawAnchors && options_.newAnchor && finite(options_.newAnchor->t, options_.newAnchor->value)) {
        const QPointF c = at(options_.newAnchor->t, options_.newAnchor->value);
        p.setPen(interactivePen());
        p.drawEllipse(c, 5, 5);
        // Centres the plus sign 10 units left of and 10 below the circle, clear of its radius of
        // 5.
        const QPointF plus = c + QPointF(-10, 10);
        p.drawLine(plus + QPointF(0, 5), plus - QPointF(0, 5));
        p.drawLine(plus - QPointF(5, 0), plus + QPointF(5, 0));
    }
    p.restore();
}

CurvePlotLayer::CurvePlotLayer(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CurvePlotLayer::setPainter(CurvePainter painter) {
    painter_ = std::move(painter);
    // A null image has size 0 by 0, so the next paintEvent sees a mismatch and draws anew. Several
    // calls before that repaint cost one drawing.
    cache_ = QImage();
    update();
}

void CurvePlotLayer::paintEvent(QPaintEvent *) {
    if (!painter_) return;
    const qreal dpr = devicePixelRatioF();
    // Counted in device pixels: 200 by 100 at a ratio of 1.5 needs 300 by 150. A move to a screen
    // with another ratio therefore renews the image as a resize does.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (cache_.size() != pixels) {
        cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cache_.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels, so it must be cleared before the painter draws over
        // it.
        cache_.fill(Qt::transparent);
        QPainter cp(&cache_);
        painter_->paint(cp, QSizeF(size()));
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), cache_);
}

MiniCurve::MiniCurve(Curve curve, PlotInsets insets, QWidget *parent)
    : QWidget(parent), curve_(std::move(curve)), insets_(insets),
      sampler_(this, QStringLiteral("mini curve sampling"), [this](std::vector<Sample> samples) {
          samples_ = std::move(samples);
          update();
          emit samplesChanged();
      }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Requested in the body, when all members the answer writes to exist.
    sampler_.request(curve_);
}

void MiniCurve::setCurve(const Curve &curve) {
    if (curve == curve_) return;
    curve_ = curve;
    sampler_.request(curve_);
}

void MiniCurve::paintEvent(QPaintEvent *) {
    if (samples_.empty()) return;
    QPainter p(this);
    CurvePainterOptions options;
    // Leaves out frame and keys; the insets still apply.
    options.sparkline = true;
    CurvePainter(curve_, samples_, AppTheme::primary(), AppTheme::primary(), insets_, std::move(options))
        .paint(p, QSizeF(size()));
}

} // namespace gl

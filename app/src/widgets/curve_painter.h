// The drawing of every curve plot of the effect-mix editor: CurvePainter draws a plot
// over the unit square (grid, border, axis numbers and labels, the line the engine
// sampled with a gradient under it, the keys, the "+" of a key about to be added and the
// filter editor's handles); CurvePlotLayer shows one painter in a widget; MiniCurve is
// the small preview of a curve on the filter buttons and in the curve-type menu.
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_sources.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace gl {

// Space between the box's edges and the plot area, in logical pixels.
struct PlotInsets {
    double left = 0, top = 0, right = 0, bottom = 0;
    static constexpr PlotInsets uniform(double v) { return {v, v, v, v}; }
    friend bool operator==(const PlotInsets &, const PlotInsets &) = default;
};
// What the curve editor, the filter editor and their background lay out with.
inline constexpr PlotInsets kPlotInsets{46, 20, 20, 41};

// A view position to the plot position (both axes 0..1, y upwards); not clamped.
QPointF widgetOffsetToPlot(QPointF position, QSizeF size, PlotInsets insets = kPlotInsets);
// A plot position to the view position.
QPointF plotToWidget(QPointF plot, QSizeF size, PlotInsets insets = kPlotInsets);
// The plot area of a box.
QRectF plotRect(QSizeF size, PlotInsets insets = kPlotInsets);

enum class ControlBarOrientation { horizontal };

struct ControlPoint {
    QPointF position; // plot units
    bool highlighted = false;
};

struct ControlBar {
    double value = 0; // plot height
    bool highlighted = false;
    ControlBarOrientation orientation = ControlBarOrientation::horizontal;
    QColor color = Qt::transparent; // carried, not drawn: a bar shows only while highlighted
    QColor highlightColor;
};

struct CurvePainterOptions {
    std::vector<ControlBar> controlBars;
    std::vector<ControlPoint> controlPoints;
    bool drawAnchors = true;
    std::optional<Sample> newAnchor;
    std::optional<int> selectedAnchor;
    bool sparkline = false;
    std::optional<QString> xAxisLabel;
    std::optional<QStringList> xAxisTickLabels;
    std::optional<QString> yAxisLabel;
};

class CurvePainter {
public:
    CurvePainter(Curve curve, std::vector<Sample> samples, QColor accentColor, QColor fillColor, PlotInsets insets,
                 CurvePainterOptions options = {});

    // Paints into a canvas of the given size (the owner's whole box). Points that are not
    // finite are left out; nothing here fails on a curve or samples from the engine.
    void paint(QPainter &painter, QSizeF size) const;

    // The fractions of the grid lines and numbers: 0, step, 2 step, ... summed in double
    // while they stay at most 1, so the last one is there although the sum only nears 1.
    static std::vector<double> tickFractions(double step);

    const Curve &curve() const { return curve_; }
    const std::vector<Sample> &samples() const { return samples_; }
    const CurvePainterOptions &options() const { return options_; }
    PlotInsets insets() const { return insets_; }

    // Painting colours, fixed by the look.
    static QColor gridColor() { return QColor::fromRgba(0xFF424242); }
    static QColor borderColor() { return QColor::fromRgba(0xFF9E9E9E); }
    static QColor interactiveColor() { return QColor(Qt::yellow); }

private:
    void paintFrame(QPainter &p, double w, double h) const;
    void paintCurveLayer(QPainter &p, double w, double h) const;

    Curve curve_;
    std::vector<Sample> samples_;
    QColor accentColor_, fillColor_;
    PlotInsets insets_;
    CurvePainterOptions options_;
};

// One painter shown in a widget. The painting is kept until the painter or the size
// changes, so a background repainting below it every audio frame costs one image copy.
// Takes no mouse events: its owner handles them.
class CurvePlotLayer : public QWidget {
    Q_OBJECT
public:
    explicit CurvePlotLayer(QWidget *parent = nullptr);
    void setPainter(CurvePainter painter);
    const std::optional<CurvePainter> &painter() const { return painter_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<CurvePainter> painter_;
    QImage cache_;
};

// A small preview of a curve: its line and fill, sampled by the engine; nothing before
// the first samples arrive. Sampling again when given a curve that differs by value.
class MiniCurve : public QWidget {
    Q_OBJECT
public:
    MiniCurve(Curve curve, PlotInsets insets, QWidget *parent = nullptr);

    void setCurve(const Curve &curve);
    const Curve &curve() const { return curve_; }
    const std::vector<Sample> &samples() const { return samples_; }

signals:
    // After new samples were taken (tests, tools).
    void samplesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Curve curve_;
    PlotInsets insets_;
    std::vector<Sample> samples_;
    CurveSampler sampler_;
};

} // namespace gl

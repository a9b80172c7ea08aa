// What the curve editor and the filter editor share: the live background, the plot layer
// above it, the curve shown and its engine samples (the newest request's answer wins),
// and the pointer gestures over the plot (hover, click, drag) turned into plot
// positions (plot insets 46, 20, 20, 41; both axes 0..1, y upwards).
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_painter.h"
#include "widgets/curve_sources.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace gl {

class FilterBackground;
class SignalHistoryState;

class CurvePlotView : public QWidget {
    Q_OBJECT
public:
    // How far (in pixels) a pressed pointer moves before the press becomes a drag.
    static constexpr double kDragSlop = 2.0;
    // The hit radius of keys, samples and handles, in plot units; the test is strict.
    static constexpr double kHitRadius = 0.03;

    // `sampling` names the view's sampling in a failure's log line.
    CurvePlotView(SignalHistoryState &history, Binding binding, QString sampling, QWidget *parent = nullptr);

    FilterBackground *background() const { return background_; }
    CurvePlotLayer *plotLayer() const { return layer_; }
    bool isDragging() const { return dragging_; }
    const Curve &curve() const { return curve_; }
    const std::vector<Sample> &samples() const { return samples_; }

signals:
    // After new samples were taken (tests, tools).
    void samplesChanged();

protected:
    // Paints the plot again from the view's state; also after new samples.
    virtual void redraw() = 0;
    // Plot positions of the pointer; none of them clamped.
    virtual void hoverAt(QPointF plot) = 0;
    virtual void tapped() {}
    virtual void dragStarted() = 0;
    virtual void draggedTo(QPointF plot) = 0;
    virtual void dragEnded() = 0;

    void setBinding(const Binding &binding);
    // Shows the curve and asks the engine for its samples.
    void setCurve(Curve curve);
    // The curve and its samples in the editors' colours and insets.
    void paintCurve(CurvePainterOptions options);
    // The pointer's last plot position over the view, if it was ever there.
    std::optional<QPointF> lastPointer() const;
    QPointF toPlot(QPointF position) const;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    FilterBackground *background_;
    CurvePlotLayer *layer_;
    CurveSampler sampler_;
    Curve curve_;
    std::vector<Sample> samples_;
    std::optional<QPointF> lastPosition_;
    std::optional<QPointF> pressedAt_;
    bool dragging_ = false;
};

} // namespace gl

// The editor of a shaped curve (low pass, high pass, band pass): drag a control point
// for a frequency (x) and a width (y), or the horizontal bars for the curve's minimum and
// maximum. The engine makes the curve from the parameters and samples it (the newest
// request's answer wins); the live band history of the binding lies behind the plot.
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_plot_view.h"
#include "widgets/curve_sources.h"

#include <functional>
#include <optional>
#include <vector>

namespace gl {

// The configuration, in the order the filter panel gives it (the range bounds, always
// 0, 1, 0, 1, are not kept).
struct FilterEditorConfig {
    CurveParameters parameters;
    QString yAxisLabel;
    QString xAxisLabel;
    std::function<void(const CurveParameters &)> onChanged;
    std::optional<QStringList> xAxisTickLabels;
    PlotInsets insets = kPlotInsets; // every caller passes kPlotInsets; the editor lays out with them
    Binding binding = Binding_Beat{};
};

class FilterEditor : public CurvePlotView {
    Q_OBJECT
public:
    FilterEditor(FilterEditorConfig config, SignalHistoryState &history, QWidget *parent = nullptr);

    // New parameters that differ by value from the working ones replace them.
    void setConfig(FilterEditorConfig config);

    const CurveParameters &parameters() const { return parameters_; }
    std::optional<int> hoveredPoint() const { return hoveredPoint_; }
    std::optional<int> hoveredBar() const { return hoveredBar_; }
    std::optional<int> draggedPoint() const { return draggedPoint_; }
    std::optional<int> draggedBar() const { return draggedBar_; }

    // The handles of parameters: control points (plot x, plot y) and bar heights.
    std::vector<QPointF> controlPointOffsets(const CurveParameters &parameters) const;
    std::vector<double> controlBarHeights(const CurveParameters &parameters) const;
    // One drag step's new parameters; the case stays.
    static CurveParameters updatedControlPointParameters(const CurveParameters &parameters, int index, QPointF at);
    static CurveParameters updatedControlBarParameters(const CurveParameters &parameters, int index, double y);

protected:
    void hoverAt(QPointF plot) override;
    void dragStarted() override;
    void draggedTo(QPointF plot) override;
    void dragEnded() override;
    void redraw() override;

private:
    void updateParameters(const CurveParameters &parameters);
    void takeParameters(const CurveParameters &parameters);

    FilterEditorConfig config_;
    CurveParameters configured_; // the handles are drawn from these
    CurveParameters parameters_; // a drag changes these
    std::optional<int> hoveredPoint_, draggedPoint_, hoveredBar_, draggedBar_;
};

} // namespace gl

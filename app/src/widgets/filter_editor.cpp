/*
 * Lets the user shape a low-pass, high-pass or band-pass curve by dragging points and horizontal
 * bars on its plot. Two sets of parameters are kept: configured_ holds what the owner last set,
 * and parameters_ is the working copy that a drag changes. The curve follows the working copy,
 * while handles are drawn and hit-tested from configured_, so they move only once the owner passes
 * the new values back through setConfig. A drag takes the handle that hoverAt found last, so
 * hovering has to come before dragStarted.
 */
#include "widgets/filter_editor.h"

#include "theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace gl {

// The base class is built first and reads config.binding before config is moved from. The
// parameters are then read from config_, which therefore has to be declared ahead of configured_
// and parameters_.
FilterEditor::FilterEditor(FilterEditorConfig config, SignalHistoryState &history, QWidget *parent)
    : CurvePlotView(history, config.binding, QStringLiteral("filter editor sampling"), parent),
      config_(std::move(config)), configured_(CurveValues::sanitized(config_.parameters)), parameters_(configured_) {
    takeParameters(parameters_);
}

void FilterEditor::setConfig(FilterEditorConfig config) {
    config_ = std::move(config);
    setBinding(config_.binding);
    configured_ = CurveValues::sanitized(config_.parameters);
    // When the owner returns the values just dragged, the curve is already right and is not built
    // again; the redraw at the end still moves the handles and updates the labels.
    if (!(configured_ == parameters_)) takeParameters(configured_);
    // Handles are drawn from the configuration: an index past them names nothing.
    const auto points = int(controlPointOffsets(configured_).size());
    const auto bars = int(controlBarHeights(configured_).size());
    // Going from band-pass to low-pass leaves one point, so index 1 is dropped and index 0 stays.
    // A custom curve has no handles, which ends any hover or drag.
    for (auto *index : {&hoveredPoint_, &draggedPoint_})
        if (*index && **index >= points) index->reset();
    for (auto *index : {&hoveredBar_, &draggedBar_})
        if (*index && **index >= bars) index->reset();
    redraw();
}

// Does not call onChanged, so values that come from the owner are not reported back to it.
void FilterEditor::takeParameters(const CurveParameters &parameters) {
    parameters_ = parameters;
    setCurve(Curve::fromParameters(parameters_));
    redraw();
}

// A point's x is a frequency and its y a width. The order matters: updatedControlPointParameters
// takes index 0 as the A pair and index 1 as the B pair.
std::vector<QPointF> FilterEditor::controlPointOffsets(const CurveParameters &parameters) const {
    switch (parameters.curveType()) {
    case CurveType::lowPass:
    case CurveType::highPass:
        if (const auto *low = std::get_if<CurveParameters_LowPass>(&parameters)) return {{low->frequency, low->width}};
        if (const auto *high = std::get_if<CurveParameters_HighPass>(&parameters))
            return {{high->frequency, high->width}};
        return {};
    case CurveType::bandPass:
        if (const auto *p = std::get_if<CurveParameters_BandPass>(&parameters))
            return {{p->frequencyA, p->widthA}, {p->frequencyB, p->widthB}};
        return {};
    case CurveType::custom: break;
    }
    return {};
}

std::vector<double> FilterEditor::controlBarHeights(const CurveParameters &parameters) const {
    if (parameters.curveType() == CurveType::custom) return {};
    return std::visit(
        [](const auto &p) -> std::vector<double> {
            // The branch is chosen at compile time, so custom parameters need no min or max. Bar 0
            // is min and bar 1 is max, as in updatedControlBarParameters.
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, CurveParameters_Custom>) return {};
            else return {p.min, p.max};
        },
        static_cast<const CurveParameters::variant &>(parameters));
}

// The index counts only for a band-pass, where any value but 0 or 1 changes nothing. Custom
// parameters come back unchanged.
CurveParameters FilterEditor::updatedControlPointParameters(const CurveParameters &parameters, int index, QPointF at) {
    CurveParameters out = parameters;
    if (auto *low = std::get_if<CurveParameters_LowPass>(&out)) {
        low->frequency = at.x();
        low->width = at.y();
    } else if (auto *high = std::get_if<CurveParameters_HighPass>(&out)) {
        high->frequency = at.x();
        high->width = at.y();
    } else if (auto *band = std::get_if<CurveParameters_BandPass>(&out)) {
        if (index == 0) {
            band->frequencyA = at.x();
            band->widthA = at.y();
        } else if (index == 1) {
            band->frequencyB = at.x();
            band->widthB = at.y();
        }
    }
    return out;
}

CurveParameters FilterEditor::updatedControlBarParameters(const CurveParameters &parameters, int index, double y) {
    CurveParameters out = parameters;
    std::visit(
        [&](auto &p) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, CurveParameters_Custom>) {
                // The bars may meet but not cross: with max at 0.6, dragging min to 0.8 stops it
                // at 0.6.
                if (index == 0) p.min = std::min(y, p.max);
                else if (index == 1) p.max = std::max(y, p.min);
            }
        },
        static_cast<CurveParameters::variant &>(out));
    return out;
}

void FilterEditor::hoverAt(QPointF plot) {
    const auto point = hoveredPoint_;
    const auto bar = hoveredBar_;
    hoveredPoint_.reset();
    hoveredBar_.reset();
    const auto points = controlPointOffsets(configured_);
    for (size_t i = 0; i < points.size() && !hoveredPoint_; ++i)
        if (std::hypot(points[i].x() - plot.x(), points[i].y() - plot.y()) < kHitRadius) hoveredPoint_ = int(i);
    const auto bars = controlBarHeights(configured_);
    // Points win over bars, and the first match wins within each kind, so at most one handle is
    // hovered.
    for (size_t i = 0; i < bars.size() && !hoveredPoint_ && !hoveredBar_; ++i)
        if (std::abs(bars[i] - plot.y()) < kHitRadius) hoveredBar_ = int(i);
    // Most moves of the pointer change nothing that is drawn.
    if (hoveredPoint_ != point || hoveredBar_ != bar) redraw();
}

// With nothing hovered no drag index is set, and draggedTo then does nothing.
void FilterEditor::dragStarted() {
    if (hoveredPoint_) draggedPoint_ = hoveredPoint_;
    if (hoveredBar_) draggedBar_ = hoveredBar_;
}

void FilterEditor::draggedTo(QPointF plot) {
    // A pointer outside the plot keeps the handle on its border: (1.3, -0.2) becomes (1, 0).
    const QPointF at(std::clamp(plot.x(), 0.0, 1.0), std::clamp(plot.y(), 0.0, 1.0));
    // Each move builds on the working copy, so earlier steps of the drag are kept even if the
    // owner has not returned them yet.
    if (draggedPoint_) updateParameters(updatedControlPointParameters(parameters_, *draggedPoint_, at));
    if (draggedBar_) updateParameters(updatedControlBarParameters(parameters_, *draggedBar_, at.y()));
}

void FilterEditor::dragEnded() {
    draggedPoint_.reset();
    draggedBar_.reset();
}

void FilterEditor::updateParameters(const CurveParameters &parameters) {
    takeParameters(parameters);
    if (config_.onChanged) config_.onChanged(parameters);
}

void FilterEditor::redraw() {
    CurvePainterOptions options;
    options.xAxisLabel = config_.xAxisLabel;
    options.yAxisLabel = config_.yAxisLabel;
    options.xAxisTickLabels = config_.xAxisTickLabels;
    options.drawAnchors = false;
    const auto points = controlPointOffsets(configured_);
    // An empty optional equals no index, so no handle is highlighted when nothing is hovered.
    for (size_t i = 0; i < points.size(); ++i)
        options.controlPoints.push_back(ControlPoint{points[i], hoveredPoint_ == int(i)});
    const auto bars = controlBarHeights(configured_);
    for (size_t i = 0; i < bars.size(); ++i)
        options.controlBars.push_back(ControlBar{bars[i], hoveredBar_ == int(i), ControlBarOrientation::horizontal,
                                                 Qt::transparent, AppTheme::primary()});
    paintCurve(std::move(options));
}

} // namespace gl

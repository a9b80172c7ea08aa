// The custom curve's editor: hover a key or the line, click the line to add a key,
// drag keys, click a key to select it and delete it with Delete or Backspace. The
// engine samples the curve after every change (the newest request's answer wins); the
// live band history of the binding lies behind the plot.
//
// Every index the editor keeps (hovered, selected, dragged key) is checked against the
// keys after every edit and every new configuration, so none outlives its key.
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_plot_view.h"
#include "widgets/curve_sources.h"

#include <functional>
#include <optional>
#include <vector>

namespace gl {

// The configuration, in the order the filter panel gives it. Both axes always run from
// 0 to 1 (the range bounds of the callers are always 0, 1, 0, 1 and not kept).
struct CurveEditorConfig {
    QString yAxisLabel;
    QString xAxisLabel;
    Curve curve;
    std::function<void(const Curve &)> onChanged;
    std::optional<QStringList> xAxisTickLabels;
    bool lockFirstAndLastKeys = false;
    PlotInsets insets = kPlotInsets; // every caller passes kPlotInsets; the editor lays out with them
    Binding binding = Binding_Beat{};
};

class CurveEditor : public CurvePlotView {
    Q_OBJECT
public:
    CurveEditor(CurveEditorConfig config, SignalHistoryState &history, QWidget *parent = nullptr);

    // A new configuration; its curve replaces the working one only when it differs by
    // value from the configured curve before.
    void setConfig(CurveEditorConfig config);

    std::optional<int> hoveredKey() const { return hovered_; }
    std::optional<int> selectedKey() const { return selected_; }
    std::optional<int> draggedKey() const { return dragged_; }
    const std::optional<Sample> &newAnchor() const { return newAnchor_; }
    const CurveEditorConfig &config() const { return config_; }

    // A moved key kept inside 0..1 and between its neighbours; the end keys stay at 0 and 1.
    static Key clampKey(const std::vector<Key> &keys, size_t index, Key key);
    // The key a click on the line adds: a Bezier key through the sample, value in 0..1.
    static Key newKeyAt(const Sample &sample);

protected:
    void hoverAt(QPointF plot) override;
    void tapped() override;
    void dragStarted() override;
    void draggedTo(QPointF plot) override;
    void dragEnded() override;
    void keyPressEvent(QKeyEvent *event) override;
    void redraw() override;

private:
    void setHoveredAnchor(QPointF plot);
    void setNewAnchor(QPointF plot);
    void createNewAnchor();
    void deleteSelectedAnchor();
    void setAnchorPosition(QPointF plot);
    void updateCurve(std::vector<Key> keys);
    // Drops indices that no longer name a key, and hovers again where the pointer is.
    void recheckIndices();
    bool names(std::optional<int> index) const;

    CurveEditorConfig config_;
    std::optional<int> hovered_, selected_, dragged_;
    std::optional<Sample> newAnchor_;
};

} // namespace gl

// A layer's filters (its transforms): FilterPanel is the small button of one filter in
// the layer editor (the target's icon and a thumbnail of the curve) that opens the
// filter's own tool panel; FilterEditorPane is that panel's content, four drop-downs
// over the curve editor or the filter editor.
//
// The pane keeps a working copy of the transform and reports the whole new transform:
// drop-down choices at once, curve edits 500 ms after the last one. A report still
// pending is handed on when the panel closes and when a navigation request starts
// (AppNavigation::navigationRequested), so no edit is lost to either.
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_sources.h"
#include "widgets/delayed_report.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace gl {

class AppDropDown;
class AppIcon;
class CurveEditor;
class FilterEditor;
class MiniCurve;
class SignalHistoryState;
class ToolPanelBuilder;

class FilterEditorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReportDelayMs = 500;
    using OnChanged = std::function<void(const LayerTransform &)>;

    FilterEditorPane(LayerTransform transform, OnChanged onChanged, SignalHistoryState &history,
                     QWidget *parent = nullptr);

    // The holder hands the transform back; one that differs from the working copy replaces it.
    void setTransform(const LayerTransform &transform);
    const LayerTransform &transform() const { return working_; }

    bool hasPendingReport() const { return report_.isPending(); }
    int reportRemainingMs() const { return report_.remainingMs(); }
    // Reports the working copy now when a report is pending.
    void flush();

    AppDropDown *targetDropDown() const { return target_; }
    AppDropDown *bindingDropDown() const { return binding_; }
    AppDropDown *averagingDropDown() const { return averaging_; } // shown for EQ bindings only
    AppDropDown *curveTypeDropDown() const { return curveType_; }
    CurveEditor *curveEditor() const { return curveEditor_; }   // for a custom curve
    FilterEditor *filterEditor() const { return filterEditor_; } // for the three shapes

    // The x-axis tick labels for a binding: "Half", the binding's name, "Half" for beat
    // and downbeat; none otherwise.
    static std::optional<QStringList> tickLabelsFor(const Binding &binding);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void chooseTarget(Target target);
    void chooseBinding(int entry);
    void chooseAveraging(EqBindingOption option);
    void chooseCurveType(CurveType type);
    void curveEdited(const Curve &curve);
    void parametersEdited(const CurveParameters &parameters);
    void reportNow();
    void refresh();
    void showEditor();
    LayerTransform sanitized(const LayerTransform &transform) const;

    OnChanged onChanged_;
    SignalHistoryState &history_;
    LayerTransform working_;
    DelayedReport report_;
    AppDropDown *target_;
    AppDropDown *binding_;
    AppDropDown *averaging_;
    AppDropDown *curveType_;
    QPointer<CurveEditor> curveEditor_;
    QPointer<FilterEditor> filterEditor_;
};

class FilterPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPanelWidth = 500;
    static constexpr double kPanelHeight = 300;

    // `toolPanelBounds` is the area that holds the panel (the tool-panel key); the panel
    // needs a signal history above this button once it opens.
    FilterPanel(LayerTransform transform, int index, QWidget *toolPanelBounds,
                FilterEditorPane::OnChanged onChanged, QWidget *parent = nullptr);

    // A new configuration from the holder: the button and an open pane follow it.
    void setTransform(const LayerTransform &transform);
    const LayerTransform &transform() const { return transform_; }
    // A new position in the layer (a filter before it was removed): the title of the next panel.
    void setIndex(int index);
    int index() const { return index_; }

    // Reports a pending curve edit of the open pane now (before the holder removes the button).
    void flush();

    ToolPanelBuilder *builder() const { return builder_; }
    QWidget *anchor() const;
    FilterEditorPane *pane() const { return pane_; } // only while the panel is open
    MiniCurve *miniCurve() const { return miniCurve_; }
    AppIcon *targetIcon() const { return icon_; }

    static char16_t iconFor(Target target);
    static QString titleFor(int index);

private:
    LayerTransform transform_;
    int index_;
    FilterEditorPane::OnChanged onChanged_;
    ToolPanelBuilder *builder_ = nullptr;
    AppIcon *icon_ = nullptr;
    MiniCurve *miniCurve_ = nullptr;
    QPointer<FilterEditorPane> pane_;
};

} // namespace gl

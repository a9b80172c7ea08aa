/*
 * Turns pointer and key input on the plot into edits of a curve's key list. hoverAt() finds the
 * key under the pointer or a spot for a new one, and clicks and drags act on that result, so it
 * has to run before them. Edits change a copy of the keys and pass it to updateCurve(), which
 * stores, redraws and reports it. The hovered, selected and dragged keys are kept as indices, so
 * they need a recheck when the list is replaced or shrinks.
 */
#include "widgets/curve_editor.h"

#include "data/transform.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace gl {

namespace {

double distance(QPointF a, double x, double y) { return std::hypot(a.x() - x, a.y() - y); }

} // namespace

CurveEditor::CurveEditor(CurveEditorConfig config, SignalHistoryState &history, QWidget *parent)
    : CurvePlotView(history, config.binding, QStringLiteral("curve editor sampling"), parent),
      config_(std::move(config)) {
    setFocusPolicy(Qt::NoFocus); // focus comes with the first click on the plot
    setCurve(CurveValues::sanitized(config_.curve));
    redraw();
}

void CurveEditor::setConfig(CurveEditorConfig config) {
    // Compared before config_ is overwritten, and with the last configured curve, not the edited
    // one, so a new configuration that only changes labels keeps the user's edits.
    const bool newCurve = !(config.curve == config_.curve);
    config_ = std::move(config);
    setBinding(config_.binding);
    if (newCurve) {
        const Curve taken = CurveValues::sanitized(config_.curve);
        if (!(taken == curve())) setCurve(taken);
        recheckIndices();
    }
    redraw();
}

Key CurveEditor::clampKey(const std::vector<Key> &keys, size_t index, Key key) {
    const size_t n = keys.size();
    key.t = std::clamp(key.t, 0.0, 1.0);
    key.value = std::clamp(key.value, 0.0, 1.0);
    if (index > 0) key.t = std::clamp(key.t, std::min(keys[index - 1].t, 1.0), 1.0);
    if (index + 1 < n) key.t = std::clamp(key.t, 0.0, std::max(keys[index + 1].t, 0.0));
    if (index == 0) key.t = 0;
    if (index + 1 == n) key.t = 1;
    return key;
}

Key CurveEditor::newKeyAt(const Sample &sample) {
    return SampleConversion::toKey(Sample{CurveValues::clamp01(sample.t), CurveValues::clamp01(sample.value)});
}

bool CurveEditor::names(std::optional<int> index) const {
    return index && *index >= 0 && size_t(*index) < curve().field0().size();
}

void CurveEditor::hoverAt(QPointF plot) {
    const auto hovered = hovered_;
    const auto anchor = newAnchor_;
    setHoveredAnchor(plot);
    // A key under the pointer rules out a new anchor, so at most one of the two is set.
    if (hovered_) newAnchor_.reset();
    else setNewAnchor(plot);
    // Most moves of the pointer change nothing that is drawn.
    if (hovered_ != hovered || newAnchor_ != anchor) redraw();
}

void CurveEditor::setHoveredAnchor(QPointF plot) {
    hovered_.reset();
    const auto &keys = curve().field0();
    for (size_t i = 0; i < keys.size(); ++i)
        if (distance(plot, keys[i].t, keys[i].value) < kHitRadius) {
            hovered_ = int(i);
            return;
        }
}

void CurveEditor::setNewAnchor(QPointF plot) {
    newAnchor_.reset();
    // Starting at the hit radius means samples farther away never qualify.
    double best = kHitRadius;
    for (const Sample &s : samples()) {
        const double d = distance(plot, s.t, s.value);
        if (d < best) { // strict: the earlier of two equally near samples stays
            best = d;
            newAnchor_ = s;
        }
    }
}

void CurveEditor::tapped() {
    // The focus policy stops Qt from focusing the plot on a click, and keyPressEvent() deletes
    // only with focus.
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    if (newAnchor_) createNewAnchor();
    else if (!names(hovered_)) selected_.reset();
    else selected_ = hovered_;
    redraw();
}

void CurveEditor::createNewAnchor() {
    const Key key = newKeyAt(*newAnchor_);
    std::vector<Key> keys = curve().field0().toVector();
    const auto at = std::find_if(keys.begin(), keys.end(), [&](const Key &k) { return k.t > key.t; });
    // Taken before the insert, which invalidates the iterator. A key of equal time goes after the
    // existing one: 0.5 into 0, 0.5, 1 gets index 2.
    const int index = int(at - keys.begin());
    keys.insert(at, key);
    selected_ = index;
    // Hovered is none while an anchor shows; the anchor stays until the pointer moves.
    updateCurve(std::move(keys));
}

void CurveEditor::dragStarted() {
    // The index is fixed for the whole drag, so the key stays held when the pointer runs ahead of
    // it.
    if (names(hovered_)) dragged_ = hovered_;
}

void CurveEditor::draggedTo(QPointF plot) {
    if (names(dragged_)) setAnchorPosition(plot);
}

void CurveEditor::dragEnded() { dragged_.reset(); }

void CurveEditor::setAnchorPosition(QPointF plot) {
    std::vector<Key> keys = curve().field0().toVector();
    const size_t i = size_t(*dragged_);
    Interpolation how = keys[i].interpolation;
    // A Bezier key's own number follows the pointer's height, clamped just like the key's value.
    if (std::holds_alternative<Interpolation_Bezier>(how)) how = Interpolation_Bezier{std::clamp(plot.y(), 0.0, 1.0)};
    const Key clamped = clampKey(keys, i, Key{plot.x(), plot.y(), how});
    // Locked ends move together: dragging the first key to 0.7 also sets the last to 0.7, with the
    // same interpolation.
    if (config_.lockFirstAndLastKeys && (i == 0 || i + 1 == keys.size())) {
        keys.front() = Key{0, clamped.value, clamped.interpolation};
        keys.back() = Key{1, clamped.value, clamped.interpolation};
    } else {
        keys[i] = clamped;
    }
    updateCurve(std::move(keys));
}

void CurveEditor::keyPressEvent(QKeyEvent *event) {
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (!deleteKey || !hasFocus()) return CurvePlotView::keyPressEvent(event);
    event->accept();
    // Repeats of a held key are accepted but ignored, so one press deletes at most one key.
    if (!event->isAutoRepeat()) deleteSelectedAnchor();
}

void CurveEditor::deleteSelectedAnchor() {
    const size_t n = curve().field0().size();
    // The first and last keys cannot be deleted, so the curve keeps its ends.
    if (!names(selected_) || *selected_ == 0 || size_t(*selected_) + 1 == n) return;
    std::vector<Key> keys = curve().field0().toVector();
    keys.erase(keys.begin() + *selected_);
    selected_.reset();
    dragged_.reset();
    updateCurve(std::move(keys));
    // After the erase the old hover index may name the next key, so it is looked up again and
    // redrawn.
    recheckIndices();
    redraw();
}

void CurveEditor::recheckIndices() {
    if (!names(selected_)) selected_.reset();
    if (!names(dragged_)) dragged_.reset();
    // An index still in range can name another key after an edit, so hover is found afresh from
    // the pointer, except during a drag.
    if (const auto pointer = lastPointer(); pointer && !isDragging()) {
        setHoveredAnchor(*pointer);
        if (hovered_) newAnchor_.reset();
    } else if (!names(hovered_)) {
        hovered_.reset();
    }
}

void CurveEditor::updateCurve(std::vector<Key> keys) {
    setCurve(Curve(ReadOnlyList<Key>(std::move(keys))));
    redraw();
    // The receiver gets a deep copy, so changing it does not affect the curve held here.
    if (config_.onChanged) config_.onChanged(CurveExtras::deepCopy(curve()));
}

void CurveEditor::redraw() {
    CurvePainterOptions options;
    options.xAxisLabel = config_.xAxisLabel;
    options.yAxisLabel = config_.yAxisLabel;
    options.xAxisTickLabels = config_.xAxisTickLabels;
    // The hovered key takes precedence over the selected one, as only one can be highlighted.
    options.selectedAnchor = names(hovered_) ? hovered_ : (names(selected_) ? selected_ : std::nullopt);
    options.newAnchor = newAnchor_;
    paintCurve(std::move(options));
}

} // namespace gl

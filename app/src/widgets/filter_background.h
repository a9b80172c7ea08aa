// The live background under the curve and filter editors' plots: black, and for a
// binding to one of the four EQ bands that band's recent level history, drawn by the
// signal history's EQ-graph shader over the plot area and repainted every audio frame.
// Before the first audio frame it draws nothing at all.
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_painter.h"

#include <QPointer>
#include <QWidget>

namespace gl {

class SignalHistoryState;

class FilterBackground : public QWidget {
    Q_OBJECT
public:
    // `history` must outlive nothing: the background follows it while both exist.
    FilterBackground(SignalHistoryState &history, Binding binding, QWidget *parent = nullptr);

    void setBinding(const Binding &binding);
    const Binding &binding() const { return binding_; }

    // The painting for a box of `size`; also what the benchmark measures.
    static void paint(QPainter &painter, QSizeF size, SignalHistoryState *history, const Binding &binding);
    // Whether a binding shows a band history (the four EQ bands).
    static bool showsBand(const Binding &binding);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void frameArrived();

    QPointer<SignalHistoryState> history_;
    Binding binding_;
};

} // namespace gl

// The live signal graph of the status box: the signal history's graph shader over
// the widget's area, square at the top and rounded at the bottom corners.
// Empty until the history has its first frame; repaints on every frame without
// relayout.
#pragma once

#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace gl {

class SignalHistoryState;

struct CornerRadii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomLeft = 0;
    qreal bottomRight = 0;
};

// Paints the graph shader for a size; top corners are always square.
class SignalGraphPainter {
public:
    SignalGraphPainter(SignalHistoryState *history, qreal bottomLeft, qreal bottomRight)
        : history_(history), bottomLeft_(bottomLeft), bottomRight_(bottomRight) {}
    // False when nothing was drawn (history not ready, or no OpenGL).
    bool paint(QPainter &painter, QSizeF size) const;

private:
    SignalHistoryState *history_;
    qreal bottomLeft_;
    qreal bottomRight_;
};

class SignalGraph : public QWidget {
    Q_OBJECT
public:
    // Uses the nearest signal history above parent; throws std::logic_error when there is none.
    explicit SignalGraph(QWidget *parent, CornerRadii radii = {});
    SignalGraph(SignalHistoryState &history, QWidget *parent, CornerRadii radii = {});

    const CornerRadii &radii() const { return radii_; }
    SignalHistoryState *history() const { return history_; }
    // Whether the graph is drawn (from the history's first frame on).
    bool showsGraph() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void attach();
    QPointer<SignalHistoryState> history_;
    CornerRadii radii_;
};

} // namespace gl

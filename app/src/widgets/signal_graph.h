// The live signal graph of the status box: the signal history's graph over the
// widget's area, square at the top and rounded at the bottom corners.
// Empty until the history has its first frame; repaints on every frame without
// relayout.
#pragma once

#include "data/signal_data.h"
#include "graphics/x11_presenter.h"

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <vector>

namespace gl {

struct CornerRadii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomLeft = 0;
    qreal bottomRight = 0;
};

// The graph drawn on the CPU, the same picture as the graph shader (within rounding),
// without a GPU round trip per frame. The history scrolls by one pixel a frame, and a
// column's picture depends only on the frames around it, so each frame only the newest
// columns and the faded edges are drawn again; the rest moves over by a pixel.
class SignalGraphRaster {
public:
    // The graph of the history as it is now, at a logical size and pixel ratio, with its
    // bottom corners rounded. A null image before the history's first frame.
    const QImage &render(const LiveSignal::View &history, QSize size, qreal ratio, qreal bottomLeft, qreal bottomRight);
    const QImage &render(const SignalHistoryState &history, QSize size, qreal ratio, qreal bottomLeft,
                         qreal bottomRight) {
        return render(history.graphView(), size, ratio, bottomLeft, bottomRight);
    }

    // Columns drawn by the last render (all of them, or the few that changed).
    int columnsDrawn() const { return columnsDrawn_; }

    // The graph's shape in pixels: square at the top, the bottom corners rounded by these
    // radii, as antialiased coverage (alpha 8).
    static QImage shapeCoverage(QSize pixels, qreal bottomLeft, qreal bottomRight);

private:
    // A column's picture before the fade towards the edges, into unfaded_.
    void drawColumn(int x, const uint8_t *signal, const uint8_t *tempo);
    // A column of unfaded_ faded by its place and written into unclipped_.
    void composeColumn(int x);
    float columnFade(int x) const;
    void applyCorners();

    int storedColumn(int x) const { return (x + firstColumn_) % unclipped_.width(); }

    std::vector<float> unfaded_; // premultiplied RGBA per physical pixel, row by row, columns
                                 // from firstColumn_ on (wrapping round)
    int firstColumn_ = 0;
    std::vector<float> fades_; // columnFade per physical column
    QImage unclipped_;      // premultiplied ARGB, physical pixels
    QImage image_;          // unclipped_ with the corners rounded
    QImage coverage_;       // the rounded shape's coverage (alpha 8)
    QSize size_;
    qreal ratio_ = 0;
    qreal bottomLeft_ = -1, bottomRight_ = -1;
    uint64_t frames_ = 0;   // the history's framesAdded at the last render
    bool drawn_ = false;
    int columnsDrawn_ = 0;
};

class SignalGraph : public QWidget {
    Q_OBJECT
public:
    // Uses the nearest signal history above parent; throws std::logic_error when there is none.
    explicit SignalGraph(QWidget *parent, CornerRadii radii = {});
    SignalGraph(SignalHistoryState &history, QWidget *parent, CornerRadii radii = {});
    ~SignalGraph() override;

    const CornerRadii &radii() const { return radii_; }
    SignalHistoryState *history() const { return history_; }
    // Whether the graph is drawn (from the history's first frame on).
    bool showsGraph() const;
    // Whether a frame repaints the graph alone, over its copy of what lies beneath.
    bool paintsOverBackdrop() const { return backdropValid_; }
    // Frames put straight into the window (past the widget's repaint) so far.
    uint64_t framesPresented() const { return framesPresented_.load(); }
    // Whether each frame is drawn into the window as the history's live part takes it (on
    // the engine's posting thread when the stream is observed), without the UI thread.
    bool drawsAsTaken() const { return armed_; }

    // How often the copy of what lies beneath is taken again even when nothing seemed to
    // change (a widget animating only under the graph sends nothing the graph sees).
    static constexpr int kBackdropRefreshMs = 1000;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void onFrame();
    // Over a standing copy of what lies beneath, with nothing of the window over it, a
    // frame is the copy and the graph composed here and put straight into the X window:
    // the window shows what a repaint would paint, at a fraction of a repaint's cost.
    // Once that holds, the live history draws each frame as it takes it (armed).
    bool canPresent() const;
    bool presentFrame();
    void arm();
    void disarm();
    // What the window shows of the graph is no longer known to be the last frame drawn.
    void forgetPresented();
    // Under the live history's lock, on whichever thread took the frame.
    bool drawTaken(const LiveSignal::View &view, const X11Presenter::Target &target, QSize size);
    bool uncovered() const;
    // A live graph lies over a half-transparent box: every frame Qt would paint all that
    // lies beneath it again. Instead the graph keeps a copy of it and paints opaquely, and
    // drops the copy (painting translucently, as before, until the next copy) whenever
    // something in the window might have changed beneath.
    void captureBackdrop();
    void dropBackdrop();
    bool liesBeneath(const QWidget *widget) const;

    QPointer<SignalHistoryState> history_;
    std::shared_ptr<LiveSignal> live_; // outlives the history while this graph may draw
    CornerRadii radii_;
    // Guarded by the live history's lock: the drawer uses them on the posting thread.
    SignalGraphRaster raster_;
    QImage backdrop_;
    uint64_t lastDrawn_ = 0; // the live history's framesAdded at the last frame drawn as taken
    bool backdropValid_ = false;
    bool captureQueued_ = false;
    bool capturing_ = false;
    QTimer backdropRefresh_;
    X11Presenter presenter_;
    QImage frame_; // the copy beneath with the graph over it, as presented
    quintptr presentedTo_ = 0; // the window frame_ was last put into whole or in part
    std::vector<QRgb> row_;
    bool armed_ = false;
    std::atomic<uint64_t> framesPresented_{0};
};

} // namespace gl

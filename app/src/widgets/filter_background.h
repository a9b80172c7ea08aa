// The live background under the curve and filter editors' plots: black, and for a
// binding to one of the four EQ bands that band's recent level history over the plot
// area, repainted every audio frame. Before the first audio frame it draws nothing at all.
#pragma once

#include "engine/api/transform.h"
#include "widgets/curve_painter.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace gl {

class SignalHistoryState;

// The band graph drawn on the CPU over black, the same picture as the EQ-graph shader
// (within rounding) without a GPU round trip. The history scrolls by one pixel a frame
// and a column's picture depends only on the frames around it, so each frame moves the
// kept picture over and draws only the newest columns again.
class BandGraphRaster {
public:
    // Columns drawn again at the newest end besides one per frame that arrived: the
    // smoothing reaches two frames either side and clamps at the newest one.
    static constexpr int kFreshColumns = 6;

    // The band of the binding's option as the history is now, at a logical size and pixel
    // ratio, opaque. A null image before the history's first frame or for a binding without
    // a band.
    const QImage &render(const SignalHistoryState &history, const Binding &binding, QSize size, qreal ratio);

    // Device columns drawn by the last render (all of them, or the few that changed).
    int columnsDrawn() const { return columnsDrawn_; }
    // Drops the picture, e.g. while nobody sees it.
    void clear() { image_ = QImage(); }

private:
    // How many device columns at the newest end a frame count leaves to draw after
    // moving the picture over; the whole width when it cannot be moved.
    int scroll(uint64_t frames);
    void drawColumns(int from, const uint8_t *history, int channel);

    QImage image_; // RGB32, device pixels
    QSize size_;
    qreal ratio_ = 0;
    Binding binding_;
    uint64_t frames_ = 0; // the history's framesAdded at the last render
    int columnsDrawn_ = 0;
};

class FilterBackground : public QWidget {
    Q_OBJECT
public:
    // `history` must outlive nothing: the background follows it while both exist.
    FilterBackground(SignalHistoryState &history, Binding binding, QWidget *parent = nullptr);

    void setBinding(const Binding &binding);
    const Binding &binding() const { return binding_; }

    // The whole painting for a box of `size`, the band drawn from scratch: what the
    // widget's kept band must always show.
    static void paint(QPainter &painter, QSizeF size, SignalHistoryState *history, const Binding &binding);
    // Whether a binding shows a band history (the four EQ bands).
    static bool showsBand(const Binding &binding);

    const BandGraphRaster &raster() const { return raster_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void frameArrived();
    static void paintWith(QPainter &painter, QSizeF size, SignalHistoryState *history, const Binding &binding,
                          BandGraphRaster &raster);

    QPointer<SignalHistoryState> history_;
    Binding binding_;
    BandGraphRaster raster_;
};

} // namespace gl

// Puts a finished picture straight into the X window a widget is drawn in, past Qt's
// backing store. A small widget repainted every frame through the backing store costs a
// round trip to the X server per frame (the shared-memory image must not be written while
// the server reads it) and the whole repaint machinery; one plain PutImage costs neither.
// Only on X11, only for the window formats Qt itself draws (24 or 32 bits, 8 bits a
// channel, little-endian); elsewhere `present` answers false and the caller repaints.
#pragma once

#include <QImage>
#include <QPoint>
#include <QtGlobal>

#include <cstdint>
#include <optional>

class QWidget;

namespace gl {

class X11Presenter {
public:
    X11Presenter();
    ~X11Presenter();
    X11Presenter(const X11Presenter &) = delete;
    X11Presenter &operator=(const X11Presenter &) = delete;

    // Whether the application draws on an X server at all.
    static bool onX11();

    // Puts `picture` (premultiplied ARGB, one pixel a device pixel) with its top-left at
    // the widget's top-left, into the native window the widget is drawn in. False when it
    // cannot: not on X11, no native window yet, a window format it does not know, a
    // picture too large for one request. Nothing is clipped here but by the server (the
    // caller makes sure nothing of the window covers the widget).
    bool present(const QWidget *widget, const QImage &picture);

    // Where a widget's pixels go: its native window and its place there.
    struct Target {
        quintptr window = 0;
        QPoint at;
    };
    // On the UI thread: the widget's target, made ready to be drawn into; none when it cannot.
    std::optional<Target> targetOf(const QWidget *widget);
    // On any thread, for the target last given (xcb locks the connection itself); the caller
    // keeps the two from running at the same time. Only the rows from firstRow on, count of
    // them (all when negative), go; the rest of the window's pixels stay as they are.
    bool present(const Target &target, const QImage &picture, int firstRow = 0, int rows = -1);

private:
    bool prepare(quintptr window);

    void *connection_ = nullptr; // xcb_connection_t of Qt's X11 platform
    quintptr window_ = 0;        // the window the graphics context belongs to
    uint32_t gc_ = 0;
    uint8_t depth_ = 0;          // 0: the window cannot be drawn into directly
    uint32_t maxRequestBytes_ = 0;
};

} // namespace gl

/*
 * Sends a QImage's pixels to the X server with xcb_put_image, over the connection Qt already
 * holds. The constructor borrows that connection, targetOf finds the widget's native window and
 * has prepare check its format and make a graphics context for it, and present then sends rows to
 * that target. The state covers one window at a time, so a Target is refused once another window
 * has been prepared. Built without xcb, the class keeps its interface and answers false or
 * nothing.
 */
#include "graphics/x11_presenter.h"

#include <QGuiApplication>
#include <QWidget>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#define GL_HAVE_XCB 1
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace gl {

#ifdef GL_HAVE_XCB

namespace {

// Null when there is no application object or its platform is not X11. The connection stays Qt's,
// so nothing here closes it.
xcb_connection_t *qtConnection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The visual's pixels as Qt's ARGB32: 32 bits a pixel, red, green and blue in the usual
// places, least significant byte first.
bool drawableLikeQImage(xcb_connection_t *c, xcb_visualid_t visual, uint8_t depth) {
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwoBits = false;
    // Depth and storage size are separate: a server may keep depth 24 in 32 bits or pack it into
    // 24, and packed pixels would not line up with a QImage's four bytes each.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) thirtyTwoBits = f.data->bits_per_pixel == 32;
    if (!thirtyTwoBits) return false;
    // A window names its visual only by id, so the colour masks have to be looked up through the
    // screens and their depths. An id that is not found counts as unusable.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                           v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    return false;
}

} // namespace

// On either early return connection_ stays null, which targetOf and present test before anything
// else; prepare relies on them for that.
X11Presenter::X11Presenter() {
    if (!onX11()) return;
    auto *c = qtConnection();
    if (!c || xcb_connection_has_error(c)) return;
    connection_ = c;
    // The server states the limit in units of four bytes: 65535 units, for example, are 262140
    // bytes.
    maxRequestBytes_ = xcb_get_maximum_request_length(c) * 4;
}

X11Presenter::~X11Presenter() {
    if (connection_ && gc_) xcb_free_gc(static_cast<xcb_connection_t *>(connection_), gc_);
}

bool X11Presenter::onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool X11Presenter::prepare(quintptr window) {
    auto *c = static_cast<xcb_connection_t *>(connection_);
    // A refusal is remembered too: depth_ stays 0 for an unusable window, so asking again costs no
    // round trip.
    if (window == window_) return depth_ != 0;
    if (gc_) xcb_free_gc(c, gc_);
    gc_ = 0;
    depth_ = 0;
    window_ = window;
    // Once per window: its depth and visual decide whether our pixels are its pixels.
    const auto geometryCookie = xcb_get_geometry(c, xcb_drawable_t(window));
    const auto attributesCookie = xcb_get_window_attributes(c, xcb_window_t(window));
    // Both requests went out before this first wait, so the two replies cost about one round trip.
    // A null reply, as for a window already gone, makes the window unusable.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    const bool usable = geometry && attributes && (geometry->depth == 24 || geometry->depth == 32) &&
                        drawableLikeQImage(c, attributes->visual, geometry->depth);
    const uint8_t depth = geometry ? geometry->depth : 0;
    // xcb hands its replies over as malloc memory; the depth was copied out just before, and
    // freeing null does nothing.
    std::free(geometry);
    std::free(attributes);
    if (!usable) return false;
    gc_ = xcb_generate_id(c);
    // Clipped by the window's native children, as Qt's own drawing is.
    xcb_create_gc(c, gc_, xcb_drawable_t(window), 0, nullptr);
    // Set last, because a depth other than 0 tells present that gc_ is ready for this window.
    depth_ = depth;
    return true;
}

std::optional<X11Presenter::Target> X11Presenter::targetOf(const QWidget *widget) {
    if (!connection_ || !widget) return std::nullopt;
    const QWidget *native = widget->isWindow() ? widget : widget->nativeParentWidget();
    // internalWinId gives 0 when there is no native window yet, where winId would create one.
    const quintptr window = native ? quintptr(native->internalWinId()) : 0;
    if (!window || !prepare(window)) return std::nullopt;
    return Target{window, widget == native ? QPoint(0, 0) : widget->mapTo(native, QPoint(0, 0))};
}

bool X11Presenter::present(const QWidget *widget, const QImage &picture) {
    const auto target = targetOf(widget);
    return target && present(*target, picture);
}

bool X11Presenter::present(const Target &target, const QImage &picture, int firstRow, int rows) {
    if (!connection_ || target.window != window_ || !depth_ || picture.isNull() ||
        picture.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // With a height of 100 and firstRow 30, -1 becomes 70 rows; firstRow 120 becomes -20 and is
    // refused by the next check.
    if (rows < 0) rows = picture.height() - firstRow;
    if (firstRow < 0 || rows < 0 || firstRow + rows > picture.height()) return false;
    if (rows == 0) return true;
    // One request; the header is 24 bytes.
    const auto bytes = uint32_t(picture.bytesPerLine()) * uint32_t(rows);
    // The rows are sent as one block, so there must be no padding between them. A 200 by 100
    // picture needs 80000 bytes, 80024 with the header.
    if (picture.bytesPerLine() != picture.width() * 4 || bytes + 24 > maxRequestBytes_) return false;
    auto *c = static_cast<xcb_connection_t *>(connection_);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(target.window), gc_, uint16_t(picture.width()),
                  uint16_t(rows), int16_t(target.at.x()), int16_t(target.at.y() + firstRow), 0, depth_, bytes,
                  picture.constScanLine(firstRow));
    // The request may otherwise wait in xcb's output buffer. True means it was handed over, not
    // that the server accepted it, since no reply is read.
    xcb_flush(c);
    return true;
}

#else

X11Presenter::X11Presenter() = default;
X11Presenter::~X11Presenter() = default;
bool X11Presenter::onX11() { return false; }
bool X11Presenter::prepare(quintptr) { return false; }
bool X11Presenter::present(const QWidget *, const QImage &) { return false; }
std::optional<X11Presenter::Target> X11Presenter::targetOf(const QWidget *) { return std::nullopt; }
bool X11Presenter::present(const Target &, const QImage &, int, int) { return false; }

#endif

} // namespace gl

/*
 * Draws a single glyph of the icon font, as a widget or into a pixmap or icon. Both ways end in
 * the static paint: paintEvent hands it the widget's fields, pixmap a transparent canvas. The
 * constructor and pixmap load the fonts before anything is drawn.
 */
#include "theme/app_icon.h"

#include "theme/app_theme.h"

#include <QPainter>

#include <cmath>

namespace gl {

AppIcon::AppIcon(char16_t icon, std::optional<double> size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), glyph_(icon), size_(size.value_or(AppTheme::iconSize)), color_(color.value_or(Qt::white)) {
    AppMaterial::loadFonts();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize AppIcon::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

QFont AppIcon::font(double size) {
    QFont f(AppTheme::iconFontFamily());
    // A pixel size must be above 0: 0.3 rounds to 0 and becomes 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    // Without merging, a code point the icon font lacks is not borrowed from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void AppIcon::paint(QPainter &painter, const QRectF &rect, char16_t icon, double size, QColor color) {
    painter.save();
    painter.setFont(font(size));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, QString(QChar(icon)));
    painter.restore();
}

QPixmap AppIcon::pixmap(char16_t icon, double size, QColor color, qreal dpr) {
    AppMaterial::loadFonts();
    const int s = static_cast<int>(std::ceil(size));
    // Size 14.5 at ratio 2 gives s = 15 and 30 × 30 device pixels, still painted in 15 × 15
    // coordinates.
    QPixmap pm(QSize(s, s) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p, QRectF(0, 0, s, s), icon, size, color);
    return pm;
}

QIcon AppIcon::qicon(char16_t icon, double size, QColor color) {
    QIcon i;
    i.addPixmap(pixmap(icon, size, color, 1.0));
    i.addPixmap(pixmap(icon, size, color, 2.0));
    return i;
}

void AppIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p, QRectF(rect()), glyph_, size_, color_);
}

} // namespace gl

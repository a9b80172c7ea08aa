// Screen colours to and from hex texts.
#pragma once

#include "data/conversion_error.h"

#include <QColor>

namespace gl {

// Channel × 255, rounded half away from zero and limited to 0..255.
int colorChannel8(double unit);

struct ColorConversion {
    // Six upper-case hex digits RRGGBB.
    static QString toHex(const QColor &color);
    // The opaque colour of a hex text (1 to 8 digits; bits 16–23 red, 8–15 green, 0–7 blue).
    // HexFormatError for anything else.
    static QColor fromHex(const QString &hex);
};

} // namespace gl

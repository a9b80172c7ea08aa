/*
 * Converts between screen colours and hex texts by packing the channels into one 32-bit number,
 * eight bits each, and unpacking them again.
 */
#include "data/color_util.h"

#include <algorithm>
#include <cmath>

namespace gl {

int colorChannel8(double unit) { return std::clamp(static_cast<int>(std::round(unit * 255.0)), 0, 255); }

QString ColorConversion::toHex(const QColor &color) {
    // Alpha fills the top byte and is cut off again by mid(2) below: opaque red packs as FFFF0000
    // and comes out as FF0000.
    const quint32 v = (quint32(colorChannel8(color.alphaF())) << 24) | (quint32(colorChannel8(color.redF())) << 16) |
                      (quint32(colorChannel8(color.greenF())) << 8) | quint32(colorChannel8(color.blueF()));
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).mid(2).toUpper();
}

QColor ColorConversion::fromHex(const QString &hex) {
    const bool digitsOnly = !hex.isEmpty() && hex.size() <= 8 && std::all_of(hex.begin(), hex.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    if (!digitsOnly) throw HexFormatError(QStringLiteral("Invalid hexadecimal colour: \"%1\"").arg(hex));
    // At most eight hex digits fit 32 bits, so this cannot fail after the check above. Short texts
    // count from the right: "FF" is 255, pure blue.
    const quint32 v = hex.toUInt(nullptr, 16);
    return QColor::fromRgbF(((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, 1.0f);
}

} // namespace gl

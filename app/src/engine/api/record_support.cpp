/*
 * Builds the text form of records: numbers in their shortest exact form, and named field lists.
 * formatDouble takes the digits and the exponent from std::to_chars and places the decimal point
 * itself.
 */
#include "engine/api/record_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace gl {

QString formatDouble(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // -0.0 compares equal to 0, so only the sign bit tells them apart.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    char buf[64];
    // Without a precision argument, to_chars gives the fewest digits that read back to the same
    // value.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(sci.c_str() + e + 1);

    std::string out;
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        if (exponent >= 0) {
            // 1500 has digits "15" and exponent 3, so it is padded to "1500" and gets ".0"; 1200.5
            // has "12005" and splits into "1200" and "5".
            std::string intPart = digits.substr(0, std::min<size_t>(digits.size(), exponent + 1));
            intPart.append(static_cast<size_t>(exponent + 1) - intPart.size(), '0');
            std::string frac = digits.size() > static_cast<size_t>(exponent + 1) ? digits.substr(exponent + 1) : "";
            out = intPart + "." + (frac.empty() ? "0" : frac);
        } else {
            // 0.00025 has digits "25" and exponent -4, so three zeros go before them.
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        // The exponent is rebuilt from the integer, which drops padding: "1.5e-07" becomes
        // "1.5e-7".
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(exponent));
    }
    if (negative) out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

QString recordText(const QString &name, const QList<QPair<QString, QString>> &fields) {
    QString out = name + QLatin1Char('(');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) out += QStringLiteral(", ");
        out += fields[i].first + QStringLiteral(": ") + fields[i].second;
    }
    return out + QLatin1Char(')');
}

} // namespace gl

/*
 * Builds a file-name stem in passes over the user's name. The name is first composed, then its
 * characters are replaced by plain letters, kept or dropped; next, whitespace runs become single
 * underscores and letters turn lower-case. Length, emptiness and reserved names are checked last,
 * on the finished stem, because the earlier passes can shorten, lengthen or empty it.
 */
#include "data/filename_util.h"

#include <QStringList>

namespace gl {

namespace {

// Accented Latin letters and their plain replacements. Capital Æ, Œ and Ÿ are mapped
// like their small forms instead of being dropped.
const char16_t *replacement(char16_t c) {
    // Null means that the table has no entry, and the caller then asks isKept. Some entries give
    // two letters, so the text can grow: "Füße" becomes "Fusse".
    switch (c) {
    case u'á': case u'à': case u'â': case u'ä': case u'ã': case u'å': return u"a";
    case u'é': case u'è': case u'ê': case u'ë': return u"e";
    case u'í': case u'ì': case u'î': case u'ï': return u"i";
    case u'ó': case u'ò': case u'ô': case u'ö': case u'õ': case u'ø': return u"o";
    case u'ú': case u'ù': case u'û': case u'ü': return u"u";
    case u'ý': case u'ÿ': return u"y";
    case u'ñ': return u"n";
    case u'ç': return u"c";
    case u'ß': return u"ss";
    case u'æ': return u"ae";
    case u'œ': return u"oe";
    case u'Á': case u'À': case u'Â': case u'Ä': case u'Ã': case u'Å': return u"A";
    case u'É': case u'È': case u'Ê': case u'Ë': return u"E";
    case u'Í': case u'Ì': case u'Î': case u'Ï': return u"I";
    case u'Ó': case u'Ò': case u'Ô': case u'Ö': case u'Õ': case u'Ø': return u"O";
    case u'Ú': case u'Ù': case u'Û': case u'Ü': return u"U";
    case u'Ý': case u'Ÿ': return u"Y";
    case u'Ñ': return u"N";
    case u'Ç': return u"C";
    case u'Æ': return u"AE";
    case u'Œ': return u"OE";
    default: return nullptr;
    }
}

bool isWhitespace(char16_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

bool isKept(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           isWhitespace(c);
}

bool isReservedOnWindows(const QString &stem) {
    static const QStringList reserved = {QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
                                         QStringLiteral("nul")};
    // The list is in lower case, so the stem must be lowered before the call.
    if (reserved.contains(stem)) return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("com")) || stem.startsWith(QLatin1String("lpt"))))
        return stem[3] >= QLatin1Char('0') && stem[3] <= QLatin1Char('9');
    return false;
}

} // namespace

QString deriveFilename(const QString &name) {
    // Makes both spellings of a letter give the same stem: č as one character is dropped below,
    // while c plus a combining caron would otherwise keep its c.
    const QString composed = name.normalized(QString::NormalizationForm_C);

    QString kept;
    kept.reserve(composed.size());
    // Walks UTF-16 units, so the two halves of a surrogate pair, as in an emoji, fail both tests
    // and vanish.
    for (QChar qc : composed) {
        const char16_t c = qc.unicode();
        if (const char16_t *r = replacement(c)) {
            kept += QString::fromUtf16(r);
        } else if (isKept(c)) {
            kept += qc;
        }
    }

    // Trim, lower-case, one underscore per run of whitespace.
    QString stem;
    bool pendingSpace = false;
    for (QChar qc : kept) {
        if (isWhitespace(qc.unicode())) {
            // A gap is only remembered here and written before the next character, so whitespace
            // at either end leaves no underscore: "  My  Show " gives "my_show".
            pendingSpace = !stem.isEmpty();
            continue;
        }
        if (pendingSpace) stem += QLatin1Char('_');
        pendingSpace = false;
        stem += qc.toLower();
    }

    if (stem.size() > kMaxFilenameStem) {
        stem.truncate(kMaxFilenameStem);
        // A cut may leave the joint of two words at the end.
        while (stem.endsWith(QLatin1Char('_')) && stem.size() > 1) stem.chop(1);
    }
    if (stem.isEmpty()) return QString::fromLatin1(kFallbackFilenameStem);
    // The length limit still holds, as a reserved stem has at most four characters.
    if (isReservedOnWindows(stem)) stem += QLatin1Char('_');
    return stem;
}

} // namespace gl

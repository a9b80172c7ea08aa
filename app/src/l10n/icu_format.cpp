/*
 * Runs message patterns, compact numbers and plural rules through ICU, converting between Qt and
 * ICU strings at the edges. Each call builds its own ICU objects from the locale name and keeps
 * nothing afterwards, so the functions share no state. Errors travel in a UErrorCode and end in a
 * fallback result, not an exception.
 */
#include "l10n/icu_format.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace gl::icu_text {

namespace {

// Both string types hold UTF-16 units, so the cast needs no conversion, and the explicit length
// keeps embedded NULs.
icu::UnicodeString toIcu(const QString &s) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromIcu(const icu::UnicodeString &s) {
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::Locale localeOf(const QString &localeName) { return icu::Locale(localeName.toLatin1().constData()); }

} // namespace

QString language(const QString &localeName) {
    // forLanguageTag expects BCP 47 hyphens, so "en_GB" becomes "en-GB" first. A name it rejects
    // goes to the more lenient Locale constructor below.
    const QByteArray tag = localeName.toUtf8().replace('_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
    if (U_FAILURE(status)) locale = icu::Locale(tag.constData());
    icu::Locale canonical = icu::Locale::createCanonical(locale.getName());
    return QString::fromLatin1(canonical.getLanguage()).toLower();
}

QString format(const QString &localeName, const QString &pattern, const QStringList &names,
               const QList<MessageArg> &args) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat fmt(toIcu(pattern), localeOf(localeName), status);
    if (U_FAILURE(status)) return pattern;
    std::vector<icu::UnicodeString> argNames;
    std::vector<icu::Formattable> values;
    // Names and values pair up by index; stopping at the shorter list keeps both arrays as long as
    // the count given to ICU.
    for (qsizetype i = 0; i < names.size() && i < args.size(); ++i) {
        argNames.push_back(toIcu(names[i]));
        const auto &v = args[i].value();
        if (auto *n = std::get_if<qint64>(&v))
            values.emplace_back(static_cast<int64_t>(*n));
        else if (auto *d = std::get_if<double>(&v))
            values.emplace_back(*d);
        else
            values.emplace_back(toIcu(std::get<QString>(v)));
    }
    icu::UnicodeString out;
    fmt.format(argNames.data(), values.data(), static_cast<int32_t>(values.size()), out, status);
    if (U_FAILURE(status)) return pattern;
    return fromIcu(out);
}

QString compactNumber(const QString &localeName, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(localeOf(localeName))
                               .notation(icu::number::Notation::compactShort())
                               .formatDouble(value, status);
    // An ICU call does nothing once status holds a failure, so a single check after toString
    // covers both steps.
    const icu::UnicodeString s = formatted.toString(status);
    if (U_FAILURE(status)) return QString::number(value);
    return fromIcu(s);
}

QString pluralCategory(const QString &localeName, double count) {
    UErrorCode status = U_ZERO_ERROR;
    // forLocale hands over ownership of the rules, hence the unique_ptr.
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(localeOf(localeName), status));
    if (U_FAILURE(status) || !rules) return QStringLiteral("other");
    return fromIcu(rules->select(count));
}

} // namespace gl::icu_text

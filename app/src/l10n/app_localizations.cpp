#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>

namespace gl {

namespace {

enum TextIndex {
#define GL_TEXT(key, en, fr) idx_##key,
#define GL_TEXT_EN(key, en) idx_##key,
#define GL_MESSAGE1(key, a, en, fr) idx_##key,
#define GL_MESSAGE2(key, a, b, en, fr) idx_##key,
#define GL_MESSAGE3(key, a, b, c, en, fr) idx_##key,
#include "l10n/app_texts.inc"
#undef GL_TEXT
#undef GL_TEXT_EN
#undef GL_MESSAGE1
#undef GL_MESSAGE2
#undef GL_MESSAGE3
    textCount
};

const AppLocalizations::Entry kEntries[] = {
#define GL_TEXT(key, en, fr) {#key, en, fr, 0, {}},
#define GL_TEXT_EN(key, en) {#key, en, nullptr, 0, {}},
#define GL_MESSAGE1(key, a, en, fr) {#key, en, fr, 1, {#a}},
#define GL_MESSAGE2(key, a, b, en, fr) {#key, en, fr, 2, {#a, #b}},
#define GL_MESSAGE3(key, a, b, c, en, fr) {#key, en, fr, 3, {#a, #b, #c}},
#include "l10n/app_texts.inc"
#undef GL_TEXT
#undef GL_TEXT_EN
#undef GL_MESSAGE1
#undef GL_MESSAGE2
#undef GL_MESSAGE3
};
static_assert(std::size(kEntries) == textCount);

icu::UnicodeString toIcu(const QString &s) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromIcu(const icu::UnicodeString &s) {
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

QString languageOf(const QString &localeName) {
    // ICU canonicalises deprecated subtags ("iw" → "he", "in" → "id").
    const QByteArray tag = localeName.toUtf8().replace('_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
    if (U_FAILURE(status)) locale = icu::Locale(tag.constData());
    icu::Locale canonical = icu::Locale::createCanonical(locale.getName());
    return QString::fromLatin1(canonical.getLanguage()).toLower();
}

const AppLocalizationsEn &english() {
    static const AppLocalizationsEn set;
    return set;
}
const AppLocalizationsFr &french() {
    static const AppLocalizationsFr set;
    return set;
}

const AppLocalizations *currentSet = nullptr;

} // namespace

std::span<const AppLocalizations::Entry> AppLocalizations::entries() { return kEntries; }

QString AppLocalizations::text(int index) const {
    const Entry &e = kEntries[index];
    return QString::fromUtf8(french_ && e.french ? e.french : e.english);
}

QString AppLocalizations::message(int index, const QList<MessageArg> &args) const {
    const Entry &e = kEntries[index];
    QStringList names;
    for (int i = 0; i < e.argumentCount; ++i) names << QString::fromLatin1(e.argumentNames[i]);
    return format(QString::fromUtf8(french_ && e.french ? e.french : e.english), names, args);
}

QString AppLocalizations::format(const QString &pattern, const QStringList &names, const QList<MessageArg> &args) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat fmt(toIcu(pattern), icu::Locale(localeName_.toLatin1().constData()), status);
    if (U_FAILURE(status)) return pattern;
    std::vector<icu::UnicodeString> argNames;
    std::vector<icu::Formattable> values;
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

QString AppLocalizations::compactNumber(double value) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(localeName_.toLatin1().constData()))
                               .notation(icu::number::Notation::compactShort())
                               .formatDouble(value, status);
    const icu::UnicodeString s = formatted.toString(status);
    if (U_FAILURE(status)) return QString::number(value);
    return fromIcu(s);
}

QString AppLocalizations::pluralCategory(double count) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(localeName_.toLatin1().constData()), status));
    if (U_FAILURE(status) || !rules) return QStringLiteral("other");
    return fromIcu(rules->select(count));
}

#define GL_TEXT(key, en, fr) \
    QString AppLocalizations::key() const { return text(idx_##key); }
#define GL_TEXT_EN(key, en) \
    QString AppLocalizations::key() const { return text(idx_##key); }
#define GL_MESSAGE1(key, a, en, fr) \
    QString AppLocalizations::key(const MessageArg &a) const { return message(idx_##key, {a}); }
#define GL_MESSAGE2(key, a, b, en, fr)                                                     \
    QString AppLocalizations::key(const MessageArg &a, const MessageArg &b) const {      \
        return message(idx_##key, {a, b});                                               \
    }
#define GL_MESSAGE3(key, a, b, c, en, fr)                                                                    \
    QString AppLocalizations::key(const MessageArg &a, const MessageArg &b, const MessageArg &c) const {     \
        return message(idx_##key, {a, b, c});                                                              \
    }
#include "l10n/app_texts.inc"
#undef GL_TEXT
#undef GL_TEXT_EN
#undef GL_MESSAGE1
#undef GL_MESSAGE2
#undef GL_MESSAGE3

const AppLocalizations &AppLocalizations::current() {
    // Chosen from the system at first use when start-up has not chosen yet.
    if (!currentSet) currentSet = &lookup(resolve(QLocale::system().uiLanguages()));
    return *currentSet;
}

const AppLocalizations &AppLocalizations::of(const QObject *) { return current(); }

void AppLocalizations::setCurrent(const QString &localeName) { currentSet = &lookup(localeName); }

bool AppLocalizations::isSupported(const QString &localeName) {
    const QString lang = languageOf(localeName);
    return lang == QLatin1String("en") || lang == QLatin1String("fr");
}

QString AppLocalizations::resolve(const QStringList &preferredLocales) {
    for (const QString &tag : preferredLocales) {
        const QString lang = languageOf(tag);
        if (lang == QLatin1String("en") || lang == QLatin1String("fr")) return lang;
    }
    return QStringLiteral("en");
}

const AppLocalizations &AppLocalizations::lookup(const QString &localeName) {
    const QString lang = languageOf(localeName);
    if (lang == QLatin1String("en")) return english();
    if (lang == QLatin1String("fr")) return french();
    throw UnsupportedLocaleError("AppLocalizations: unsupported locale \"" + localeName.toStdString() + "\"");
}

void AppLocalizations::chooseFromSystem(QCoreApplication *app) {
    const QString chosen = resolve(QLocale::system().uiLanguages());
    setCurrent(chosen);
    const QLocale locale(chosen);
    QLocale::setDefault(locale);
    if (!app) return;
    // Qt's own texts (standard buttons, context menus) in the same language, where installed.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase"}) {
        auto *translator = new QTranslator(app);
        if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), dir))
            app->installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace gl

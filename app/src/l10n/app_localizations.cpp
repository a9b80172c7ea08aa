/*
 * Gives the application's texts in English or French. The list in app_texts.inc is expanded three
 * times under different macros, into an index enum, a table of entries and one accessor method for
 * each key, so index and row agree by position. Plain texts come straight from the table, while
 * messages go through format, which tries the plain formatter first and falls back on ICU. One
 * pointer shared by the whole process holds the set in use, chosen at start-up or on first use.
 */
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "l10n/icu_format.h"
#include "l10n/plain_format.h"

namespace gl {

namespace {

// Each key takes the next number from 0, so textCount ends up as the number of entries. The macros
// are undefined after each expansion so that the next one can give them another meaning.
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

// Row i belongs to the enum value i because both come from the same list. An English-only text has
// a null French pointer, and the argument names are stored as strings in the order of the
// accessor's parameters.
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
// Compares only the counts; the matching order rests on the shared list.
static_assert(std::size(kEntries) == textCount);

// An empty answer from the plain version means it leaves the name to ICU.
QString languageOf(const QString &localeName) {
    if (auto plain = plain::language(localeName)) return *plain;
    return icu_text::language(localeName);
}

// Built on first use and kept until the program ends, so the references and the pointer handed out
// stay valid and nobody deletes them.
const AppLocalizationsEn &english() {
    static const AppLocalizationsEn set;
    return set;
}
const AppLocalizationsFr &french() {
    static const AppLocalizationsFr set;
    return set;
}

// Null until a language is chosen; current fills it in on first use.
const AppLocalizations *currentSet = nullptr;

} // namespace

std::span<const AppLocalizations::Entry> AppLocalizations::entries() { return kEntries; }

QString AppLocalizations::text(int index) const {
    const Entry &e = kEntries[index];
    // A text without French shows its English even in the French set. The index is not checked;
    // the accessors pass only enum values.
    return QString::fromUtf8(french_ && e.french ? e.french : e.english);
}

QString AppLocalizations::message(int index, const QList<MessageArg> &args) const {
    const Entry &e = kEntries[index];
    QStringList names;
    // Names and values pair up by position: names[0] belongs to args[0].
    for (int i = 0; i < e.argumentCount; ++i) names << QString::fromLatin1(e.argumentNames[i]);
    return format(QString::fromUtf8(french_ && e.french ? e.french : e.english), names, args);
}

QString AppLocalizations::format(const QString &pattern, const QStringList &names, const QList<MessageArg> &args) const {
    // The rules follow the set, not the pattern, so an English fallback text shown in the French
    // set is still formatted as French.
    if (auto plain = plain::format(french_, pattern, names, args)) return *plain;
    return icu_text::format(localeName_, pattern, names, args);
}

QString AppLocalizations::compactNumber(double value) const {
    if (auto plain = plain::compactNumber(value)) return *plain;
    return icu_text::compactNumber(localeName_, value);
}

QString AppLocalizations::pluralCategory(double count) const {
    if (auto plain = plain::pluralCategory(french_, count)) return *plain;
    return icu_text::pluralCategory(localeName_, count);
}

// A key named hello would become a method hello() returning text(idx_hello). The message forms
// also pass their arguments on in the declared order.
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

// For an unsupported name lookup throws before the assignment, so the earlier choice stays.
// Strings already fetched keep their old language.
void AppLocalizations::setCurrent(const QString &localeName) { currentSet = &lookup(localeName); }

bool AppLocalizations::isSupported(const QString &localeName) {
    const QString lang = languageOf(localeName);
    return lang == QLatin1String("en") || lang == QLatin1String("fr");
}

// The first supported language in order of preference wins: tags whose languages are de, fr and en
// give "fr". An empty list, or one with no match, gives English.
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
    // Unlike resolve, there is no fallback to English here, so a name from elsewhere is best
    // tested with isSupported first.
    throw UnsupportedLocaleError("AppLocalizations: unsupported locale \"" + localeName.toStdString() + "\"");
}

void AppLocalizations::chooseFromSystem(QCoreApplication *app) {
    const QString chosen = resolve(QLocale::system().uiLanguages());
    setCurrent(chosen);
    const QLocale locale(chosen);
    // Affects QLocale objects default-constructed from now on; existing ones keep their locale.
    QLocale::setDefault(locale);
    if (!app) return;
    // Qt's own texts (standard buttons, context menus) in the same language, where installed.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase"}) {
        // The application owns the translator as its parent, so one that finds no file, such as
        // qtbase_fr.qm for French, is deleted at once instead of staying until exit.
        auto *translator = new QTranslator(app);
        if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), dir))
            app->installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace gl

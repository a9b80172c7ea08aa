// The English and French text sets. The language is chosen once at start from the
// system's preferred locales and never changes while the application runs, so the
// current set is process-wide: AppLocalizations::current() (of(widget) gives the same).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>
#include <stdexcept>
#include <variant>

class QCoreApplication;
class QObject;

namespace gl {

// An argument of a message: a number (plural selector, compact number) or a text.
class MessageArg {
public:
    MessageArg(int v) : value_(static_cast<qint64>(v)) {}
    MessageArg(qint64 v) : value_(v) {}
    MessageArg(long v) : value_(static_cast<qint64>(v)) {}
    MessageArg(unsigned v) : value_(static_cast<qint64>(v)) {}
    MessageArg(double v) : value_(v) {}
    MessageArg(const QString &v) : value_(v) {}
    MessageArg(const char *v) : value_(QString::fromUtf8(v)) {}
    const std::variant<qint64, double, QString> &value() const { return value_; }

private:
    std::variant<qint64, double, QString> value_;
};

class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "en" or "fr": the plural rules and number formats of the texts.
    QString localeName() const { return localeName_; }
    bool isFrench() const { return french_; }

#define GL_TEXT(key, en, fr) QString key() const;
#define GL_TEXT_EN(key, en) QString key() const;
#define GL_MESSAGE1(key, a, en, fr) QString key(const MessageArg &a) const;
#define GL_MESSAGE2(key, a, b, en, fr) QString key(const MessageArg &a, const MessageArg &b) const;
#define GL_MESSAGE3(key, a, b, c, en, fr) QString key(const MessageArg &a, const MessageArg &b, const MessageArg &c) const;
#include "l10n/app_texts.inc"
#undef GL_TEXT
#undef GL_TEXT_EN
#undef GL_MESSAGE1
#undef GL_MESSAGE2
#undef GL_MESSAGE3

    // Formats an ICU message pattern in this locale with named arguments.
    QString format(const QString &pattern, const QStringList &names, const QList<MessageArg> &args) const;
    // The locale's compact short form of a number ("1.2K", French "1,2 k").
    QString compactNumber(double value) const;
    // The CLDR plural category of a count: "zero", "one", "two", "few", "many" or "other".
    QString pluralCategory(double count) const;

    // The current text set (chosen from the system's locales at first use unless
    // chooseFromSystem or setCurrent ran before).
    static const AppLocalizations &current();
    // The text set for a widget: the process-wide current one.
    static const AppLocalizations &of(const QObject *from);
    static void setCurrent(const QString &localeName);

    // True when the language of a locale name ("fr-CA", "en_GB", "iw") is English or French.
    static bool isSupported(const QString &localeName);
    // The first preferred locale whose language is English or French decides; English otherwise.
    static QString resolve(const QStringList &preferredLocales);
    // "en" or "fr" by language code; any other language is an UnsupportedLocaleError.
    static const AppLocalizations &lookup(const QString &localeName);

    // Chooses the text set from the system's preferred locales, makes the same locale
    // Qt's default and installs Qt's own translations for it where they are installed.
    static void chooseFromSystem(QCoreApplication *app);

    // The table, for checks that every text exists in both languages.
    struct Entry {
        const char *key;
        const char *english;
        const char *french; // nullptr for English-only texts
        int argumentCount;
        const char *argumentNames[3];
    };
    static std::span<const Entry> entries();

protected:
    AppLocalizations(QString localeName, bool french) : localeName_(std::move(localeName)), french_(french) {}

private:
    QString text(int index) const;
    QString message(int index, const QList<MessageArg> &args) const;

    QString localeName_;
    bool french_;
};

class AppLocalizationsEn : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(QStringLiteral("en"), false) {}
};

class AppLocalizationsFr : public AppLocalizations {
public:
    AppLocalizationsFr() : AppLocalizations(QStringLiteral("fr"), true) {}
};

} // namespace gl

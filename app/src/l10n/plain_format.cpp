/*
 * Answers simple locale questions with a small hand-written parser and a few number rules, and
 * returns nullopt for whatever it does not cover. A message is read in one pass by PlainMessage:
 * message() copies text and calls argument() at each '{', which may call plural(), which calls
 * message() again for each option's body. All of them advance one shared position, and a nullopt
 * from any level abandons the whole message. Numbers are accepted as whole values from 0 to 999.
 */
#include "l10n/plain_format.h"

#include <cmath>

namespace gl::plain {

namespace {

// Beyond this a number is grouped or compacted, which takes the locale's data.
constexpr qint64 kPlainNumberLimit = 1000;

// Writing the range test as a negation also rejects NaN, which fails both comparisons. The signbit
// test catches -0.0, which passes v >= 0 but would carry a minus sign in ICU. So 42.0 gives 42,
// while 42.5, -0.0 and 1000.0 give nullopt.
std::optional<qint64> smallWholeNumber(double v) {
    if (!(v >= 0 && v < kPlainNumberLimit) || std::signbit(v) || v != std::floor(v)) return std::nullopt;
    return static_cast<qint64>(v);
}

// CLDR's rules for whole numbers below a million (French "many" starts there).
QString wholePluralCategory(bool french, qint64 n) {
    // Zero is where the two languages part: 0 is "one" in French and "other" in English, while 1
    // is "one" and 2 is "other" in both.
    const bool one = french ? (n == 0 || n == 1) : n == 1;
    return one ? QStringLiteral("one") : QStringLiteral("other");
}

// A recursive reader of the pattern that gives up (nullopt) at anything ICU would need
// its data for, or might read otherwise than this reader.
class PlainMessage {
public:
    PlainMessage(bool french, const QString &pattern, const QStringList &names, const QList<MessageArg> &args)
        : french_(french), p_(pattern), names_(names), args_(args) {}

    std::optional<QString> run() {
        auto out = message(std::nullopt);
        if (!out || i_ != p_.size()) return std::nullopt;
        return out;
    }

private:
    // Text up to the end of the pattern, or up to the '}' closing a plural option (left unread).
    std::optional<QString> message(std::optional<qint64> pluralNumber) {
        QString out;
        // Just the presence of pluralNumber matters here: it marks the text as a plural option's
        // body, where '}' ends the text and '#' stands for the number.
        const bool nested = pluralNumber.has_value();
        while (i_ < p_.size()) {
            const QChar c = p_[i_];
            if (c == QLatin1Char('}')) {
                if (!nested) return std::nullopt;
                return out;
            }
            if (c == QLatin1Char('\'')) {
                const QChar next = i_ + 1 < p_.size() ? p_[i_ + 1] : QChar();
                // A doubled apostrophe yields one. A single one before ordinary text stands for
                // itself, so "l'effet" comes out unchanged; at the end of the pattern next is a
                // null QChar and the apostrophe is likewise kept.
                if (next == QLatin1Char('\'')) {
                    out += QLatin1Char('\'');
                    i_ += 2;
                    continue;
                }
                // A quoted piece of syntax: left to ICU.
                if (next == QLatin1Char('{') || next == QLatin1Char('}') || next == QLatin1Char('|') ||
                    next == QLatin1Char('#'))
                    return std::nullopt;
                out += c;
                ++i_;
                continue;
            }
            // ICU would put the formatted number here. Outside a plural '#' is ordinary text and
            // is copied below.
            if (c == QLatin1Char('#') && nested) return std::nullopt;
            if (c == QLatin1Char('{')) {
                auto arg = argument();
                if (!arg) return std::nullopt;
                out += *arg;
                continue;
            }
            out += c;
            ++i_;
        }
        // The pattern ended before the '}' that should close this option.
        if (nested) return std::nullopt;
        return out;
    }

    // Reads one placeholder, with i_ on its '{', and leaves i_ just past the matching '}'. It
    // takes the forms {name}, {name, number}, {name, number, ::compact-short} and {name, plural,
    // ...}.
    std::optional<QString> argument() {
        ++i_; // '{'
        skipSpace();
        const QString name = word();
        // A name that starts with a digit is a numbered argument to ICU, not a named one.
        if (name.isEmpty() || name[0].isDigit()) return std::nullopt;
        const qsizetype at = names_.indexOf(name);
        if (at < 0 || at >= args_.size()) return std::nullopt;
        const auto &value = args_[at].value();
        skipSpace();
        if (take(QLatin1Char('}'))) {
            // A text argument goes in as it is and is not scanned again, so braces or apostrophes
            // in it stay plain characters.
            if (auto *text = std::get_if<QString>(&value)) return *text;
            return number(value);
        }
        if (!take(QLatin1Char(','))) return std::nullopt;
        skipSpace();
        const QString type = word();
        skipSpace();
        if (type == QLatin1String("number")) {
            if (take(QLatin1Char(','))) {
                const qsizetype close = p_.indexOf(QLatin1Char('}'), i_);
                if (close < 0 || p_.mid(i_, close - i_).trimmed() != QLatin1String("::compact-short"))
                    return std::nullopt;
                // Stops on the '}' itself, so that the take() below consumes it with or without a
                // style. Below 1000 the compact form is just the digits, so both cases share
                // number().
                i_ = close;
            }
            if (!take(QLatin1Char('}'))) return std::nullopt;
            return number(value);
        }
        if (type == QLatin1String("plural") && take(QLatin1Char(','))) return plural(value);
        return std::nullopt;
    }

    // Reads the options up to the plural's closing '}' and picks one. For n = 1, "=1{a} one{b}
    // other{c}" gives "a" and "one{b} other{c}" gives "b"; for n = 5 both give "c". A value stored
    // as double is refused even when whole.
    std::optional<QString> plural(const std::variant<qint64, double, QString> &value) {
        const auto *whole = std::get_if<qint64>(&value);
        if (!whole || *whole < 0 || *whole >= kPlainNumberLimit) return std::nullopt;
        const qint64 n = *whole;
        const QString keyword = wholePluralCategory(french_, n);
        std::optional<QString> exact, byKeyword, other;
        QStringList seen;
        for (;;) {
            skipSpace();
            if (take(QLatin1Char('}'))) break;
            const bool isExplicit = take(QLatin1Char('='));
            const QString selector = word();
            bool matches = false;
            if (isExplicit) {
                bool ok = false;
                // word() stops at a sign or a dot, so "=-1" leaves an empty selector that fails
                // the conversion, and "=1.5" fails at the '{' expected after the 1.
                matches = selector.toLongLong(&ok) == n;
                if (!ok) return std::nullopt;
            } else {
                if (selector.isEmpty() || selector == QLatin1String("offset")) return std::nullopt;
                matches = selector == keyword;
            }
            // ICU refuses an option given twice.
            const QString key = (isExplicit ? QStringLiteral("=") : QString()) + selector;
            if (seen.contains(key)) return std::nullopt;
            seen << key;
            skipSpace();
            if (!take(QLatin1Char('{'))) return std::nullopt;
            // Bodies of options that do not match are parsed too, since that is how i_ gets past
            // them. One unsupported construct in an unused option therefore still sends the whole
            // message to ICU.
            auto body = message(n);
            if (!body || !take(QLatin1Char('}'))) return std::nullopt;
            if (isExplicit && matches && !exact) exact = body;
            if (!isExplicit && matches) byKeyword = body;
            if (!isExplicit && selector == QLatin1String("other")) other = body;
        }
        if (!other) return std::nullopt; // ICU rejects a plural without "other"
        // An explicit "=n" wins over the keyword wherever it stands in the pattern, so the choice
        // has to wait until all options are read.
        if (exact) return exact;
        if (byKeyword) return byKeyword;
        return other;
    }

    static std::optional<QString> number(const std::variant<qint64, double, QString> &value) {
        const auto *whole = std::get_if<qint64>(&value);
        if (!whole || *whole < 0 || *whole >= kPlainNumberLimit) return std::nullopt;
        return QString::number(*whole);
    }

    // Reads ASCII letters, digits and '_', and returns an empty string without moving when none
    // follow. A name with other characters is cut short, and the lookup or the next take() then
    // fails.
    QString word() {
        const qsizetype start = i_;
        while (i_ < p_.size() && p_[i_].unicode() < 0x80 && (p_[i_].isLetterOrNumber() || p_[i_] == QLatin1Char('_')))
            ++i_;
        return p_.mid(start, i_ - start);
    }

    void skipSpace() {
        while (i_ < p_.size() && (p_[i_] == QLatin1Char(' ') || p_[i_] == QLatin1Char('\n') || p_[i_] == QLatin1Char('\t')))
            ++i_;
    }

    // Moves on just when the next character is c; a failed take leaves i_ in place, so callers can
    // test for one form after another.
    bool take(QChar c) {
        if (i_ >= p_.size() || p_[i_] != c) return false;
        ++i_;
        return true;
    }

    bool french_;
    // These refer to the caller's objects, which must outlive the reader; format() runs it within
    // a single expression.
    const QString &p_;
    const QStringList &names_;
    const QList<MessageArg> &args_;
    qsizetype i_ = 0;
};

} // namespace

// An empty string is a definite answer, "neither English nor French", while nullopt means
// undecided. "fr_CA" gives "fr", "C.UTF-8" and "de" give an empty string, and "eng" or an empty
// name gives nullopt.
std::optional<QString> language(const QString &localeName) {
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end].unicode() < 0x80 && localeName[end].isLetter()) ++end;
    if (end < localeName.size() && !QStringLiteral("-_.@").contains(localeName[end])) return std::nullopt;
    const QString code = localeName.left(end).toLower();
    if (code == QLatin1String("c") || code == QLatin1String("posix")) return QString();
    if (code.size() != 2) return std::nullopt;
    if (code == QLatin1String("en") || code == QLatin1String("fr")) return code;
    return QString();
}

std::optional<QString> format(bool french, const QString &pattern, const QStringList &names,
                              const QList<MessageArg> &args) {
    return PlainMessage(french, pattern, names, args).run();
}

std::optional<QString> compactNumber(double value) {
    const auto n = smallWholeNumber(value);
    if (!n) return std::nullopt;
    return QString::number(*n);
}

// Takes a double, so 1.0 counts as the whole number 1 here, unlike a double argument inside a
// message.
std::optional<QString> pluralCategory(bool french, double count) {
    const auto n = smallWholeNumber(count);
    if (!n) return std::nullopt;
    return wholePluralCategory(french, *n);
}

} // namespace gl::plain

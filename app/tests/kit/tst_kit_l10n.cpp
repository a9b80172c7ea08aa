/*
 * Tests the choice of language and the texts of AppLocalizations, then holds gl::plain against
 * gl::icu_text. The plain functions are a shortcut that may decline by returning an empty
 * optional; where they answer, the result must be the one ICU gives. Patterns come from the
 * message table itself and from a handwritten list, so a text added to the table is tested without
 * a change here. Languages are passed explicitly, so no test depends on the current one.
 */
#include "l10n/app_localizations.h"
#include "l10n/icu_format.h"
#include "l10n/plain_format.h"

#include <QRegularExpression>
#include "../waits.h"

using gl::AppLocalizations;

class TstKitL10n : public QObject {
    Q_OBJECT
private slots:
    void localeChoice_data();
    void localeChoice();
    void lookupRejectsOtherLanguages();
    void everyTextHasFrench();
    void messages_data();
    void messages();
    void compactNumbers_data();
    void compactNumbers();
    void plainLanguageAgreesWithIcu();
    void plainFormatAgreesWithIcu_data();
    void plainFormatAgreesWithIcu();
    void plainFormatCoversTheTexts();
};

void TstKitL10n::localeChoice_data() {
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("chosen");
    // The first preferred language that is supported wins, whatever its region, and English stands
    // in when there is none: de-DE is passed over and fr-FR gives fr, while de alone gives en.
    QTest::newRow("German then French") << QStringList{"de-DE", "fr-FR"} << "fr";
    QTest::newRow("German only") << QStringList{"de"} << "en";
    QTest::newRow("nothing") << QStringList{} << "en";
    QTest::newRow("Canadian French first") << QStringList{"fr_CA", "en-US"} << "fr";
    QTest::newRow("English before French") << QStringList{"es", "en-GB", "fr"} << "en";
    QTest::newRow("Hebrew by its old code") << QStringList{"iw", "fr"} << "fr";
}

void TstKitL10n::localeChoice() {
    QFETCH(QStringList, preferred);
    QFETCH(QString, chosen);
    QCOMPARE(AppLocalizations::resolve(preferred), chosen);
    // Whatever resolve() picks must be a language that lookup() accepts, since lookup() throws on
    // others.
    QCOMPARE(AppLocalizations::lookup(chosen).localeName(), chosen);
}

// Where resolve() falls back to English, lookup() refuses: an unsupported language is an error of
// the caller.
void TstKitL10n::lookupRejectsOtherLanguages() {
    QVERIFY(AppLocalizations::isSupported("fr-BE"));
    QVERIFY(!AppLocalizations::isSupported("de"));
    QVERIFY_THROWS_EXCEPTION(gl::UnsupportedLocaleError, AppLocalizations::lookup("de-AT"));
    // The pointer form of dynamic_cast gives null on a mismatch, so this checks that a Swiss
    // French tag leads to the French class.
    QVERIFY(dynamic_cast<const gl::AppLocalizationsFr *>(&AppLocalizations::lookup("fr-CH")));
}

void TstKitL10n::everyTextHasFrench() {
    const auto &fr = AppLocalizations::lookup("fr");
    // An argument, not the body of a plural or select option ("one{Fixture}").
    const QRegularExpression argument(QStringLiteral("(?<![\\w=])\\{\\s*(\\w+)\\s*[,}]"));
    for (const auto &e : AppLocalizations::entries()) {
        const QString key = QString::fromLatin1(e.key);
        if (!e.french) continue; // declared English-only
        // A null French text declares the entry English-only; an empty one is a translation left
        // out.
        QVERIFY2(qstrlen(e.french) > 0, qPrintable("no French text for " + key));
        // Both patterns name the same arguments, and both format without falling back to the raw pattern.
        auto names = [&](const char *pattern) {
            QStringList out;
            for (auto it = argument.globalMatch(QString::fromUtf8(pattern)); it.hasNext();) out << it.next().captured(1);
            // A plural may name an argument in several of its options, and word order differs
            // between languages, so the names are compared as sorted sets.
            out.removeDuplicates();
            out.sort();
            return out;
        };
        QCOMPARE(names(e.french), names(e.english));
        if (e.argumentCount > 0) {
            QStringList argNames;
            QList<gl::MessageArg> args;
            for (int i = 0; i < e.argumentCount; ++i) {
                argNames << QString::fromLatin1(e.argumentNames[i]);
                // A whole number serves for plain placeholders as well as for plurals.
                args << gl::MessageArg(qint64(3));
            }
            const QString out = fr.format(QString::fromUtf8(e.french), argNames, args);
            // A brace left in the output means that the raw pattern came back unformatted.
            QVERIFY2(!out.contains(QLatin1Char('{')), qPrintable(key + ": " + out));
        }
    }
}

void TstKitL10n::messages_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en adding 1 of 5") << "en" << "adding" << qint64(1) << qint64(5) << "Adding the fixture.";
    QTest::newRow("fr adding 1 of 5") << "fr" << "adding" << qint64(1) << qint64(5) << "Ajout du dispositif.";
    QTest::newRow("en adding 0 is other") << "en" << "adding" << qint64(0) << qint64(5) << "Adding 0 of 5 fixtures.";
    // The plural rules differ at zero: French counts 0 as "one", English as "other". The French
    // sentence for "one" shows no number, so 0 and 1 read the same.
    QTest::newRow("fr adding 0 is one") << "fr" << "adding" << qint64(0) << qint64(5) << "Ajout du dispositif.";
    // Counts are shown in compact form, so 1200 becomes 1.2K while 2 stays as it is. French writes
    // a comma and a no-break space before the k.
    QTest::newRow("en adding 2 of 1200") << "en" << "adding" << qint64(2) << qint64(1200) << "Adding 2 of 1.2K fixtures.";
    QTest::newRow("fr adding 2 of 1200") << "fr" << "adding" << qint64(2) << qint64(1200)
                                         << QString::fromUtf8("Ajout de 2 sur 1,2\u00a0k dispositifs.");
    QTest::newRow("en imported 0") << "en" << "imported" << qint64(0) << qint64(0) << "No files imported.";
    QTest::newRow("fr imported 0") << "fr" << "imported" << qint64(0) << qint64(0)
                                   << QString::fromUtf8("Aucun fichier importé.");
    QTest::newRow("en imported 1") << "en" << "imported" << qint64(1) << qint64(0) << "1 file imported.";
    QTest::newRow("fr imported 1") << "fr" << "imported" << qint64(1) << qint64(0)
                                   << QString::fromUtf8("1 fichier importé.");
    QTest::newRow("en imported 2") << "en" << "imported" << qint64(2) << qint64(0) << "2 files imported.";
    // French has a separate plural category, "many", for whole millions, which the pattern has to
    // handle as well.
    QTest::newRow("fr imported 1000000 (many)") << "fr" << "imported" << qint64(1000000) << qint64(0)
                                                << QString::fromUtf8("1\u00a0M fichiers importés.");
    QTest::newRow("en progress") << "en" << "progress" << qint64(2) << qint64(3) << "Importing file 2 of 3";
    QTest::newRow("fr progress") << "fr" << "progress" << qint64(2) << qint64(3) << "Importation du fichier 2 sur 3";
}

void TstKitL10n::messages() {
    QFETCH(QString, locale);
    QFETCH(QString, message);
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(QString, expected);
    const auto &l = AppLocalizations::lookup(locale);
    // Stays empty when a row names an unknown message, so a misspelt row fails the comparison.
    QString out;
    if (message == "adding") out = l.addingFixtures(a, b);
    if (message == "imported") out = l.filesImported(a);
    if (message == "progress") out = l.importingFileProgress(a, b);
    QCOMPARE(out, expected);
}

void TstKitL10n::compactNumbers_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("category");
    QTest::newRow("en 999") << "en" << 999.0 << "999" << "other";
    QTest::newRow("en 1") << "en" << 1.0 << "1" << "one";
    QTest::newRow("en 0") << "en" << 0.0 << "0" << "other";
    // Two digits remain: 15300 loses its fraction and gives 15K, while 1500 keeps one in the
    // French row below.
    QTest::newRow("en 15300") << "en" << 15300.0 << "15K" << "other";
    QTest::newRow("fr 0") << "fr" << 0.0 << "0" << "one";
    QTest::newRow("fr 1500") << "fr" << 1500.0 << QString::fromUtf8("1,5\u00a0k") << "other";
    QTest::newRow("fr 2000000") << "fr" << 2000000.0 << QString::fromUtf8("2\u00a0M") << "many";
}

void TstKitL10n::compactNumbers() {
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QFETCH(QString, category);
    const auto &l = AppLocalizations::lookup(locale);
    QCOMPARE(l.compactNumber(value), expected);
    QCOMPARE(l.pluralCategory(value), category);
}

// The language decides between English and French exactly as ICU's canonical form would.
void TstKitL10n::plainLanguageAgreesWithIcu() {
    // Mixes letter case, separators, old and three-letter codes, the C locale's names and
    // malformed tags.
    const QStringList tags{"en",  "EN-gb", "fr_CA", "fr-x-private", "fr@euro", "de",  "iw",   "in",   "mo",
                           "sh",  "C",     "POSIX", "C.UTF-8",      "eng",     "fra", "fre",  "frr",  "",
                           "e",   "123",   "en1",   "f\u00e9"};
    // Reduces a language to what the app decides on: English, French or neither. Two spellings of
    // some third language then do not count as a disagreement.
    auto decision = [](const QString &language) {
        return language == "en" || language == "fr" ? language : QString();
    };
    for (const QString &tag : tags) {
        const auto plain = gl::plain::language(tag);
        // An empty optional means the shortcut leaves the tag to ICU, so there is nothing to
        // compare.
        if (plain) QCOMPARE(decision(*plain), decision(gl::icu_text::language(tag)));
    }
    QVERIFY(!gl::plain::language("fra")); // a three-letter code may be an alias: ICU's
    // An answer, not a refusal: the optional is filled, and the empty string in it says that C
    // names no language.
    QCOMPARE(gl::plain::language("C"), QString());
    QCOMPARE(AppLocalizations::resolve({"C", "fre"}), QString("fr"));
}

namespace {

// Arguments for every position of a pattern: the same value, or the values one row on.
QList<gl::MessageArg> argumentRow(const QList<gl::MessageArg> &values, int row, int count, bool rotate) {
    QList<gl::MessageArg> out;
    // With rotate, argument i takes the value i places further on, wrapping at the end: of the 17
    // samples, row 16 and i = 1 give the first one. That puts numbers and texts side by side in
    // one call.
    for (int i = 0; i < count; ++i) out << values[(row + (rotate ? i : 0)) % values.size()];
    return out;
}

const QList<gl::MessageArg> &sampleArguments() {
    // Picked at the edges: 0 and 1 for the plural rules, 999 and 1000 around the first shortened
    // number, negatives and the negative zero, a text holding pattern characters that must come
    // out unparsed, and a null string.
    static const QList<gl::MessageArg> values{
        qint64(0), qint64(1),    qint64(2),  qint64(7), qint64(21), qint64(999), qint64(1000),
        qint64(1200), qint64(-1), qint64(1000000), 0.0, 1.0, 2.5, -0.0, QString("a"), QString("b{c}'d"), QString()};
    return values;
}

} // namespace

void TstKitL10n::plainFormatAgreesWithIcu_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("names");
    for (const auto &e : AppLocalizations::entries()) {
        if (e.argumentCount == 0) continue;
        QStringList names;
        for (int i = 0; i < e.argumentCount; ++i) names << QString::fromLatin1(e.argumentNames[i]);
        // The tag has to begin with the language, because plainFormatAgreesWithIcu() reads it back
        // from there.
        QTest::addRow("en %s", e.key) << QString::fromUtf8(e.english) << names;
        if (e.french) QTest::addRow("fr %s", e.key) << QString::fromUtf8(e.french) << names;
    }
    // Syntax the texts may come to use, and syntax ICU refuses.
    const QStringList n{"n", "s"};
    const char *const patterns[] = {
        "It''s {s}", "It's {s}", "'{s}' is quoted", "'}'", "ends with '", "{n, plural, other{'#'}}",
        "{n, plural, other{# left}}", "# outside a plural", "{n, plural, one{one} one{again} other{more}}",
        "{n, plural, =1{exactly} one{one} other{more}}", "{n, plural, one{one}}", "{n, plural, offset:1 other{x}}",
        "{s, select, a{A} other{B}}", "{n}", "{n, number}", "{n, number, integer}", "{ n , plural , one { {s} } other {x{n}y} }",
        "{n, plural, =0{none} =2{two} few{few} other{{n, plural, one{inner one} other{inner}}}}", "{missing}",
        "unclosed {n", "stray } brace", "{0}", "{n, plural, other{a}} and {s}", "{n, spellout}"};
    for (const char *p : patterns) {
        // Each pattern runs in both languages, since the same plural can choose a different option
        // in each.
        QTest::addRow("en %s", p) << QString::fromUtf8(p) << n;
        QTest::addRow("fr %s", p) << QString::fromUtf8(p) << n;
    }
}

// Wherever the shortcut answers, its text is ICU's.
void TstKitL10n::plainFormatAgreesWithIcu() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, names);
    const bool french = QString::fromLatin1(QTest::currentDataTag()).startsWith("fr");
    const QString locale = french ? "fr" : "en";
    const auto &values = sampleArguments();
    for (int row = 0; row < values.size(); ++row) {
        for (bool rotate : {false, true}) {
            const auto args = argumentRow(values, row, int(names.size()), rotate);
            const auto plain = gl::plain::format(french, pattern, names, args);
            // Declining is allowed here; plainFormatCoversTheTexts() is what keeps the shortcut
            // from declining too often.
            if (!plain) continue;
            QCOMPARE(*plain, gl::icu_text::format(locale, pattern, names, args));
        }
    }
    // Numbers without a pattern around them. -0.0 compares equal to 0.0 but carries a sign that
    // could show up in the text.
    for (double v : {0.0, 1.0, 2.0, 999.0, 1000.0, 1.5, -0.0, -1.0}) {
        if (auto plain = gl::plain::compactNumber(v)) QCOMPARE(*plain, gl::icu_text::compactNumber(locale, v));
        if (auto plain = gl::plain::pluralCategory(french, v))
            QCOMPARE(*plain, gl::icu_text::pluralCategory(locale, v));
    }
}

// Small counts and texts, as a start shows them, need no locale data in any text of the table.
void TstKitL10n::plainFormatCoversTheTexts() {
    for (const auto &e : AppLocalizations::entries()) {
        if (e.argumentCount == 0) continue;
        QStringList names;
        // Two sets of arguments, because a plural wants a number and a select wants a text.
        QList<gl::MessageArg> counts, texts;
        for (int i = 0; i < e.argumentCount; ++i) {
            names << QString::fromLatin1(e.argumentNames[i]);
            counts << qint64(2);
            texts << QString("x");
        }
        for (const char *pattern : {e.english, e.french}) {
            // An English-only entry has no French pattern to try.
            if (!pattern) continue;
            const QString p = QString::fromUtf8(pattern);
            const bool french = pattern == e.french;
            // An answer for either set is enough, as a pattern may make sense with only one kind
            // of argument.
            QVERIFY2(gl::plain::format(french, p, names, counts) || gl::plain::format(french, p, names, texts),
                     e.key);
        }
    }
}

QTEST_GUILESS_MAIN(TstKitL10n)
#include "tst_kit_l10n.moc"

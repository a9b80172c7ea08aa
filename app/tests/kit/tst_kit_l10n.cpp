#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QTest>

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
};

void TstKitL10n::localeChoice_data() {
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("chosen");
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
    QCOMPARE(AppLocalizations::lookup(chosen).localeName(), chosen);
}

void TstKitL10n::lookupRejectsOtherLanguages() {
    QVERIFY(AppLocalizations::isSupported("fr-BE"));
    QVERIFY(!AppLocalizations::isSupported("de"));
    QVERIFY_THROWS_EXCEPTION(gl::UnsupportedLocaleError, AppLocalizations::lookup("de-AT"));
    QVERIFY(dynamic_cast<const gl::AppLocalizationsFr *>(&AppLocalizations::lookup("fr-CH")));
}

void TstKitL10n::everyTextHasFrench() {
    const auto &fr = AppLocalizations::lookup("fr");
    // An argument's brace; one right after a plural selector ("one{Scene}") opens a form.
    const QRegularExpression argument(QStringLiteral("(?<![\\w=])\\{\\s*(\\w+)\\s*[,}]"));
    for (const auto &e : AppLocalizations::entries()) {
        const QString key = QString::fromLatin1(e.key);
        if (!e.french) continue; // declared English-only
        QVERIFY2(qstrlen(e.french) > 0, qPrintable("no French text for " + key));
        // Both patterns name the same arguments, and both format without falling back to the raw pattern.
        auto names = [&](const char *pattern) {
            QStringList out;
            for (auto it = argument.globalMatch(QString::fromUtf8(pattern)); it.hasNext();) out << it.next().captured(1);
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
                args << gl::MessageArg(qint64(3));
            }
            const QString out = fr.format(QString::fromUtf8(e.french), argNames, args);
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
    QTest::newRow("fr adding 0 is one") << "fr" << "adding" << qint64(0) << qint64(5) << "Ajout du dispositif.";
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

QTEST_GUILESS_MAIN(TstKitL10n)
#include "tst_kit_l10n.moc"

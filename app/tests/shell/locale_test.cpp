// The language is chosen at start-up from the system's locale: the application's
// texts, Qt's own texts and number formats all follow it. Each case starts this test
// program again as a child under the given locale, since the choice is made once per
// process.
#include "l10n/app_localizations.h"
#include "shell/startup.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include "../waits.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kProbe[] = "--probe-locale";

// The child: start-up's preparation, then what a user would read.
int probe(int argc, char **argv) {
    QApplication app(argc, argv);
    gl::prepareApplication(app);
    QJsonObject out{
        {"appText", gl::AppLocalizations::current().cancelLabel()},
        {"qtText", QCoreApplication::translate("QPlatformTheme", "Cancel")},
        {"number", QLocale().toString(1234.5, 'f', 1)},
    };
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

class LocaleTest : public QObject {
    Q_OBJECT
private slots:
    void startUpFollowsTheSystemLocale_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("appText");
        QTest::addColumn<QString>("qtText");
        QTest::addColumn<QString>("number");
        QTest::newRow("French") << "fr_FR.UTF-8" << "Annuler" << "Annuler" << QString::fromUtf8("1\u202F234,5");
        QTest::newRow("Canadian French") << "fr_CA.UTF-8" << "Annuler" << "Annuler" << QString::fromUtf8("1\u202F234,5");
        QTest::newRow("English") << "en_US.UTF-8" << "Cancel" << "Cancel" << "1,234.5";
        QTest::newRow("German gets English") << "de_DE.UTF-8" << "Cancel" << "Cancel" << "1,234.5";
    }
    void startUpFollowsTheSystemLocale() {
        QFETCH(QString, lang);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LANGUAGE", "LC_MESSAGES", "LC_NUMERIC"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LC_ALL"), lang);
        env.insert(QStringLiteral("LANG"), lang);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbe)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray line = child.readAllStandardOutput().trimmed().split('\n').last();
        const QJsonObject seen = QJsonDocument::fromJson(line).object();
        QVERIFY2(!seen.isEmpty(), line.constData());
        QTEST(seen.value("appText").toString(), "appText");
        QTEST(seen.value("qtText").toString(), "qtText");
        QTEST(seen.value("number").toString(), "number");
    }
};

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kProbe) == 0) return probe(argc, argv);
    QApplication app(argc, argv);
    LocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "locale_test.moc"

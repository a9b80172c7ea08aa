// The release-notes dialog and the licence texts of the assets.
#include "data/license_registry.h"
#include "shell/release_notes.h"
#include "scripted_engine_api.h"
#include "shell_test_support.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_markdown.h"
#include "widgets/overlay_host.h"

#include <QFile>
#include <QAbstractButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

// Checks how licence entries are paired up from an asset manifest and how the release-notes dialog
// opens, looks and closes. The licence tests write scratch bundles to a temporary directory, or
// take the application's own bundle, and drain the asynchronous sequence through collect(), which
// keeps the entries and the error text side by side. The dialog tests put a ReleaseNotesWrapper on
// an OverlayHost and script the engine's answers, then count the calls it received. The current
// language is shared by the whole process and is set back after each test.
struct Collected {
    QList<LicenseEntry> entries;
    QString error;
};

// Gathers the sequence into a list and turns an exception into text, so entries delivered before a
// failure can still be checked. A negative stopAfter reads to the end. The bundle is held by
// reference and must outlive the task; the callers see to this by blocking on it at once.
QCoro::Task<Collected> collect(AssetBundle &assets, int stopAfter = -1) {
    Collected out;
    try {
        QCORO_FOREACH(const LicenseEntry &e, getExtraLicenses(assets)) {
            out.entries.append(e);
            // Tested after appending: with stopAfter 1 the loop ends on the first entry and never
            // asks for a second.
            if (stopAfter >= 0 && out.entries.size() >= stopAfter) break;
        }
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

// A failed QVERIFY here is recorded against the running test but returns only from this helper, so
// the caller carries on.
void write(const QTemporaryDir &dir, const QString &key, const QByteArray &content) {
    const QString path = dir.filePath(key);
    // Keys such as "licenses/a.pkg.txt" contain a directory, which QFile would not create by
    // itself.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class ReleaseLicensesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::installLookForScreenshots(); }
    // Runs after every test function and data row, so the French row cannot leave its language to
    // the next one.
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }
    void pairsFollowTheManifestOrderAndIgnoreOtherKeys() {
        QTemporaryDir dir;
        // Zeta is listed before alpha, so a result sorted by name would fail. The two halves of
        // zeta also stand apart, with alpha's pair between them.
        write(dir, "AssetManifest.json",
              R"({"licenses/zeta.pkg.txt": ["licenses/zeta.pkg.txt"], "other/x.pkg.txt": [],
                  "licenses/alpha.pkg.txt": [], "licenses/alpha.license.txt": [], "licenses/notes.md": [],
                  "licenses/zeta.license.txt": [], "licenses/zeta.pkg.txt.bak": []})");
        write(dir, "licenses/zeta.pkg.txt", "Zeta\n");
        write(dir, "licenses/zeta.license.txt", "Zeta licence\nsecond line");
        write(dir, "licenses/alpha.pkg.txt", "Alpha");
        write(dir, "licenses/alpha.license.txt", "Alpha licence");
        write(dir, "other/x.pkg.txt", "never read");
        AssetBundle assets(dir.path() + QLatin1Char('/'));
        const Collected c = blockOn(collect(assets));
        QCOMPARE(c.error, QString());
        QCOMPARE(c.entries.size(), 2);
        QCOMPARE(c.entries[0].packages, QStringList{QStringLiteral("Zeta\n")}); // the line break stays
        QCOMPARE(c.entries[0].text, QStringLiteral("Zeta licence\nsecond line"));
        // One line break in the text gives two paragraphs.
        QCOMPARE(c.entries[0].paragraphs().size(), 2);
        QCOMPARE(c.entries[1].packages, QStringList{QStringLiteral("Alpha")});
        // Read again: everything comes from the cache.
        const int reads = assets.readCount();
        QCOMPARE(blockOn(collect(assets)).entries.size(), 2);
        QCOMPARE(assets.readCount(), reads);
        // A reader that stops early reads no further asset.
        AssetBundle fresh(dir.path() + QLatin1Char('/'));
        QCOMPARE(blockOn(collect(fresh, 1)).entries.size(), 1);
        // The manifest and the two files of the zeta pair make three; reading ahead into alpha
        // would raise the count.
        QCOMPARE(fresh.readCount(), 3);
    }

    void aMissingTextEndsTheSequenceAfterTheEntriesBeforeIt() {
        QTemporaryDir dir;
        // Only the package files are listed, yet "a" must still give an entry: its licence text is
        // found from the package key, not from a manifest line of its own. The text of "b" is not
        // written, so the sequence ends there and "c" is not reached.
        write(dir, "AssetManifest.json", R"({"licenses/a.pkg.txt": [], "licenses/b.pkg.txt": [], "licenses/c.pkg.txt": []})");
        write(dir, "licenses/a.pkg.txt", "A");
        write(dir, "licenses/a.license.txt", "text A");
        write(dir, "licenses/b.pkg.txt", "B");
        AssetBundle assets(dir.path() + QLatin1Char('/'));
        const Collected c = blockOn(collect(assets));
        QCOMPARE(c.entries.size(), 1);
        // The error has to name the absent file, so that a broken bundle can be traced.
        QVERIFY(c.error.contains(QLatin1String("licenses/b.license.txt")));

        QTemporaryDir bad;
        // Valid JSON but an array, not an object: this must be reported as an error and not pass
        // for a bundle without licences.
        write(bad, "AssetManifest.json", "[1, 2]");
        AssetBundle notObject(bad.path() + QLatin1Char('/'));
        QVERIFY(!blockOn(collect(notObject)).error.isEmpty());
    }

    void bundledLicencesArePairedForEveryComponent() {
        const Collected c = blockOn(collect(AssetBundle::instance()));
        QCOMPARE(c.error, QString());
        QStringList names;
        for (const auto &e : c.entries) {
            names += e.packages;
            // Catches a component whose text is empty or only a stub.
            QVERIFY2(e.text.size() > 200, qPrintable(e.packages.join(',')));
        }
        for (const char *expected : {"Qt", "ICU", "QtKeychain", "QCoro", "SQLite", "nlohmann-json", "libnode (V8)",
                                     "Dawn (WebGPU)", "RtMidi", "Space Grotesk", "Material Design Icons"})
            QVERIFY2(names.contains(QLatin1String(expected)), expected);
        loadExtraLicenses();
        // The count must match exactly, so this also fails if the registry holds entries from
        // anywhere else in this process.
        QCOMPARE(blockOn(LicenseRegistry::instance().entries()).size(), c.entries.size());
    }

    // Each entry opens with its copyright notices (by the licence they stand under), then the
    // licence texts as paragraphs; none shows Debian's machine-readable fields.
    void bundledLicencesOpenWithTheirNotices() {
        const Collected c = blockOn(collect(AssetBundle::instance()));
        QCOMPARE(c.error, QString());
        // Anchored at the start of a line and ending in a colon, so the same words inside a
        // sentence are allowed.
        const QRegularExpression field(QStringLiteral("^(Format|Upstream-Name|Upstream-Contact|Source|Files|Files-Excluded|Comment|Disclaimer):"));
        for (const LicenseEntry &e : c.entries) {
            const QString name = e.packages.join(',');
            const QStringList lines = e.text.split(QLatin1Char('\n'));
            for (const QString &line : lines) QVERIFY2(!field.match(line).hasMatch(), qPrintable(name + ": " + line));
            // Dawn comes as another project's build: its first line says whose, then Dawn's own notice.
            const bool dawn = name == QLatin1String("Dawn (WebGPU)");
            if (dawn) QVERIFY(lines.first().contains(QLatin1String("npm package")));
            const auto first = std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QLatin1String("Copyright ")); });
            // The line index of the first notice, or -1 if there is none. It may be at most 1,
            // which leaves room for one line above the notice, or 2 for Dawn with its extra first
            // line.
            const int notice = first == lines.end() ? -1 : int(first - lines.begin());
            QVERIFY2(notice >= 0 && notice <= (dawn ? 2 : 1), qPrintable(name));
        }
        // Qt's LGPL: its text within the first few hundred paragraphs (it stood at line 2,996), each
        // paragraph one line, not the 80-column lines of the file it comes from.
        const auto qt = std::find_if(c.entries.begin(), c.entries.end(), [](const LicenseEntry &e) { return e.packages == QStringList{"Qt"}; });
        QVERIFY(qt != c.entries.end());
        const QStringList lines = qt->text.split(QLatin1Char('\n'));
        const int lgpl = int(lines.indexOf(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
        QVERIFY(lgpl > 0 && lgpl < 500);
        // contains() also compares whole lines, so the sentence is found only if it was joined
        // into a single one.
        QVERIFY(lines.contains(QStringLiteral(
            "This version of the GNU Lesser General Public License incorporates the terms and conditions of version 3 "
            "of the GNU General Public License, supplemented by the additional permissions listed below.")));
    }

    void releaseNotesDialogIsFourFifthsOfTheWindowAndClosesWithOk_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("fr") << "fr";
    }
    void releaseNotesDialogIsFourFifthsOfTheWindowAndClosesWithOk() {
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        QWidget window;
        window.resize(1000, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *host = new OverlayHost(&window);
        layout->addWidget(host);
        test::ScriptedEngineApi engine;
        engine.returns(&EngineApi::apiAppReleasesIsNewRelease, true);
        engine.returns(&EngineApi::apiAppReleasesGetLatestReleaseVersion, QStringLiteral("2.0.0"));
        // Two headings and one "---", so that the dividers under headings and the rules can be
        // counted separately below.
        engine.returns(&EngineApi::apiAppReleasesGetNewReleaseNotes,
                       QStringLiteral("# Version 2\n\nBrighter.\n\n---\n\n## New\n\n- more light\n- menus with an edge"));
        engine.returns(&EngineApi::apiAppReleasesAcknowledgeRelease);
        auto *wrapper = new ReleaseNotesWrapper(host);
        wrapper->setChild(new QWidget);
        host->pushPage(wrapper);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The engine is asked asynchronously, so the dialog appears some turns after the window is
        // shown.
        QTRY_COMPARE(host->openDialogs().size(), 1);
        auto *dialog = window.findChild<AppReleaseNotesDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->version(), QStringLiteral("2.0.0"));
        AppDialogFrame *frame = AppDialogFrame::of(dialog);
        QVERIFY(frame);
        // Four fifths of the 1000 x 800 window: 1000 * 4 / 5 = 800 and 800 * 4 / 5 = 640.
        QTRY_COMPARE(frame->boxSize(), QSize(800, 640));

        // The notes' look: headings 20 and 13, body 13, dividers 2 high in the divider colour,
        // 20 in from the dialog's padding (and the view's own 8).
        auto *view = dialog->findChild<AppMarkdown *>(QStringLiteral("releaseNotesView"));
        QVERIFY(view);
        // Fonts by the text of their block, taken from the block's first fragment. Empty blocks
        // are skipped because they have no fragment to read.
        QMap<QString, QFont> fontOf;
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty()) fontOf[b.text()] = b.begin().fragment().charFormat().font();
        QCOMPARE(fontOf.value("Version 2").pixelSize(), 20);
        QCOMPARE(fontOf.value("New").pixelSize(), 13);
        QCOMPARE(fontOf.value("New").weight(), QFont::Bold);
        QCOMPARE(view->document()->defaultFont().pixelSize(), 13);
        QCOMPARE(view->markdownStyle().dividerHeight, 2);
        QCOMPARE(view->markdownStyle().dividerColor, AppTheme::dividerColor());
        QCOMPARE(view->headingDividers().size(), 2);
        QCOMPARE(view->horizontalRules().size(), 1);
        // The line is in viewport coordinates, so it is mapped to the dialog before comparing.
        // Only x is checked: 20 + 20 + 8 = 48.
        const QPoint dividerStart = view->viewport()->mapTo(dialog, view->headingDividers().first().p1().toPoint());
        QCOMPARE(dividerStart.x(), 20 + 20 + 8);
        // Drawn: the rule's row differs from the background beside it.
        const QImage shot = view->viewport()->grab().toImage();
        // The rule's position is in document coordinates; taking off the scroll offset gives its
        // row in the grabbed viewport.
        const int ruleY = int(view->horizontalRules().first().p1().y()) - view->verticalScrollBar()->value();
        QVERIFY(shot.pixelColor(100, ruleY) != shot.pixelColor(100, ruleY - 6));
        // The next row has the same colour, as a divider 2 high must show.
        QCOMPARE(shot.pixelColor(100, ruleY), shot.pixelColor(100, ruleY + 1));

        // Does nothing unless the screenshot directory is set.
        test::saveScreenshot(window, QStringLiteral("shell-release-notes-%1").arg(language));
        auto *ok = dialog->findChild<QAbstractButton *>(QStringLiteral("releaseNotesOk"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        // Outside clicks and Escape leave it open.
        QTest::mouseClick(host->openDialogs().first(), Qt::LeftButton, {}, QPoint(5, 5));
        // Both attempts go to the overlay's open dialog entry, the click near its corner, away
        // from the centred box.
        QTest::keyClick(host->openDialogs().first(), Qt::Key_Escape);
        QCOMPARE(host->openDialogs().size(), 1);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(host->openDialogs().size(), 0);
        // Exactly one acknowledgement over the dialog's whole life, including the two attempts
        // that left it open.
        QCOMPARE(engine.count(QStringLiteral("apiAppReleasesAcknowledgeRelease")), 1);
    }

    void noDialogWhenNotNewOrWhenAskingFails_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("not new") << false;
        QTest::newRow("fails") << true;
    }
    void noDialogWhenNotNewOrWhenAskingFails() {
        QFETCH(bool, fails);
        QWidget window;
        auto *host = new OverlayHost(&window);
        test::ScriptedEngineApi engine;
        // The question itself throws here; the wrapper must treat that like the answer "not new"
        // and open nothing.
        if (fails) engine.fails(&EngineApi::apiAppReleasesIsNewRelease, std::runtime_error("engine down"));
        else engine.returns(&EngineApi::apiAppReleasesIsNewRelease, false);
        auto *wrapper = new ReleaseNotesWrapper(host);
        host->pushPage(wrapper);
        window.show();
        // Without first waiting for the question, the check for no dialog would pass before the
        // wrapper had done anything.
        QTRY_COMPARE(engine.count(QStringLiteral("apiAppReleasesIsNewRelease")), 1);
        QCoreApplication::processEvents(); // the turn a dialog would open on
        QCOMPARE(host->openDialogs().size(), 0);
    }
};

// Supplies main() with a QApplication, which the widgets above need.
QTEST_MAIN(ReleaseLicensesTest)
#include "release_licenses_test.moc"

// Export and import of effect and effect-mix files through the Library lists, against
// the real engine library: the suggested name, cancelled dialogs, the stored version
// exported, failed writes shown, the round trip, skipped and cancelled imports, and
// damaged, foreign, truncated, newer and other-kind files.
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "library_page_test_support.h"
#include "pages/effect_editor/effect_editor.h"
#include "widgets/app_import_dialog.h"
#include "../waits.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace gl;
using namespace gl::test;

namespace {

// The values are the tab indexes given to LibraryWindow, so they have to follow the page's tab
// order. The enum is unscoped so that it converts to the int used in the data columns.
enum Tab { mixesTab = 0, effectsTab = 1 };

// Returned without the dot, which callers add. The same words serve as the "format" value in the
// files written by badFiles_data().
QString extensionOf(int tab) { return tab == effectsTab ? QStringLiteral("gleffect") : QStringLiteral("glmix"); }

// Stores one record of the tab's kind and returns its id. It blocks until the write is done, so a
// window opened afterwards can list the record. A mix is given one layer, which the engine
// creates.
QString storeNamed(int tab, const QString &name) {
    if (tab == effectsTab) {
        const Effect effect = Effect::create().copyWith(std::nullopt, std::nullopt, name);
        blockOn(effect.write());
        return effect.id();
    }
    const EffectMix mix = EffectMix::create().copyWith(std::nullopt, name, ReadOnlyList<Layer>{blockOn(Layer::create())});
    blockOn(mix.write());
    return mix.id();
}

// Asks the engine and not the list widget, so a record that was stored but not shown is noticed
// too.
int storedCount(int tab) {
    return tab == effectsTab ? int(blockOn(Effect::list()).size()) : int(blockOn(EffectMix::list()).size());
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // On failure QVERIFY returns from this helper only: the test is marked as failed, but the
    // caller runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An unreadable file and an empty one both give an empty array.
QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the system's file dialogs as a user would, from inside their own event loop: each
// one shown is handed to the next step of the queue; a dialog without a step is cancelled.
class FileDialogUser : public QObject {
public:
    // Taken from the front, one for each dialog shown. A step has to close its dialog, or the
    // dialog's own event loop keeps running. Steps may capture test locals by reference, which
    // must still exist when the dialog appears.
    std::deque<std::function<void(QFileDialog *)>> steps;
    // A filter on the application sees the events of every widget, so a dialog created deep inside
    // the page is caught without a pointer to it. The destructor takes the filter off again.
    FileDialogUser() { qApp->installEventFilter(this); }
    ~FileDialogUser() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            std::function<void(QFileDialog *)> step = [](QFileDialog *d) { d->reject(); };
            if (!steps.empty()) {
                // Copied out first, because pop_front() destroys the stored function.
                step = steps.front();
                steps.pop_front();
            }
            // The dialog may be gone before the queued call runs; the guarded pointer is then null
            // and the step is skipped.
            QPointer<QFileDialog> target(dialog);
            // Queued, so the step runs from the event loop after the Show event has been handled.
            // Run directly, it would try to close a dialog that is still being shown.
            QMetaObject::invokeMethod(dialog, [target, step] {
                if (target) step(target);
            }, Qt::QueuedConnection);
        }
        // The event is only observed; returning true would keep it from the dialog.
        return false;
    }
};

// The names a file dialog lists in its folder, as enabled entries.
QStringList listedFiles(QFileDialog *dialog) {
    QStringList names;
    // This is the object name inside Qt's own widget-based file dialog. Without such a view the
    // result is an empty list.
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    if (!view || !view->model()) return names;
    const QAbstractItemModel *model = view->model();
    // Rows are counted below the view's root index, which is the folder on display, and not from
    // the top of the file system model.
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        // A file model can keep names that its filter refuses as disabled rows; a user cannot
        // choose those, so they are left out.
        if (model->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
    }
    return names;
}

// Looks the dialog up anew on each call and returns null when none is open or the open one is of
// another kind. Callers that poll test for null first, then ask for the phase.
AppImportDialog *importDialog(const LibraryWindow &w) {
    AppDialogFrame *frame = w.dialog();
    return frame ? frame->findChild<AppImportDialog *>() : nullptr;
}

// Finds the button by its visible text. It returns false when there is no import dialog or no such
// button, so a caller's QVERIFY fails on the spot.
bool clickImportButton(const LibraryWindow &w, const QString &label) {
    AppImportDialog *dialog = importDialog(w);
    if (!dialog) return false;
    for (AppButton *button : dialog->buttons())
        if (button->text() == label) {
            click(button);
            return true;
        }
    return false;
}

// For tests that differ only by kind: one row for mixes and one for effects.
void addTabColumn() {
    QTest::addColumn<int>("tab");
    QTest::newRow("effect mixes") << int(mixesTab);
    QTest::newRow("effects") << int(effectsTab);
}

} // namespace

class LibraryFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    // Holds the exported and imported files, apart from the engine's data folder, so listing it
    // shows only what a test wrote there.
    QTemporaryDir files;
    const AppLocalizations &texts = AppLocalizations::current();

    // Only joins names. A name such as "blocker/x.glmix" gives a nested path, but no folder is
    // created.
    QString path(const QString &name) const { return QDir(files.path()).filePath(name); }

private slots:
    void initTestCase() { startEngine(dataDir); }
    void init() {
        clearLibrary();
        // Leftovers must go: many tests wait until an exported file exists, and an old one of the
        // same name would end that wait at once.
        for (const QString &name : QDir(files.path()).entryList(QDir::Files)) QFile::remove(path(name));
    }

    void exportWritesTheFile_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suggested");
        // Lower case, the space turned into an underscore and the exclamation mark dropped.
        QTest::newRow("mix") << int(mixesTab) << "Chill Waves!" << "chill_waves";
        QTest::newRow("effect") << int(effectsTab) << "Strobe 2" << "strobe_2";
        // Nothing usable remains of this name, so a fixed word stands in for it.
        QTest::newRow("punctuation only") << int(effectsTab) << "?!." << "untitled";
    }
    void exportWritesTheFile() {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(QString, suggested);
        storeNamed(tab, name);
        LibraryWindow w(tab);
        QTRY_COMPARE(w.listedNames(), QStringList{name});
        const QString target = path("out." + extensionOf(tab));
        // The answer must be queued before the menu entry runs; with an empty queue the save
        // dialog counts as cancelled.
        w.savePaths.push_back(target);
        QVERIFY(w.runMenu(name, texts.exportLabel()));
        QTRY_VERIFY(QFile::exists(target));
        QCOMPARE(w.askedTitles, QStringList{texts.selectOutputFileTitle()});
        // The suggestion carries no extension, although the file chosen here has one.
        QCOMPARE(w.suggestedNames, QStringList{suggested});
        QCOMPARE(w.openDialogs(), 0);
    }

    void cancellingTheSaveDialogExportsNothing() {
        storeNamed(effectsTab, "E");
        LibraryWindow w(effectsTab);
        QTRY_COMPARE(w.listedNames(), QStringList{"E"});
        QVERIFY(w.runMenu("E", texts.exportLabel())); // the queue is empty: cancelled
        QTRY_COMPARE(w.askedTitles.size(), 1);
        test::engineRoundTrip(); // nothing is written after the cancelled save dialog
        QVERIFY(QDir(files.path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(w.openDialogs(), 0);
    }

    void exportTakesTheStoredVersion() {
        const QString id = storeNamed(effectsTab, "E");
        // Read before the editor is touched; it is both the base of the edit and the value
        // expected in the file.
        const Effect stored = blockOn(Effect::read(id));
        LibraryWindow w(effectsTab);
        QTRY_COMPARE(w.listedNames(), QStringList{"E"});
        w.clickRow("E");
        QTRY_VERIFY(qobject_cast<EffectEditor *>(w.tab()->editorContent()));
        auto *editor = qobject_cast<EffectEditor *>(w.tab()->editorContent());
        // Changes the source in the open editor without saving, so the working copy and the stored
        // record now differ. An export taken from the editor would contain "// unsaved".
        editor->core().edit(stored.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "// unsaved"));
        const QString target = path("e.gleffect");
        w.savePaths.push_back(target);
        QVERIFY(w.runMenu("E", texts.exportLabel()));
        QTRY_VERIFY(QFile::exists(target));
        QTRY_COMPARE(blockOn(Effect::readFromFile(target)).source(), stored.source());
    }

    // A path that cannot be written: an alert with the engine's reason, no file.
    void aFailedWriteIsShown_data() { addTabColumn(); }
    void aFailedWriteIsShown() {
        QFETCH(int, tab);
        storeNamed(tab, "X");
        LibraryWindow w(tab);
        QTRY_COMPARE(w.listedNames(), QStringList{"X"});
        // A plain file takes the place of the folder, so the target below it cannot be created.
        // Unlike removed permissions, this also fails for a user with full rights.
        writeFile(path("blocker"), "a file where a folder should be");
        const QString target = path("blocker/x." + extensionOf(tab));
        w.savePaths.push_back(target);
        QVERIFY(w.runMenu("X", texts.exportLabel()));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(texts.exportFailedTitle()));
        // The alert has to carry the reason with the path in it, not just the general title.
        QVERIFY(w.dialogText().contains(QStringLiteral("blocker")));
        QVERIFY(!QFile::exists(target));
    }

    // Export, delete, import: an equal record (ids aside).
    void roundTrip_data() { addTabColumn(); }
    void roundTrip() {
        QFETCH(int, tab);
        const QString id = storeNamed(tab, "R");
        LibraryWindow w(tab);
        QTRY_COMPARE(w.listedNames(), QStringList{"R"});
        const QString file = path("r." + extensionOf(tab));
        w.savePaths.push_back(file);
        QVERIFY(w.runMenu("R", texts.exportLabel()));
        QTRY_VERIFY(QFile::exists(file));
        std::optional<Effect> effect;
        std::optional<EffectMix> mix;
        // Keeps the stored record for comparison; it must be read before the delete below.
        if (tab == effectsTab) effect = blockOn(Effect::read(id));
        else mix = blockOn(EffectMix::read(id));
        QVERIFY(w.runMenu("R", texts.deleteLabel()));
        QTRY_VERIFY(w.dialog());
        QVERIFY(clickDialogButton(w, texts.deleteLabel()));
        // Once the list is empty, an "R" that appears later can only come from the import.
        QTRY_VERIFY(w.listedNames().isEmpty());

        w.openPaths.push_back(QStringList{file});
        click(w.list()->importButton());
        QTRY_VERIFY(importDialog(w) && importDialog(w)->phase() == AppImportDialog::Phase::finished);
        QVERIFY(clickImportButton(w, texts.finish()));
        QTRY_COMPARE(w.listedNames(), QStringList{"R"});
        // The imported record has an id of its own, so it is taken from the only row.
        const QString newId = w.list()->rows()[0].id;
        if (tab == effectsTab) {
            const Effect imported = blockOn(Effect::read(newId));
            // Puts the old id on the imported record, so the comparison covers everything except
            // the id.
            QCOMPARE(imported.copyWith(effect->id()), *effect);
        } else {
            const EffectMix imported = blockOn(EffectMix::read(newId));
            QCOMPARE(imported.copyWith(mix->id()), *mix);
        }
        // The export asked for a file first, so the import's title is the last one recorded.
        QCOMPARE(w.askedTitles.last(), tab == effectsTab ? texts.selectEffectFileTitle() : texts.selectEffectMixFileTitle());
    }

    // Through the system's own dialogs: the suggested name accepted as it stands is saved with
    // the kind's extension, so the import dialog, which lists only such files, offers it.
    void anExportWithTheSuggestedNameCanBeImported_data() { addTabColumn(); }
    void anExportWithTheSuggestedNameCanBeImported() {
        QFETCH(int, tab);
        storeNamed(tab, "Rainbow Drift");
        // With this flag the page opens real file dialogs and does not use the queued paths, so a
        // FileDialogUser has to answer them.
        LibraryWindow w(tab, /*systemFileDialogs=*/true);
        QTRY_COMPARE(w.listedNames(), QStringList{"Rainbow Drift"});
        const QString folder = files.path(), expected = "rainbow_drift." + extensionOf(tab);
        FileDialogUser user;
        QString suggested;
        user.steps.push_back([&](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            suggested = name->text();
            dialog->setDirectory(folder); // the user goes to the folder and keeps the name
            // Writes the suggestion back after the change of folder, so exactly that text is
            // confirmed whatever the change did to the field.
            name->setText(suggested);
            // Return goes through the dialog's normal acceptance, which is where the extension is
            // added: "rainbow_drift" becomes "rainbow_drift.gleffect" for an effect.
            QTest::keyClick(name, Qt::Key_Return);
        });
        QVERIFY(w.runMenu("Rainbow Drift", texts.exportLabel()));
        QTRY_VERIFY(QFile::exists(path(expected)));
        QCOMPARE(suggested, QStringLiteral("rainbow_drift"));
        // Exactly one file, so no second one without the extension was written beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{expected});

        QStringList offered;
        user.steps.push_back([&](QFileDialog *dialog) {
            dialog->setDirectory(folder);
            // The dialog fills its listing in the background, so the names may come later than the
            // folder change. If none appear the dialog is rejected; otherwise its event loop would
            // hold up the test.
            if (!QTest::qWaitFor([&] { return !listedFiles(dialog).isEmpty(); }, gl::test::kHangGuardMs)) {
                dialog->reject();
                return;
            }
            offered = listedFiles(dialog);
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), expected);
            QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
        });
        click(w.list()->importButton());
        QTRY_VERIFY(importDialog(w) && importDialog(w)->phase() == AppImportDialog::Phase::finished);
        QCOMPARE(offered, QStringList{expected});
        QCOMPARE(importDialog(w)->importedCount(), 1);
        QVERIFY(clickImportButton(w, texts.finish()));
        // The original was not deleted, and the import adds a second record of the same name
        // without replacing it.
        QTRY_COMPARE(w.listedNames(), (QStringList{"Rainbow Drift", "Rainbow Drift"}));
    }

    // Three files, the second unreadable: skipped, or the import cancelled there.
    void aBadFileAmongGoodOnes_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("mixes: skip") << int(mixesTab) << true << QStringList{"One", "Three"};
        QTest::newRow("effects: skip") << int(effectsTab) << true << QStringList{"One", "Three"};
        // Cancelled after the error: what was imported before it is listed at once.
        QTest::newRow("mixes: cancel") << int(mixesTab) << false << QStringList{"One"};
        QTest::newRow("effects: cancel") << int(effectsTab) << false << QStringList{"One"};
    }
    void aBadFileAmongGoodOnes() {
        QFETCH(int, tab);
        QFETCH(bool, skip);
        QFETCH(QStringList, listed);
        const QString ext = extensionOf(tab);
        QStringList paths{path("1." + ext), path("2." + ext), path("3." + ext)};
        for (const char *name : {"One", "Three"}) storeNamed(tab, name);
        {
            // Lives in its own block, so it is closed before the library is emptied and the
            // importing window opens.
            LibraryWindow exporter(tab);
            QTRY_COMPARE(exporter.listedNames(), (QStringList{"One", "Three"}));
            // Used in order: "One" goes to the first path and "Three" to the third. The second is
            // left free for the unreadable file.
            exporter.savePaths = {paths[0], paths[2]};
            QVERIFY(exporter.runMenu("One", texts.exportLabel()));
            QTRY_VERIFY(QFile::exists(paths[0]));
            QVERIFY(exporter.runMenu("Three", texts.exportLabel()));
            QTRY_VERIFY(QFile::exists(paths[2]));
        }
        writeFile(paths[1], "not a library file");
        // After this, whatever is listed or stored must have come from the import.
        clearLibrary();

        LibraryWindow w(tab);
        // The library is empty, so there is no name to wait for; the tab's own flag tells that its
        // first read is over.
        QTRY_VERIFY(w.tab() && w.tab()->isListed());
        w.openPaths.push_back(paths);
        click(w.list()->importButton());
        QTRY_VERIFY(importDialog(w) && importDialog(w)->phase() == AppImportDialog::Phase::showError);
        // The error names the second file. The first has been imported by now and the third has
        // not been reached.
        QVERIFY(importDialog(w)->messageText().contains(paths[1]));
        if (skip) {
            QVERIFY(clickImportButton(w, texts.skip()));
            QTRY_VERIFY(importDialog(w) && importDialog(w)->phase() == AppImportDialog::Phase::finished);
            // Two of the three files count; the skipped one does not.
            QCOMPARE(importDialog(w)->importedCount(), 2);
            QVERIFY(clickImportButton(w, texts.finish()));
        } else {
            // Ends the run at the second file: "Three" is not imported, while "One" stays.
            QVERIFY(clickImportButton(w, texts.cancelLabel()));
        }
        QTRY_COMPARE(w.openDialogs(), 0);
        QTRY_COMPARE(w.listedNames(), listed);
        QCOMPARE(storedCount(tab), int(listed.size()));
    }

    void cancellingTheOpenDialogReadsNothing() {
        LibraryWindow w(effectsTab);
        QTRY_VERIFY(w.tab() && w.tab()->isListed());
        // Attached after the first listing, so that read is not counted and any later refresh
        // shows up.
        QSignalSpy refreshed(w.tab(), &LibraryTab::refreshed);
        click(w.list()->importButton()); // the queue is empty: cancelled
        QTRY_COMPARE(w.askedTitles.size(), 1);
        QTRY_COMPARE(w.openDialogs(), 0);
        test::engineRoundTrip(); // nothing is read after the cancelled open dialog
        QCOMPARE(refreshed.count(), 0);
    }

    // Bad files: each one's error is shown, nothing is stored, the list stays.
    void badFiles_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("content"); // "@other" = a file of the other kind
        for (int tab : {int(mixesTab), int(effectsTab)}) {
            const QByteArray kind = tab == mixesTab ? "mix: " : "effect: ";
            const QByteArray key = tab == mixesTab ? "effectMix" : "effect";
            const QByteArray format = tab == mixesTab ? "glmix" : "gleffect";
            // Ends just after the quote that opens a third key, so format and version are complete
            // but the JSON is not. The "truncated" row stops earlier, in the middle of the word
            // "version".
            QTest::newRow(kind + "damaged") << tab << QByteArray("{\"format\": \"" + format + "\", \"version\": 1, \"");
            // The length is given because the data contains zero bytes; without it the array would
            // end at the first one.
            QTest::newRow(kind + "foreign") << tab << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
            QTest::newRow(kind + "truncated") << tab << QByteArray("{\"format\": \"" + format + "\", \"vers");
            // Well-formed, with the right format and key; only the version, 99 against the 1 used
            // above, is too high.
            QTest::newRow(kind + "newer") << tab
                                          << QByteArray("{\"format\": \"" + format + "\", \"version\": 99, \"" + key + "\": {}}");
            QTest::newRow(kind + "empty") << tab << QByteArray();
            QTest::newRow(kind + "other kind") << tab << QByteArray("@other");
        }
    }
    void badFiles() {
        QFETCH(int, tab);
        QFETCH(QByteArray, content);
        storeNamed(tab, "Kept");
        const QString file = path("bad." + extensionOf(tab));
        // Has the engine write a valid file of the other kind, but under this tab's extension, so
        // only the content can give it away. The extra record belongs to the other kind and does
        // not change this tab's count.
        if (content == "@other") {
            const int other = tab == effectsTab ? mixesTab : effectsTab;
            const QString otherId = storeNamed(other, "Other");
            if (other == effectsTab) blockOn(blockOn(Effect::read(otherId)).writeToFile(file));
            else blockOn(blockOn(EffectMix::read(otherId)).writeToFile(file));
        } else {
            writeFile(file, content);
        }
        // Taken after the set-up, so it includes "Kept"; the skipped import must leave it the
        // same.
        const int before = storedCount(tab);
        LibraryWindow w(tab);
        QTRY_COMPARE(w.listedNames(), QStringList{"Kept"});
        w.openPaths.push_back(QStringList{file});
        click(w.list()->importButton());
        QTRY_VERIFY(importDialog(w) && importDialog(w)->phase() == AppImportDialog::Phase::showError);
        QVERIFY(importDialog(w)->messageText().contains(file));
        QVERIFY(clickImportButton(w, texts.skip()));
        QTRY_VERIFY(importDialog(w) && importDialog(w)->phase() == AppImportDialog::Phase::finished);
        QCOMPARE(importDialog(w)->importedCount(), 0);
        QVERIFY(clickImportButton(w, texts.finish()));
        QTRY_COMPARE(w.openDialogs(), 0);
        QCOMPARE(storedCount(tab), before);
        QCOMPARE(w.listedNames(), QStringList{"Kept"});
        // Compares emptiness only: the empty file must still be empty and the others must still
        // have content.
        QCOMPARE(readBytes(file).isEmpty(), content.isEmpty()); // never overwritten
    }
};

QTEST_MAIN(LibraryFilesTest)
#include "library_files_test.moc"

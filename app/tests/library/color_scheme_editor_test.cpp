// The colour-scheme tab and its editor against the real engine library: role rows,
// real hex edits with their 200 ms report, Undo and Save and their buttons, the custom
// role, renames, the guard on create and delete, and the rows read back after a save.
#include "data/effect_color.h"
#include "l10n/app_localizations.h"
#include "../shell/shell_test_support.h"
#include "library_page_test_support.h"
#include "widgets/color_controls.h"
#include "../waits.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace gl;
using namespace gl::test;

namespace {

constexpr int kSchemesTab = 2;

EffectColorScheme storeScheme(const QString &name, RgbColor primary = {10, 20, 30}) {
    const EffectColorScheme base = EffectColorScheme::create();
    const EffectColorScheme scheme = base.copyWith(
        std::nullopt, name, base.roles().with(ColorRole::primary, primary).with(ColorRole::custom, RgbColor{7, 8, 9}));
    blockOn(scheme.write());
    return scheme;
}

EffectColorScheme stored(const QString &id) {
    for (const EffectColorScheme &scheme : blockOn(EffectColorScheme::readAll()))
        if (scheme.id() == id) return scheme;
    throw std::runtime_error("not stored");
}

struct SchemeWindow : LibraryWindow {
    SchemeWindow() : LibraryWindow(kSchemesTab) {}
    EffectColorSchemes *schemes() const { return tabAs<EffectColorSchemes>(); }
    ColorSchemeEditor *editor() const { return schemes() ? schemes()->editor() : nullptr; }
    bool open(const QString &name) {
        if (!QTest::qWaitFor([&] { return rowOf(name) >= 0; }, gl::test::kHangGuardMs)) return false;
        clickRow(name);
        return QTest::qWaitFor([&] { return editor() && editor()->titleLabel()->text() == name; }, gl::test::kHangGuardMs);
    }
    // Types a hex colour into a role's box and leaves it, as a user does.
    void typeHex(ColorRole role, const QString &hex) {
        QLineEdit *line = editor()->roleEditor(role)->hexField()->lineEdit();
        click(line);
        line->selectAll();
        QTest::keyClicks(line, hex);
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason); // the box is left
        QApplication::sendEvent(line, &out);
    }
};

RgbColor primaryOf(const EffectColorScheme &scheme) { return *scheme.roles().find(ColorRole::primary); }

} // namespace

class ColorSchemeEditorTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    const AppLocalizations &texts = AppLocalizations::current();

private slots:
    void initTestCase() {
        startEngine(dataDir);
        installLookForScreenshots();
    }
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); } // a failed row may leave French
    void init() { clearLibrary(); }

    void rowsShowEveryRoleButCustomInEngineOrder() {
        storeScheme("Zed");
        storeScheme("Alpha");
        SchemeWindow w;
        QTRY_COMPARE(w.listedNames(), (QStringList{"Zed", "Alpha"})); // the engine's order
        QCOMPARE(w.list()->rowTile(0)->findChildren<ColorSchemePreview *>().size(), 1);
        QVERIFY(w.open("Alpha"));
        for (ColorRole role : {ColorRole::primary, ColorRole::secondary, ColorRole::tertiary, ColorRole::strobe,
                               ColorRole::spot, ColorRole::wash})
            QVERIFY(w.editor()->roleEditor(role));
        QVERIFY(!w.editor()->roleEditor(ColorRole::custom));
        QVERIFY(!w.editor()->undoButton()->hasAction());
        QVERIFY(!w.editor()->saveButton()->hasAction());
        QCOMPARE(w.editor()->roleEditor(ColorRole::primary)->color(), (RgbColor{10, 20, 30}));
    }

    // A long or odd name is shortened in the library's row (beside its colours and menu) and in
    // the editor's title row (beside Undo and Save), whole in the tooltip.
    void longNamesLeaveTheControlsWhole_data() { addOddNameRows(); }
    void longNamesLeaveTheControlsWhole() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        storeScheme(name);
        SchemeWindow w;
        QVERIFY(w.open(name));
        AppListTile *row = w.list()->rowTile(0);
        QString problem = nameBesideControlsProblem(row->titleLabel(), {w.list()->rowMenu(0), row->findChild<ColorSchemePreview *>()}, name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        w.editor()->updateColorRole(ColorRole::primary, RgbColor{200, 0, 0});
        QTRY_VERIFY(w.editor()->saveButton()->hasAction());
        problem = nameBesideControlsProblem(w.editor()->titleLabel(),
                                            {w.editor()->undoButton(), w.editor()->saveButton()}, name);
        if (isPictureRow(name)) saveScreenshot(w.window, QStringLiteral("library-color-scheme-editor-long-name-%1").arg(language));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A typed colour is an edit 200 ms later; leaving the box unchanged is none.
    void typedColours_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("isEdit");
        QTest::newRow("a new colour") << "FF0000" << true;
        QTest::newRow("the same colour again") << "0A141E" << false;
        QTest::newRow("short form completed") << "F00" << true;
    }
    void typedColours() {
        QFETCH(QString, typed);
        QFETCH(bool, isEdit);
        const EffectColorScheme scheme = storeScheme("S");
        SchemeWindow w;
        QVERIFY(w.open("S"));
        w.typeHex(ColorRole::primary, typed);
        QTRY_VERIFY(!w.editor()->roleEditor(ColorRole::primary)->isReportPending()); // reported, if at all
        QTRY_COMPARE(w.editor()->core().canUndo(), isEdit);
        QCOMPARE(w.editor()->saveButton()->hasAction(), isEdit);
        QCOMPARE(static_cast<bool>(w.nav->onNavigationRequest), isEdit);
        if (isEdit) QCOMPARE(primaryOf(w.editor()->core().workingCopy()), (RgbColor{255, 0, 0}));
    }

    // Undo shows the restored colours; after Save, Undo stays and leaving asks again.
    void undoAndSave() {
        const EffectColorScheme scheme = storeScheme("S");
        SchemeWindow w;
        QVERIFY(w.open("S"));
        ColorSchemeEditor *editor = w.editor();
        editor->updateColorRole(ColorRole::primary, RgbColor{200, 0, 0});
        editor->updateColorRole(ColorRole::wash, RgbColor{0, 0, 200});
        click(editor->saveButton());
        QTRY_COMPARE(primaryOf(stored(scheme.id())), (RgbColor{200, 0, 0}));
        QTRY_VERIFY(!editor->saveButton()->hasAction());
        QVERIFY(!w.nav->onNavigationRequest);
        QVERIFY(editor->undoButton()->hasAction());
        // The rows of the list are read back after the save.
        QTRY_COMPARE(primaryOf(w.schemes()->schemes().front()), (RgbColor{200, 0, 0}));
        click(editor->undoButton());
        QCOMPARE(editor->roleEditor(ColorRole::wash)->color(), scheme.roles().find(ColorRole::wash) ? *scheme.roles().find(ColorRole::wash) : RgbColor{});
        QCOMPARE(editor->roleEditor(ColorRole::primary)->color(), (RgbColor{200, 0, 0}));
        QVERIFY(editor->saveButton()->hasAction());
        QVERIFY(w.nav->onNavigationRequest); // unsaved again: leaving asks
        // The custom role is never shown and passes unchanged through every save.
        click(editor->saveButton());
        QTRY_VERIFY(!editor->saveButton()->hasAction());
        QCOMPARE(*stored(scheme.id()).roles().find(ColorRole::custom), (RgbColor{7, 8, 9}));
    }

    // A colour not reported yet (typed in the box that keeps the focus, or picked in the panel)
    // is handed on before the guard is asked: selecting another scheme at once asks, and the
    // dialog's Save stores that colour.
    void aColourNotReportedYetIsAskedAboutBeforeAnotherSchemeOpens_data() {
        QTest::addColumn<bool>("picked"); // else typed
        QTest::newRow("typed, the box still focused") << false;
        QTest::newRow("picked in the panel") << true;
    }
    void aColourNotReportedYetIsAskedAboutBeforeAnotherSchemeOpens() {
        QFETCH(bool, picked);
        const EffectColorScheme a = storeScheme("A");
        storeScheme("B");
        SchemeWindow w;
        QVERIFY(w.open("A"));
        RgbColorEditor *row = w.editor()->roleEditor(ColorRole::primary);
        RgbColor expected{0, 255, 0};
        if (picked) {
            click(row->swatch());
            QTRY_VERIFY(row->colorPanel() && row->colorPanel()->isVisible());
            ColorWheel *wheel = row->colorPanel()->wheel();
            const QPoint at(wheel->width() / 2 + wheel->width() / 5, wheel->height() / 2);
            expected = RgbColorConversion::fromColor(wheel->pick(at).toRgb());
            QTest::mouseClick(wheel, Qt::LeftButton, {}, at);
        } else {
            w.window.activateWindow(); // the box keeps the focus, as for a user
            QVERIFY(QTest::qWaitForWindowActive(&w.window));
            QLineEdit *line = row->hexField()->lineEdit();
            click(line);
            QTRY_VERIFY(line->hasFocus());
            line->selectAll();
            QTest::keyClicks(line, QStringLiteral("00FF00"));
        }
        QVERIFY(!(expected == primaryOf(a)));
        w.clickRow("B");
        QTRY_VERIFY(w.dialogText().contains(texts.unsavedChangesQuestion()));
        QVERIFY(clickDialogButton(w, texts.saveLabel()));
        QTRY_COMPARE(w.editor()->titleLabel()->text(), QStringLiteral("B"));
        QCOMPARE(primaryOf(stored(a.id())), expected);
    }

    // Creating a scheme while the open one has edits asks first (Cancel keeps them).
    void creatingAsksTheGuard_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expectedOpen");
        QTest::newRow("Don't Save") << texts.dontSaveLabel() << "New";
        QTest::newRow("Cancel") << texts.cancelLabel() << "S";
    }
    void creatingAsksTheGuard() {
        QFETCH(QString, button);
        QFETCH(QString, expectedOpen);
        storeScheme("S");
        SchemeWindow w;
        QVERIFY(w.open("S"));
        w.editor()->updateColorRole(ColorRole::primary, RgbColor{1, 1, 1});
        click(w.list()->addButton());
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.submitName("New"));
        QTRY_VERIFY(w.dialogText().contains(texts.unsavedChangesQuestion()));
        QVERIFY(clickDialogButton(w, button));
        QTRY_COMPARE(w.openDialogs(), 0);
        QTRY_COMPARE(w.editor()->titleLabel()->text(), expectedOpen);
        QVERIFY(w.listedNames().contains("New")); // stored and listed either way
        QCOMPARE(w.editor()->core().hasUnsavedChanges(), expectedOpen == "S");
    }

    // Deleting the open scheme asks the guard first; Cancel there deletes nothing.
    void deletingTheOpenSchemeAsksTheGuard() {
        const EffectColorScheme scheme = storeScheme("S");
        SchemeWindow w;
        QVERIFY(w.open("S"));
        w.editor()->updateColorRole(ColorRole::primary, RgbColor{1, 1, 1});
        QVERIFY(w.runMenu("S", texts.deleteLabel()));
        QTRY_VERIFY(w.dialogText().contains(texts.unsavedChangesQuestion()));
        QVERIFY(clickDialogButton(w, texts.cancelLabel()));
        QTRY_COMPARE(w.openDialogs(), 0);
        test::engineRoundTrip(); // a delete would have asked the engine, and its alert followed the answer
        QCOMPARE(w.openDialogs(), 0); // no delete alert after Cancel
        QCOMPARE(w.listedNames(), QStringList{"S"});
        QVERIFY(w.editor()->core().hasUnsavedChanges());
    }

    // The open scheme tapped again, Save in the dialog: the editor opens what was stored.
    void tappingTheOpenSchemeAfterADialogSave() {
        storeScheme("A");
        SchemeWindow w;
        QVERIFY(w.open("A"));
        w.editor()->updateColorRole(ColorRole::primary, RgbColor{5, 6, 7});
        w.clickRow("A");
        QTRY_VERIFY(w.dialog());
        QVERIFY(clickDialogButton(w, texts.saveLabel()));
        QTRY_COMPARE(w.openDialogs(), 0);
        QTRY_VERIFY(!w.editor()->core().canUndo()); // a new editor
        QCOMPARE(w.editor()->roleEditor(ColorRole::primary)->color(), (RgbColor{5, 6, 7}));
        QVERIFY(!w.editor()->saveButton()->hasAction());
    }

    // Save in the save-changes dialog stores the edits, and the rows show them.
    void dialogSaveUpdatesTheRows() {
        const EffectColorScheme a = storeScheme("A");
        storeScheme("B");
        SchemeWindow w;
        QVERIFY(w.open("A"));
        w.editor()->updateColorRole(ColorRole::primary, RgbColor{99, 98, 97});
        w.clickRow("B");
        QTRY_VERIFY(w.dialog());
        QVERIFY(clickDialogButton(w, texts.saveLabel()));
        QTRY_COMPARE(w.editor()->titleLabel()->text(), QStringLiteral("B"));
        QVERIFY(!w.editor()->core().canUndo());
        QVERIFY(!w.editor()->saveButton()->hasAction());
        QCOMPARE(primaryOf(stored(a.id())), (RgbColor{99, 98, 97}));
        QTRY_COMPARE(primaryOf(w.schemes()->schemes().front()), (RgbColor{99, 98, 97}));
        // Back to A: the saved colours, not the ones of an older list read.
        QVERIFY(w.open("A"));
        QCOMPARE(w.editor()->roleEditor(ColorRole::primary)->color(), (RgbColor{99, 98, 97}));
    }
};

QTEST_MAIN(ColorSchemeEditorTest)
#include "color_scheme_editor_test.moc"

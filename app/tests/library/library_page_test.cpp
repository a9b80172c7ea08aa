// The Library page against the real engine library: the tab strip and its guard, the
// effect-mix and effect lists (order, selection, create, rename, duplicate, delete,
// update embedded), bad names, a failed read and a library of a thousand items.
#include "../shell/library_lock.h"
#include "../shell/shell_test_support.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "library_page_test_support.h"
#include "pages/effect_editor/effect_editor.h"
#include "widgets/effect_parameter_editors.h"
#include "pages/effect_mix_editor/effect_mix_editor.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "pages/effect_mix_editor/layer_editor.h"
#include "widgets/color_controls.h"
#include "widgets/curve_painter.h"
#include "../waits.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace gl;
using namespace gl::test;

namespace {

// The values are the tab strip's own indices: they are passed to LibraryWindow and compared with
// tabController()->index(). Data rows cast them to int because QFETCH and the "tab" column use
// that exact type, and Qt Test rejects a row value of another type.
enum Tab { mixesTab = 0, effectsTab = 1, schemesTab = 2 };

// Stores an item of the tab's kind; answers its id.
QString storeNamed(int tab, const QString &name) {
    // The item is created with a fresh id and then copied with the wanted name. Each std::nullopt
    // passes over one field, so the id answered is the one that was stored.
    if (tab == effectsTab) {
        const Effect effect = Effect::create().copyWith(std::nullopt, std::nullopt, name);
        // Blocking until the write is done lets a window opened afterwards list the item on its
        // first read.
        blockOn(effect.write());
        return effect.id();
    }
    if (tab == mixesTab) {
        const EffectMix mix = EffectMix::create().copyWith(std::nullopt, name);
        blockOn(mix.write());
        return mix.id();
    }
    // Any value other than the two tested above ends up here, as a colour scheme.
    const EffectColorScheme scheme = EffectColorScheme::create().copyWith(std::nullopt, name);
    blockOn(scheme.write());
    return scheme.id();
}

// Asks the engine, not the page, so that a test can tell a change that was stored from one that
// merely shows in the list. The names come back sorted, so expectations do not depend on the order
// the engine answers in.
QStringList storedNames(int tab) {
    QStringList names;
    if (tab == effectsTab)
        for (const EffectItem &item : blockOn(Effect::list())) names << item.name;
    else if (tab == mixesTab)
        for (const EffectMixItem &item : blockOn(EffectMix::list())) names << item.name;
    else
        for (const EffectColorScheme &scheme : blockOn(EffectColorScheme::readAll())) names << scheme.name();
    names.sort();
    return names;
}

// The three editors are told apart by casts, one after another. Without a tab, or with no editor
// open, the casts fail on the null pointer and the answer is an empty string, so waiting loops may
// poll this before anything is shown.
QString editorTitle(const LibraryWindow &w) {
    QWidget *content = w.tab() ? w.tab()->editorContent() : nullptr;
    if (auto *e = qobject_cast<EffectEditor *>(content)) return e->title();
    if (auto *m = qobject_cast<EffectMixEditor *>(content)) return m->title();
    if (auto *c = qobject_cast<ColorSchemeEditor *>(content)) return c->titleLabel()->text();
    return QString();
}

// Makes unsaved edits in the open editor (the name is left alone).
void editOpenItem(const LibraryWindow &w) {
    // There is no check for a missing tab here: call this only after openItem() has succeeded.
    QWidget *content = w.tab()->editorContent();
    if (auto *e = qobject_cast<EffectEditor *>(content)) {
        const Effect &working = e->core().workingCopy();
        // Appending a comment line to the source makes the working copy differ from the stored
        // effect while its name stays the same, so editorTitle() still finds the item by name.
        QVERIFY(e->core().edit(working.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                working.source() + QStringLiteral("\n// edited"))));
    } else if (auto *m = qobject_cast<EffectMixEditor *>(content)) {
        const Layer layer = blockOn(Layer::create());
        // The mix's layers are replaced by a single new one; the two fields skipped before it
        // include the name.
        QVERIFY(m->core().edit(m->core().workingCopy().copyWith(std::nullopt, std::nullopt, ReadOnlyList<Layer>{layer})));
    } else if (auto *c = qobject_cast<ColorSchemeEditor *>(content)) {
        c->updateColorRole(ColorRole::primary, RgbColor{1, 2, 3});
    }
    // An editor with unsaved edits shows itself by the navigation guard it installs. A failing
    // QVERIFY in a helper leaves just the helper: the test is marked as failed, but its caller
    // runs on.
    QVERIFY(w.nav->onNavigationRequest);
}

// Waits for `count` rows, taps `name` and waits for its editor.
bool openItem(LibraryWindow &w, int count, const QString &name) {
    // The count has to match exactly, so the caller passes the number of items it stored. Both
    // waits answer false when they run out of time; wrap the call in QVERIFY to stop the test
    // there.
    if (!QTest::qWaitFor([&] { return w.listedNames().size() == count; }, gl::test::kHangGuardMs)) return false;
    w.clickRow(name);
    return QTest::qWaitFor([&] { return editorTitle(w) == name; }, gl::test::kHangGuardMs);
}

// The caller hands in the texts, so the title is in the language the window was built with and not
// in that of the fixture's English member.
QString failureTitle(LibraryAction action, const AppLocalizations &t) {
    switch (action) {
    case LibraryAction::open: return t.openFailedTitle();
    case LibraryAction::create: return t.createFailedTitle();
    case LibraryAction::rename: return t.renameFailedTitle();
    case LibraryAction::duplicate: return t.duplicateFailedTitle();
    case LibraryAction::remove: return t.deleteFailedTitle();
    case LibraryAction::updateEmbedded: return t.updateEmbeddedFailedTitle();
    }
    return {};
}

// With "A" listed: opens the add dialog (no action) or runs A's menu entry `action`.
bool startAction(LibraryWindow &w, const QString &action) {
    // Waiting for exactly this list makes sure the first read has landed before a button or menu
    // is used.
    if (!QTest::qWaitFor([&] { return w.listedNames() == QStringList{"A"}; }, gl::test::kHangGuardMs)) return false;
    // The data tables write "create" as an empty action, since it has no entry in a row's menu.
    if (action.isEmpty()) click(w.list()->addButton());
    else if (!w.runMenu("A", action)) return false;
    return QTest::qWaitFor([&] { return w.dialog() != nullptr; }, gl::test::kHangGuardMs);
}

void addTabColumn() {
    // Columns must be declared before the first row is added, so each _data function calls this,
    // directly or through addTabLanguageRows(), ahead of its rows.
    QTest::addColumn<int>("tab");
}

// Rows of the tabs (colour schemes too, or not) in English and French.
void addTabLanguageRows(bool schemes) {
    addTabColumn();
    QTest::addColumn<QString>("language");
    // Two rows per language, or three with colour schemes: four or six in all, with tags such as
    // "effects, fr". Qt Test turns the const char * into a QString, which matches the column's
    // type.
    for (const char *language : {"en", "fr"}) {
        QTest::addRow("effect mixes, %s", language) << int(mixesTab) << language;
        QTest::addRow("effects, %s", language) << int(effectsTab) << language;
        if (schemes) QTest::addRow("color schemes, %s", language) << int(schemesTab) << language;
    }
}

} // namespace

// One engine serves the whole run, so the tests share a single library on disk. Each data row
// starts from an emptied library and ends with the language back at English; a test has to store
// what it needs before it opens its window.
class LibraryPageTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    // Meant for the rows and tests that run in English. Tests that switch the language ask
    // AppLocalizations::current() again after switching.
    const AppLocalizations &texts = AppLocalizations::current();

private slots:
    void initTestCase() {
        // The same directory is used later by LibraryLock, which has to hold the very library the
        // engine works on.
        startEngine(dataDir);
        installLookForScreenshots();
    }
    void init() { clearLibrary(); }
    // Qt Test calls this after a failed row too, so a French row that stops early cannot leave its
    // language to the next one.
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }

    // In the smallest window (500 x 400 less the rail and the title bar) every editor's Undo and
    // Save stay whole inside the window: the side column gives way, not the controls.
    void theEditorsFitTheSmallestWindow_data() { addTabLanguageRows(true); }
    void theEditorsFitTheSmallestWindow() {
        QFETCH(int, tab);
        QFETCH(QString, language);
        // The language is set before the window exists, so the editor's texts are created in it
        // and the layout is measured with the real label lengths.
        AppLocalizations::setCurrent(language);
        storeNamed(tab, QStringLiteral("Small"));
        LibraryWindow w(tab);
        // This leaves 418 x 365 for the page.
        w.window.resize(500 - 82, 400 - 35);
        QVERIFY(openItem(w, 1, QStringLiteral("Small")));
        QWidget *editor = w.tab()->editorContent();
        QList<AppButton *> buttons;
        for (AppButton *b : editor->findChildren<AppButton *>())
            if (b->text() == AppLocalizations::current().undoLabel() || b->text() == AppLocalizations::current().saveLabel())
                buttons << b;
        // The buttons are found by their shown text, so exactly two means that both labels are
        // there and that neither appears twice. Without this check an empty list would let the
        // loop below pass.
        QCOMPARE(buttons.size(), 2);
        for (AppButton *b : buttons) {
            QTRY_VERIFY(b->isVisible());
            // A button narrower than its size hint would have its label cut, even if the button
            // itself lay inside the window.
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
            // The button's corner is mapped to window coordinates first, because its own geometry
            // is relative to its parent. The contains() test then wants the whole rectangle
            // inside, not just a part.
            QVERIFY2(w.window.rect().contains(QRect(b->mapTo(&w.window, QPoint()), b->size())), qPrintable(b->text()));
        }
    }

    // In the smallest window nothing of an editor's column is out of reach: an expanded layer
    // with a filter (its 90-wide curve box) and a parameter's Min/Max row are wider than the
    // column there, which then scrolls sideways too.
    void wideColumnsScrollSideways_data() { addTabLanguageRows(false); }
    void wideColumnsScrollSideways() {
        QFETCH(int, tab);
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        const Effect effect = Effect::create().withName(QStringLiteral("Small")).withParameters(
            ReadOnlyList<EffectParameter>{EffectParameter(EffectParameter_Float{QStringLiteral("width"), 6, 1, 30})});
        if (tab == effectsTab) {
            blockOn(effect.write());
        } else {
            const Curve curve(ReadOnlyList<Key>({Key{0, 0.15, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}}));
            const LayerTransform onBeat(curve, CurveParameters_Custom{}, Binding_Beat{}, Target::opacity);
            // The layer carries both causes of width: the effect with its numeric parameter and
            // the transform with its curve.
            const Layer layer = blockOn(Layer::create()).withEffect(effect).withTransforms(ReadOnlyList<LayerTransform>{onBeat});
            blockOn(EffectMix::create().withName(QStringLiteral("Small")).withLayers(ReadOnlyList<Layer>{layer}).write());
        }
        LibraryWindow w(tab);
        w.window.resize(500 - 82, 400 - 35);
        QVERIFY(openItem(w, 1, QStringLiteral("Small")));
        QWidget *editor = w.tab()->editorContent();
        if (tab == mixesTab) {
            // The tiles may come after the editor's title, so they are awaited before one is taken
            // from the list.
            QTRY_VERIFY(!editor->findChildren<LayerTile *>().isEmpty());
            LayerTile *tile = editor->findChildren<LayerTile *>().first();
            QTest::mouseClick(tile->header(), Qt::LeftButton);
            // The curve box is looked for inside the expanded tile: measuring a collapsed layer
            // would miss the content this test is about.
            QTRY_VERIFY(tile->isExpanded() && !tile->editor()->findChildren<MiniCurve *>().isEmpty());
        } else {
            QTRY_VERIFY(!editor->findChildren<EffectParameterNumeric *>().isEmpty());
        }
        // Where a column's content is wider than the column, its horizontal scroll bar is shown.
        int wide = 0;
        // Answers what is wrong, or an empty string. The overflow is the content's width less the
        // viewport's: content of 300 in a viewport of 260 gives a cut of 40, so the bar must be
        // visible and its maximum at least 40. Content that fits is passed over.
        const auto hiddenSideways = [&] {
            QStringList hidden;
            // The check is polled many times, so the count starts again with each call; otherwise
            // wide columns from earlier layouts would add up.
            wide = 0;
            for (QScrollArea *scroll : editor->findChildren<QScrollArea *>()) {
                if (!scroll->isVisible() || !scroll->widget()) continue;
                const int cut = scroll->widget()->width() - scroll->viewport()->width();
                if (cut <= 0) continue;
                ++wide;
                if (!scroll->horizontalScrollBar()->isVisible() || scroll->horizontalScrollBar()->maximum() < cut)
                    hidden << QStringLiteral("%1 px of a column out of reach").arg(cut);
            }
            return hidden.join(QStringLiteral(", "));
        };
        // The fixture is wider than the column: a check that finds no wide column proves nothing.
        QString hidden;
        // The assignment inside the condition keeps the result of the last poll, so the failure
        // message describes the state at the time-out and not the first, half-built layout.
        QTRY_VERIFY2_WITH_TIMEOUT((hidden = hiddenSideways()).isEmpty() && wide >= 1,
                                  qPrintable(hidden.isEmpty() ? QStringLiteral("no column is wider than its content") : hidden),
                                  30000);
    }

    void emptyLibraryShowsHeaderListAndHint_data() {
        addTabColumn();
        QTest::addColumn<QString>("hint");
        // Whether the list panel offers an import button: the mixes and effects lists do, the
        // colour schemes list does not.
        QTest::addColumn<bool>("imports");
        QTest::newRow("effect mixes") << int(mixesTab) << texts.selectEffectMixHint() << true;
        QTest::newRow("effects") << int(effectsTab) << texts.selectEffectHint() << true;
        QTest::newRow("color schemes") << int(schemesTab) << texts.selectColorSchemeHint() << false;
    }
    void emptyLibraryShowsHeaderListAndHint() {
        QFETCH(int, tab);
        QFETCH(QString, hint);
        QFETCH(bool, imports);
        LibraryWindow w(tab);
        QTRY_VERIFY(w.tab());
        // A row count of 0 is also what a list shows before its first read has come back. Waiting
        // until the tab is listed makes the check below speak of an empty library and not of an
        // unfinished read.
        QTRY_VERIFY(w.tab()->isListed());
        QCOMPARE(w.list()->rowCount(), 0);
        QVERIFY(w.tab()->hintLabel());
        QCOMPARE(w.tab()->hintLabel()->text(), hint);
        QCOMPARE(w.list()->importButton() != nullptr, imports);
        QCOMPARE(w.list()->window()->isVisible(), true);
    }

    // Name, then id, code unit by code unit; colour schemes keep the engine's order.
    void order_data() {
        addTabColumn();
        QTest::newRow("effect mixes") << int(mixesTab);
        QTest::newRow("effects") << int(effectsTab);
    }
    void order() {
        QFETCH(int, tab);
        QStringList ids;
        // The two equal names are at positions 1 and 3, and their ids are needed below to settle
        // the tie.
        for (const char *name : {"b", "a", "B", "a", "ab"}) ids << storeNamed(tab, name);
        LibraryWindow w(tab);
        // By code unit the capital B (0x42) comes before a (0x61), and "a" comes before "ab"
        // because it is its prefix. A locale-aware sort would place "B" beside "b".
        QTRY_COMPARE(w.listedNames(), (QStringList{"B", "a", "a", "ab", "b"}));
        // QString's < also compares code units, so it names the id that has to come first among
        // the two equal names. Row 0 is "B", which makes row 1 the first "a".
        const QString first = ids[1] < ids[3] ? ids[1] : ids[3];
        QCOMPARE(w.list()->rows()[1].id, first);
    }

    // A tap reads the stored record, also on the selected row again.
    void selectingReadsTheStoredRecord_data() {
        addTabColumn();
        QTest::newRow("effect mixes") << int(mixesTab);
        QTest::newRow("effects") << int(effectsTab);
    }
    void selectingReadsTheStoredRecord() {
        QFETCH(int, tab);
        const QString id = storeNamed(tab, "A");
        storeNamed(tab, "B");
        LibraryWindow w(tab);
        QVERIFY(openItem(w, 2, "A"));
        QVERIFY(w.isSelected("A"));
        // Changed behind the page: a second tap asks the guard again and reads it again.
        if (tab == effectsTab) blockOn(blockOn(Effect::read(id)).copyWith(std::nullopt, std::nullopt, "A2").write());
        else blockOn(blockOn(EffectMix::read(id)).copyWith(std::nullopt, "A2").write());
        int asked = 0;
        // Takes the place of the page's guard: it counts the question and answers true, which lets
        // the navigation go on.
        w.nav->onNavigationRequest = [&asked]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_return true;
        };
        // The list has not been read again, so the row still carries the old name; only the editor
        // can show "A2", and only if the record was read anew.
        w.clickRow("A");
        QTRY_COMPARE(editorTitle(w), QStringLiteral("A2"));
        QCOMPARE(asked, 1);
        // The handler holds a reference to the local counter, so it is taken out before the test
        // ends.
        w.nav->clearNavigationRequest();
    }

    // Another row while the editor has unsaved edits: the save-changes dialog first.
    void selectingAsksTheGuard_data() {
        addTabColumn();
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expectedEditor");
        for (int tab : {int(mixesTab), int(effectsTab), int(schemesTab)}) {
            const QByteArray kind = tab == mixesTab ? "mixes" : tab == effectsTab ? "effects" : "schemes";
            // Save and Don't Save both let the selection move on to B; they differ in what happens
            // to the edits. Cancel is the one that stays on A.
            QTest::newRow(kind + ": Save") << tab << texts.saveLabel() << "B";
            QTest::newRow(kind + ": Don't Save") << tab << texts.dontSaveLabel() << "B";
            QTest::newRow(kind + ": Cancel") << tab << texts.cancelLabel() << "A";
        }
    }
    void selectingAsksTheGuard() {
        QFETCH(int, tab);
        QFETCH(QString, button);
        QFETCH(QString, expectedEditor);
        storeNamed(tab, "A");
        storeNamed(tab, "B");
        LibraryWindow w(tab);
        QVERIFY(openItem(w, 2, "A"));
        editOpenItem(w);
        w.clickRow("B");
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(texts.unsavedChangesTitle()));
        QVERIFY(clickDialogButton(w, button));
        QTRY_COMPARE(w.openDialogs(), 0);
        // This waits as well, because after Save or Don't Save the new record still has to be read
        // once the dialog has closed.
        QTRY_COMPARE(editorTitle(w), expectedEditor);
        QVERIFY(w.isSelected(expectedEditor));
        // Cancel keeps the edits and their guard; otherwise the new item opens clean.
        QCOMPARE(static_cast<bool>(w.nav->onNavigationRequest), expectedEditor == "A");
    }

    void switchingTabsAsksTheGuard_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expectedTab");
        // 1 is effectsTab, the tab that was tapped, and 2 is schemesTab, where Cancel stays.
        QTest::newRow("Save") << texts.saveLabel() << 1;
        QTest::newRow("Don't Save") << texts.dontSaveLabel() << 1;
        QTest::newRow("Cancel") << texts.cancelLabel() << 2;
    }
    void switchingTabsAsksTheGuard() {
        QFETCH(QString, button);
        QFETCH(int, expectedTab);
        storeNamed(schemesTab, "A");
        storeNamed(effectsTab, "E");
        LibraryWindow w(schemesTab);
        QVERIFY(openItem(w, 1, "A"));
        editOpenItem(w);
        w.clickTab(effectsTab);
        QTRY_VERIFY(w.dialog());
        QVERIFY(clickDialogButton(w, button));
        QTRY_COMPARE(w.openDialogs(), 0);
        // The index is checked after the dialog has closed, since the switch waits for the guard's
        // answer.
        QTRY_COMPARE(w.page->tabController()->index(), expectedTab);
        if (expectedTab == effectsTab) {
            QTRY_COMPARE(w.listedNames(), QStringList{"E"});
            QVERIFY(w.tab()->hintLabel()); // nothing selected in the new tab
            // The guard belonged to the scheme's editor. Were it still installed, the next
            // navigation would ask about an editor that is no longer open.
            QVERIFY(!w.nav->onNavigationRequest);
        } else {
            QCOMPARE(editorTitle(w), QStringLiteral("A"));
        }
    }

    void createSelectsTheNewItem_data() {
        addTabColumn();
        QTest::newRow("effect mixes") << int(mixesTab);
        QTest::newRow("effects") << int(effectsTab);
        QTest::newRow("color schemes") << int(schemesTab);
    }
    void createSelectsTheNewItem() {
        QFETCH(int, tab);
        LibraryWindow w(tab);
        QTRY_VERIFY(w.tab());
        click(w.list()->addButton());
        QTRY_VERIFY(w.dialog());
        // The spaces around the name are the point here: a name with some other character in it is
        // kept whole, while blankNamesAreRefused() covers one made of spaces alone.
        QVERIFY(w.submitName(QStringLiteral("  New ")));
        QTRY_COMPARE(w.listedNames(), QStringList{"  New "}); // taken as entered
        QTRY_COMPARE(editorTitle(w), QStringLiteral("  New "));
        QVERIFY(w.isSelected("  New "));
        // The stored name is compared too, so trimming on the way to the engine would show even if
        // the list displayed the text as typed.
        QCOMPARE(storedNames(tab), QStringList{"  New "});
    }

    // A name of only spaces: an alert, nothing stored, the list as it was.
    void blankNamesAreRefused_data() {
        addTabColumn();
        QTest::addColumn<QString>("action"); // create, or a menu entry
        for (int tab : {int(mixesTab), int(effectsTab), int(schemesTab)}) {
            const QByteArray kind = tab == mixesTab ? "mixes" : tab == effectsTab ? "effects" : "schemes";
            QTest::newRow(kind + ": create") << tab << QString();
            QTest::newRow(kind + ": rename") << tab << texts.renameLabel();
            QTest::newRow(kind + ": duplicate") << tab << texts.duplicateLabel();
        }
    }
    void blankNamesAreRefused() {
        QFETCH(int, tab);
        QFETCH(QString, action);
        storeNamed(tab, "A");
        LibraryWindow w(tab);
        // With an empty action this opens the add dialog, otherwise the row's menu entry, so the
        // three ways of naming an item share the steps below.
        QVERIFY(startAction(w, action));
        QVERIFY(w.submitName(QStringLiteral("   ")));
        QTRY_VERIFY(w.dialogText().contains(texts.blankNameText()));
        QVERIFY(clickDialogButton(w, texts.closeLabel()));
        // Closing the alert leaves no dialog behind: the name dialog it came from has gone as
        // well.
        QTRY_COMPARE(w.openDialogs(), 0);
        // Both sides are checked: the engine for a write that should not have happened, the list
        // for a row added or renamed without one.
        QCOMPARE(storedNames(tab), QStringList{"A"});
        QCOMPARE(w.listedNames(), QStringList{"A"});
    }

    // A rename of the open item reaches its editor and keeps its unsaved edits.
    void renamingTheOpenItem_data() {
        addTabColumn();
        QTest::newRow("effect mixes") << int(mixesTab);
        QTest::newRow("effects") << int(effectsTab);
        QTest::newRow("color schemes") << int(schemesTab);
    }
    void renamingTheOpenItem() {
        QFETCH(int, tab);
        storeNamed(tab, "A");
        LibraryWindow w(tab);
        QVERIFY(openItem(w, 1, "A"));
        editOpenItem(w);
        QVERIFY(w.runMenu("A", texts.renameLabel()));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.submitName(QStringLiteral("Z")));
        QTRY_COMPARE(w.listedNames(), QStringList{"Z"});
        // The editor shows the new name although it was not opened again; reading the record anew
        // would have thrown the edits away.
        QTRY_COMPARE(editorTitle(w), QStringLiteral("Z"));
        QVERIFY(w.isSelected("Z"));
        QVERIFY(w.nav->onNavigationRequest); // the edits are still unsaved
        // The new name is in the library while the other edits are not, so a rename is a write of
        // its own and does not wait for Save.
        QCOMPARE(storedNames(tab), QStringList{"Z"});
    }

    void duplicatingKeepsTheSelection_data() {
        addTabColumn();
        QTest::newRow("effect mixes") << int(mixesTab);
        QTest::newRow("effects") << int(effectsTab);
        QTest::newRow("color schemes") << int(schemesTab);
    }
    void duplicatingKeepsTheSelection() {
        QFETCH(int, tab);
        const QString id = storeNamed(tab, "A");
        // std::in_place fills both updates with a value, 7 and "f1", where std::nullopt would
        // leave the fields as they are. The checks on the copy mean something only because the
        // original has both fields set.
        if (tab == mixesTab) // a mix of a scene's fixture: its copy belongs to neither
            blockOn(blockOn(EffectMix::read(id))
                        .copyWith(std::nullopt, std::nullopt, std::nullopt, OptionalUpdate<int64_t>(std::in_place, 7),
                                  OptionalUpdate<QString>(std::in_place, QStringLiteral("f1")))
                        .write());
        LibraryWindow w(tab);
        QVERIFY(openItem(w, 1, "A"));
        QVERIFY(w.runMenu("A", texts.duplicateLabel()));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.submitName(QStringLiteral("Copy")));
        QTRY_COMPARE(w.listedNames(), (QStringList{"A", "Copy"}));
        QVERIFY(w.isSelected("A"));
        QCOMPARE(editorTitle(w), QStringLiteral("A"));
        if (tab == mixesTab) {
            // Index 1 is the copy, as the list was just compared with "A", "Copy".
            const EffectMix copy = blockOn(EffectMix::read(w.list()->rows()[1].id));
            QVERIFY(!copy.sceneId());
            QVERIFY(!copy.fixtureId());
            QVERIFY(copy.id() != id);
        }
    }

    // Deleting the open item clears the selection; deleting another keeps it.
    void deleting_data() {
        addTabColumn();
        QTest::addColumn<bool>("deleteOpen");
        for (int tab : {int(mixesTab), int(effectsTab), int(schemesTab)}) {
            const QByteArray kind = tab == mixesTab ? "mixes" : tab == effectsTab ? "effects" : "schemes";
            QTest::newRow(kind + ": the open one") << tab << true;
            QTest::newRow(kind + ": another one") << tab << false;
        }
    }
    void deleting() {
        QFETCH(int, tab);
        QFETCH(bool, deleteOpen);
        storeNamed(tab, "A");
        storeNamed(tab, "B");
        LibraryWindow w(tab);
        QVERIFY(openItem(w, 2, "A"));
        // A is the open item in every row of the table; only the item to be deleted changes.
        const QString doomed = deleteOpen ? "A" : "B";
        QVERIFY(w.runMenu(doomed, texts.deleteLabel()));
        QTRY_VERIFY(w.dialog());
        const QString question = tab == mixesTab    ? texts.deleteEffectMixQuestion()
                                 : tab == effectsTab ? texts.deleteEffectQuestion()
                                                     : texts.deleteColorSchemeQuestion();
        QVERIFY(w.dialogText().contains(question));
        // The confirmation's button has the same text as the menu entry, but it is looked up in
        // the dialog.
        QVERIFY(clickDialogButton(w, texts.deleteLabel()));
        QTRY_COMPARE(w.listedNames(), QStringList{deleteOpen ? "B" : "A"});
        QCOMPARE(storedNames(tab), QStringList{deleteOpen ? "B" : "A"});
        if (deleteOpen) {
            QVERIFY(w.tab()->hintLabel());
            // The missing editor alone would not be enough: a selected id left in the list would
            // point at a record that no longer exists.
            QVERIFY(!w.list()->selectedId());
        } else {
            QCOMPARE(editorTitle(w), QStringLiteral("A"));
            QVERIFY(w.isSelected("A"));
        }
    }

    // The row read fails (deleted behind the page): the mark goes back to the open record.
    void failedReadPutsTheMarkBack_data() {
        addTabColumn();
        QTest::newRow("effect mixes") << int(mixesTab);
        QTest::newRow("effects") << int(effectsTab);
    }
    void failedReadPutsTheMarkBack() {
        QFETCH(int, tab);
        storeNamed(tab, "A");
        const QString gone = storeNamed(tab, "B");
        LibraryWindow w(tab);
        QVERIFY(openItem(w, 2, "A"));
        // Deleted straight through the engine, and the page's list is not read again, so row B can
        // still be tapped.
        if (tab == effectsTab) blockOn(Effect::deleteById(gone));
        else blockOn(EffectMix::deleteById(gone));
        // The capture has to be in place before the tap, or the message could be printed before
        // anyone listens.
        test::LogCapture log;
        w.clickRow("B");
        // A is open and marked both before and after the failure, so without this wait the checks
        // below could pass before the read had even been tried.
        QTRY_VERIFY(log.has(QStringLiteral("Unhandled error in select: "))); // the failed read has landed
        QVERIFY(w.isSelected("A"));
        QCOMPARE(editorTitle(w), QStringLiteral("A"));
        // The engine's reason is shown, not only printed.
        QTRY_VERIFY(w.dialogText().contains(texts.openFailedTitle()));
        QVERIFY(w.dialogText().contains(QStringLiteral("The item could not be read: ")));
    }

    // Another program holds the library, so the engine's write fails: the action's alert names
    // the failure with the engine's message, and the list stays as it was. A delete or update
    // alert stays open beneath it, for another try or Cancel.
    void failedListActionsSayWhy_data() {
        addTabColumn();
        QTest::addColumn<QString>("action"); // create, or a menu entry
        QTest::addColumn<int>("failure");    // LibraryAction
        QTest::addColumn<QString>("locale");
        for (int tab : {int(effectsTab), int(schemesTab)}) {
            const QByteArray kind = tab == effectsTab ? "effects" : "schemes";
            QTest::newRow(kind + ": create") << tab << QString() << int(LibraryAction::create) << "en";
            QTest::newRow(kind + ": rename") << tab << texts.renameLabel() << int(LibraryAction::rename) << "en";
            QTest::newRow(kind + ": duplicate") << tab << texts.duplicateLabel() << int(LibraryAction::duplicate) << "en";
            QTest::newRow(kind + ": delete") << tab << texts.deleteLabel() << int(LibraryAction::remove) << "en";
        }
        QTest::newRow("effects: update embedded") << int(effectsTab) << texts.updateEmbeddedLabel()
                                                  << int(LibraryAction::updateEmbedded) << "en";
        // The menu entry is written out because the rows are built while English is current, and
        // the texts member would give the English label.
        QTest::newRow("effects: delete, in French") << int(effectsTab) << QStringLiteral("Supprimer")
                                                    << int(LibraryAction::remove) << "fr";
    }
    void failedListActionsSayWhy() {
        QFETCH(int, tab);
        QFETCH(QString, action);
        QFETCH(int, failure);
        QFETCH(QString, locale);
        AppLocalizations::setCurrent(locale);
        const AppLocalizations &shown = AppLocalizations::current();
        const QString title = failureTitle(LibraryAction(failure), shown);
        storeNamed(tab, "A");
        LibraryWindow w(tab);
        // The dialog is opened before the lock is taken, so the list can still be read and the
        // failure falls on the action's own write.
        QVERIFY(startAction(w, action));
        // Delete and update ask for confirmation in an alert, which outlives the failure; create,
        // rename and duplicate use a name dialog, which does not.
        const bool inAlert = failure == int(LibraryAction::remove) || failure == int(LibraryAction::updateEmbedded);
        {
            // The lock lasts only for this block. It is held until the failure is shown, and it is
            // gone before storedNames() reads the library below.
            LibraryLock lock(dataDir.path());
            QVERIFY(lock.isLocked());
            // For a delete the confirming button has the menu entry's text, so the action column
            // serves for both; the update alert has a label of its own.
            if (inAlert) QVERIFY(clickDialogButton(w, failure == int(LibraryAction::remove) ? action : shown.updateLabel()));
            else QVERIFY(w.submitName(QStringLiteral("B")));
            // The longer limit leaves room for a write that waits for the lock for a while before
            // it gives up.
            QTRY_VERIFY_WITH_TIMEOUT(w.dialogText().contains(title), test::kHangGuardMs);
        }
        // This is SQLite's own message for a busy database. Finding it in the dialog shows that
        // the engine's reason reaches the user next to the action's title.
        QVERIFY2(w.dialogText().contains(QStringLiteral("database is locked")), qPrintable(w.dialogText()));
        // Two dialogs are the confirmation with the failure on top of it; one is the failure
        // alone. Closing the failure below takes one off each count.
        QCOMPARE(w.openDialogs(), inAlert ? 2 : 1);
        if (failure == int(LibraryAction::remove) && tab == effectsTab)
            saveScreenshot(w.window, QStringLiteral("library-delete-failed-") + locale);
        QVERIFY(clickDialogButton(w, shown.closeLabel()));
        QTRY_COMPARE(w.openDialogs(), inAlert ? 1 : 0);
        QCOMPARE(storedNames(tab), QStringList{"A"});
        QCOMPARE(w.listedNames(), QStringList{"A"});
        AppLocalizations::setCurrent(QStringLiteral("en"));
    }

    void theLatestSelectionWins() {
        for (const char *name : {"A", "B", "C"}) storeNamed(effectsTab, name);
        LibraryWindow w(effectsTab);
        QTRY_COMPARE(w.listedNames().size(), 3);
        // The three taps follow each other without waiting, so the reads for A and C may still be
        // under way when B is tapped.
        w.clickRow("A");
        w.clickRow("C");
        w.clickRow("B");
        QTRY_COMPARE(editorTitle(w), QStringLiteral("B"));
        test::engineRoundTrip(); // an older row's read, if it came late, has landed by now
        QCOMPARE(editorTitle(w), QStringLiteral("B"));
        QVERIFY(w.isSelected("B"));
    }

    // "Update Embedded" takes the stored effect, not the editor's unsaved work.
    void updateEmbeddedUsesTheStoredEffect() {
        const QString id = storeNamed(effectsTab, "E");
        const Effect original = blockOn(Effect::read(id));
        // The copy is embedded before the source is changed below. That leaves three different
        // sources: the mix's old copy, the stored effect ending in "// stored", and the editor's
        // text ending in "// edited".
        const Effect embedded = blockOn(original.embed());
        const Layer layer = blockOn(Layer::create()).copyWith(std::nullopt, embedded);
        const EffectMix mix = EffectMix::create().copyWith(std::nullopt, QStringLiteral("M"), ReadOnlyList<Layer>{layer});
        blockOn(mix.write());
        const Effect stored = original.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                original.source() + QStringLiteral("\n// stored"));
        // Written under the same id, so the engine can match the stored effect with the copy
        // embedded in the mix.
        blockOn(stored.write());

        LibraryWindow w(effectsTab);
        QVERIFY(openItem(w, 1, "E"));
        editOpenItem(w);
        QVERIFY(w.runMenu("E", texts.updateEmbeddedLabel()));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(texts.updateEmbeddedText()));
        QVERIFY(clickDialogButton(w, texts.updateLabel()));
        QTRY_COMPARE(w.openDialogs(), 0);
        const EffectMix updated = blockOn(EffectMix::read(mix.id()));
        // Equality with the stored source rules out both wrong results: the old copy left in
        // place, and the editor's unsaved text written into the mix.
        QCOMPARE(updated.layers()[0].effect()->source(), stored.source());
    }

    // In the smallest window, with an item open, the list panel lies beside the editor, never under
    // it; an odd name in a row is shortened beside the row's menu (and a colour scheme's colours,
    // which give way before the name down to one), which stay whole; in a list longer than its
    // place the last row scrolls clear of the status box at the window's foot.
    void oddNamesLeaveTheRowsControlsWhole_data() {
        addTabColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        const QStringList names = test::oddNames();
        // These tags go by position with the first three entries of test::oddNames(), so a change
        // of order there has to be repeated here.
        const QStringList kinds{"5,000 characters", "emoji", "right to left"};
        for (int tab : {int(mixesTab), int(effectsTab), int(schemesTab)}) {
            const char *kind = tab == mixesTab ? "effect mixes" : tab == effectsTab ? "effects" : "color schemes";
            for (int i = 0; i < 3; ++i) QTest::addRow("%s, %s", kind, qPrintable(kinds[i])) << tab << names[i] << "en";
            QTest::addRow("%s, emoji, French", kind) << tab << names[1] << "fr";
        }
    }
    void oddNamesLeaveTheRowsControlsWhole() {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        // Names sort before and after the ordinary ones: the odd name is the first row and the last.
        storeNamed(tab, QStringLiteral("0 ") + name);
        // The names run from "Item 00" to "Item 11", and with the two odd ones make 14 rows,
        // indices 0 to 13. By code unit "0" sorts before "I" and "~" after it; the odd names are
        // also stored first and last.
        for (int i = 0; i < 12; ++i) storeNamed(tab, QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')));
        storeNamed(tab, QStringLiteral("~ ") + name);
        LibraryWindow w(tab);
        w.window.resize(500 - 82, 400 - 35);
        QTRY_COMPARE(w.listedNames().size(), 14);
        // With an item open the editor takes the room and the list is at its narrowest.
        w.clickRow(QStringLiteral("Item 00"));
        QTRY_COMPARE(editorTitle(w), QStringLiteral("Item 00"));
        // The tab's two parts: what holds the list, what holds the editor.
        const auto partOf = [&](QWidget *widget) {
            while (widget && widget->parentWidget() != w.tab()) widget = widget->parentWidget();
            // The loop climbs until the parent is the tab itself. A widget that is not inside the
            // tab runs out of parents and gives null, which the check below catches.
            return widget;
        };
        QWidget *column = partOf(w.list()), *area = partOf(w.tab()->editorContent());
        QVERIFY(column && area && column != area);
        const auto inWindow = [&](QWidget *widget) { return QRect(widget->mapTo(&w.window, QPoint()), widget->size()); };
        // The editor's part must lie wholly inside the window and may not overlap the list's part.
        // Polled, because the layout settles after the editor has opened.
        QTRY_VERIFY2(!inWindow(column).intersects(inWindow(area)) && w.window.rect().contains(inWindow(area)),
                     qPrintable(QStringLiteral("the list ends at %1, the editor runs from %2 to %3")
                                    .arg(inWindow(column).right()).arg(inWindow(area).left()).arg(inWindow(area).right())));
        // Answers a description of the first problem found in the row, or an empty string, so the
        // same check can be polled for the first row and the last.
        const auto rowProblem = [&](int index) {
            AppListTile *tile = w.list()->rowTile(index);
            if (!tile) return QStringLiteral("row %1 is not built").arg(index);
            QList<QWidget *> controls{w.list()->rowMenu(index)};
            if (tab == schemesTab) {
                auto *preview = tile->findChild<ColorSchemePreview *>();
                // One visible colour is enough here, since the boxes give way before the name
                // does; theListsKeepTheirWidthWhereThereIsRoom() asks for all of them.
                if (!preview || !preview->boxes().first()->isVisible()) return QStringLiteral("row %1 shows no colours").arg(index);
                controls << preview;
            }
            if (controls.contains(nullptr)) return QStringLiteral("row %1 lacks its menu").arg(index);
            // Being beside the controls is not enough for a name: squeezed to almost nothing it
            // would pass that check, so it has to keep a least width too.
            if (tile->titleLabel()->width() < LibraryListPanel::kNameRoom)
                return QStringLiteral("row %1 leaves its name %2").arg(index).arg(tile->titleLabel()->width());
            return test::nameBesideControlsProblem(tile->titleLabel(), controls, w.listedNames()[index]);
        };
        QString problem;
        QTRY_VERIFY2((problem = rowProblem(0)).isEmpty(), qPrintable(problem));
        if (test::isPictureRow(name)) {
            const char *kind = tab == mixesTab ? "effect-mixes" : tab == effectsTab ? "effects" : "color-schemes";
            saveScreenshot(w.window, QStringLiteral("library-%1-long-names-small-%2").arg(QLatin1String(kind), language));
        }
        QScrollArea *scroll = w.list()->scrollArea();
        // A maximum above 0 shows that the list really is longer than its place; otherwise
        // scrolling to the end would test nothing.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Rows are built as they come into view, so the last one may not exist until the scrolling
        // has taken effect. Hence the wait, and the "not built" answer of rowProblem().
        QTRY_VERIFY2((problem = rowProblem(13)).isEmpty(), qPrintable(problem));
        QVERIFY2((problem = lastRowProblem(scroll, w.list()->rowTile(13))).isEmpty(), qPrintable(problem));
    }

    // Where the window has room the list panels keep the Part's widths and a colour scheme's row
    // shows all its colours.
    void theListsKeepTheirWidthWhereThereIsRoom_data() {
        addTabColumn();
        QTest::addColumn<int>("width");
        QTest::newRow("effect mixes") << int(mixesTab) << 200;
        QTest::newRow("effects") << int(effectsTab) << 200;
        QTest::newRow("color schemes") << int(schemesTab) << 300;
    }
    void theListsKeepTheirWidthWhereThereIsRoom() {
        QFETCH(int, tab);
        QFETCH(int, width);
        // The long name is stored to press on the widths: neither the panel may grow for it nor a
        // scheme's colours shrink.
        storeNamed(tab, test::oddNames()[0]);
        storeNamed(tab, QStringLiteral("Open"));
        LibraryWindow w(tab);
        QTRY_COMPARE(w.listedNames().size(), 2);
        w.clickRow(QStringLiteral("Open"));
        QTRY_COMPARE(editorTitle(w), QStringLiteral("Open"));
        QTRY_COMPARE(w.list()->width(), width);
        // Only rows of colour schemes have a preview to check.
        if (tab != schemesTab) return;
        for (int i = 0; i < 2; ++i) {
            auto *preview = w.list()->rowTile(i)->findChild<ColorSchemePreview *>();
            QVERIFY(preview);
            for (ColorBox *box : preview->boxes()) QVERIFY(box->isVisible());
        }
    }

    void aThousandItemsBuildOnlyTheRowsInView() {
        // Padding to four digits, "Effect 0000" to "Effect 0999", makes the order by name the same
        // as the order by number, so the last one stored is also the last row.
        for (int i = 0; i < 1000; ++i) storeNamed(effectsTab, QStringLiteral("Effect %1").arg(i, 4, 10, QLatin1Char('0')));
        LibraryWindow w(effectsTab);
        QTRY_COMPARE(w.list()->rowCount(), 1000);
        // All 1000 items count as rows, but widgets exist for fewer than 60 of them. The bound
        // leaves room for some rows around the view while still failing if the whole list were
        // built.
        QVERIFY(w.list()->builtRowCount() < 60);
        w.clickRow(QStringLiteral("Effect 0999"));
        QTRY_COMPARE(editorTitle(w), QStringLiteral("Effect 0999"));
        // Checked again after going to the far end, because rows built on the way and never
        // released would pass the first check and fail here.
        QVERIFY(w.list()->builtRowCount() < 60);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The .moc include after
// it is required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(LibraryPageTest)
#include "library_page_test.moc"

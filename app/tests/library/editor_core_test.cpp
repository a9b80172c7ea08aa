// The editor core against the real engine library: undo steps, the unsaved flag, the
// navigation guard through edits, undos and saves, the save-changes dialog, and saves
// that fail.
#include "core/async.h"
#include "engine/api/effect_color.h"
#include "engine/api/initialize.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "library_test_support.h"
#include "pages/library/editor_core.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace gl;
using namespace gl::test;

namespace {

// Builds a variant whose primary colour is pure red at the given strength. Id and name are passed
// as nullopt and stay as they were, so the result still belongs to the same stored record. Two
// calls with the same red on the same scheme compare equal, which the tests use for their expected
// values.
EffectColorScheme withPrimary(const EffectColorScheme &scheme, int red) {
    return scheme.copyWith(std::nullopt, std::nullopt, scheme.roles().with(ColorRole::primary, RgbColor{red, 0, 0}));
}

// Reads the schemes back from the engine on each call, so a comparison tests what was really
// written and not what the core remembers. A missing id throws, so no default record can slip into
// a comparison.
EffectColorScheme storedScheme(const QString &id) {
    for (const EffectColorScheme &scheme : blockOn(EffectColorScheme::readAll()))
        if (scheme.id() == id) return scheme;
    throw std::runtime_error("scheme not stored");
}

// Asks the guard; the answer lands in *answer.
void askNavigation(AppNavigation *nav, std::optional<bool> *answer) {
    // The lambda captures nothing and takes both pointers as parameters: parameters are copied
    // into the coroutine's frame, while captures would go away with the temporary lambda at the
    // first suspension. The optional behind the pointer must outlive the answer, so callers wait
    // for has_value() before they return.
    detach([](AppNavigation *n, std::optional<bool> *out) -> QCoro::Task<void> {
        *out = co_await n->requestNavigation();
    }(nav, answer));
}

// Hosts one editor core on a page, with a store callback that writes to the engine or fails on
// demand. The callback captures this, so the window must stay where it was built. The core is a
// member of the derived struct and is therefore destroyed before the HostWindow base it works
// with.
struct CoreWindow : HostWindow {
    QWidget *owner = new QWidget;
    std::unique_ptr<EditorCore<EffectColorScheme>> core;
    int stores = 0;
    bool failStores = false;

    explicit CoreWindow(const EffectColorScheme &scheme) {
        host->pushPage(owner);
        core = std::make_unique<EditorCore<EffectColorScheme>>(
            owner, scheme, [this](const EffectColorScheme &s) -> QCoro::Task<void> {
                ++stores;
                // Thrown before the write starts, so a failed save leaves the engine's record as
                // it was. The tests look for this text in the error dialog.
                if (failStores) throw EngineCallError(QStringLiteral("the library is read-only"));
                co_await s.write();
            });
        show();
    }
    // Looks at the navigation's own handler, not at the core's flag, so a test can compare the
    // two.
    bool guarded() const { return static_cast<bool>(nav->onNavigationRequest); }
};

} // namespace

class EditorCoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    // Only a placeholder: init() replaces it before each test function and each data row.
    EffectColorScheme scheme{QString(), QString(), {}};

private slots:
    void initTestCase() { startEngine(dataDir); }
    void init() {
        // Red starts at 1 and the record is written to the engine, so a core built from it begins
        // clean. The library is not emptied here; the tests find their scheme by id.
        scheme = withPrimary(EffectColorScheme::create().copyWith(std::nullopt, QStringLiteral("Warm")), 1);
        blockOn(scheme.write());
    }

    // Steps: e = an edit with a new colour, r = the working copy reported again,
    // u = undo, s = save.
    void steps_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("undoSteps");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("an edit sets the guard") << "e" << 1 << true << true;
        QTest::newRow("a report equal to the copy is no edit") << "r" << 0 << false << false;
        QTest::newRow("a repeated report adds no step") << "err" << 1 << true << true;
        // The edits run from red 2 to red 12. The eleventh pushes out the oldest step, the state
        // with red 1, and leaves ten.
        QTest::newRow("eleven edits keep ten steps") << "eeeeeeeeeee" << 10 << true << true;
        QTest::newRow("undo on an empty list does nothing") << "u" << 0 << false << false;
        QTest::newRow("undo back to the stored record is clean") << "eu" << 0 << false << false;
        QTest::newRow("save clears the guard and keeps the steps") << "ees" << 2 << false << false;
        // The edit makes red 2 and Save stores it; Undo then returns to red 1. The undo list is
        // empty again, yet the copy differs from the stored record, so it counts as unsaved.
        QTest::newRow("undo after save sets the guard again") << "esu" << 0 << true << true;
        QTest::newRow("an edit after save sets it again") << "ese" << 2 << true << true;
    }
    void steps() {
        QFETCH(QString, steps);
        QFETCH(int, undoSteps);
        QFETCH(bool, unsaved);
        QFETCH(bool, guarded);
        CoreWindow w(scheme);
        // Attached after the core is built, so only signals caused by the steps are counted.
        QSignalSpy changed(w.core.get(), &EditorCoreBase::changed);
        // Matches the red that init() stored. The increment comes before use, so the first edit
        // has red 2 and no edit repeats the current copy; a repeat would make edit() return false.
        int red = 1;
        for (QChar step : steps) {
            switch (step.toLatin1()) {
            case 'e': QVERIFY(w.core->edit(withPrimary(w.core->workingCopy(), ++red))); break;
            case 'r': QVERIFY(!w.core->edit(w.core->workingCopy())); break;
            case 'u': w.core->undo(); break;
            case 's': QVERIFY(blockOn(w.core->save())); break;
            }
        }
        QCOMPARE(int(w.core->undoList().size()), undoSteps);
        QCOMPARE(w.core->canUndo(), undoSteps > 0);
        QCOMPARE(w.core->hasUnsavedChanges(), unsaved);
        QCOMPARE(w.guarded(), guarded);
        QCOMPARE(w.core->isGuardSet(), guarded);
        // Of the rows above only "r" gets here: a report equal to the working copy must not even
        // emit the signal.
        if (!steps.contains('e') && !steps.contains('u')) QCOMPARE(changed.count(), 0);
        // What Save stored is what the engine holds.
        if (steps.contains('s')) QCOMPARE(storedScheme(scheme.id()), w.core->storedRecord());
    }

    void elevenEditsReachBackTenSteps() {
        CoreWindow w(scheme);
        // Eleven edits, red 2 to 12. Ten undos walk back from 12 to 2, and the list is then empty.
        for (int red = 2; red <= 12; ++red) w.core->edit(withPrimary(w.core->workingCopy(), red));
        for (int i = 0; i < 10; ++i) w.core->undo();
        QVERIFY(!w.core->canUndo());
        // The state before the first edit is gone: the oldest step reached is the first edit.
        QCOMPARE(w.core->workingCopy(), withPrimary(scheme, 2));
    }

    void failedSaveShowsTheErrorAndKeepsTheEdits() {
        CoreWindow w(scheme);
        w.core->edit(withPrimary(scheme, 99));
        w.failStores = true;
        QSignalSpy saved(w.core.get(), &EditorCoreBase::saved);
        // save() reports the failure as false and does not let the exception through; the reason
        // reaches the user in a dialog, which is waited for next.
        QVERIFY(!blockOn(w.core->save()));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("the library is read-only")));
        QCOMPARE(saved.count(), 0);
        QVERIFY(w.core->hasUnsavedChanges());
        QVERIFY(w.core->isGuardSet());
        QCOMPARE(w.core->workingCopy(), withPrimary(scheme, 99));
        // The engine still holds the scheme with red 1, while the working copy keeps red 99.
        QCOMPARE(storedScheme(scheme.id()), scheme);
    }

    // The guard's dialog: which button, what the navigation answers, what is stored.
    void saveChangesDialog_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("discarded");
        const AppLocalizations &texts = AppLocalizations::current();
        QTest::newRow("Save") << texts.saveLabel() << true << true << false;
        QTest::newRow("Don't Save") << texts.dontSaveLabel() << true << false << true;
        QTest::newRow("Cancel") << texts.cancelLabel() << false << false << false;
    }
    void saveChangesDialog() {
        QFETCH(QString, button);
        QFETCH(bool, goesOn);
        QFETCH(bool, stored);
        QFETCH(bool, discarded);
        CoreWindow w(scheme);
        bool discardRan = false;
        // Records whether the discard hook ran. Of the three buttons, only Don't Save may call it.
        w.core->onDiscard = [&discardRan]() -> QCoro::Task<void> {
            discardRan = true;
            co_return;
        };
        const EffectColorScheme edited = withPrimary(scheme, 77);
        w.core->edit(edited);
        std::optional<bool> answer;
        // Started without blocking, because the answer comes only after a button is clicked, and
        // the test itself has to click it.
        askNavigation(w.nav, &answer);
        QTRY_VERIFY(w.dialog());
        const QString text = w.dialogText();
        QVERIFY(text.contains(AppLocalizations::current().unsavedChangesTitle()));
        QVERIFY(text.contains(AppLocalizations::current().unsavedChangesQuestion()));
        QVERIFY(clickDialogButton(w, button));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, goesOn);
        QCOMPARE(discardRan, discarded);
        QCOMPARE(storedScheme(scheme.id()), stored ? edited : scheme);
        // Saved: clean and unguarded; otherwise the edits and the guard stay.
        QCOMPARE(w.core->hasUnsavedChanges(), !stored);
        // Don't Save lets the navigation go on but does not clean the core: it runs the discard
        // hook, and both the edits and the guard are still there afterwards.
        QCOMPARE(w.core->isGuardSet(), !stored);
    }

    void dialogSaveThatFailsStaysOpenWithTheError() {
        CoreWindow w(scheme);
        w.core->edit(withPrimary(scheme, 55));
        w.failStores = true;
        std::optional<bool> answer;
        askNavigation(w.nav, &answer);
        QTRY_VERIFY(w.dialog());
        QVERIFY(clickDialogButton(w, AppLocalizations::current().saveLabel()));
        QTRY_COMPARE(w.openDialogs(), 2); // the error above the still open question
        QVERIFY(w.dialogText().contains(QStringLiteral("the library is read-only")));
        QVERIFY(clickDialogButton(w, AppLocalizations::current().closeLabel()));
        QTRY_COMPARE(w.openDialogs(), 1);
        QVERIFY(clickDialogButton(w, AppLocalizations::current().cancelLabel()));
        // The failed save gave no answer to the navigation. It arrives only when the question
        // itself is cancelled, and it is false.
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!*answer);
        QVERIFY(w.core->hasUnsavedChanges());
    }

    // Records handed in by the holder.
    void recordsHandedIn_data() {
        QTest::addColumn<bool>("otherId");
        QTest::addColumn<bool>("keepsEdits");
        QTest::newRow("another item resets and clears the guard") << true << false;
        QTest::newRow("a new name keeps the edits") << false << true;
    }
    void recordsHandedIn() {
        QFETCH(bool, otherId);
        QFETCH(bool, keepsEdits);
        CoreWindow w(scheme);
        w.core->edit(withPrimary(scheme, 40));
        // Either a fresh record with an id of its own, or the same id under a new name. The id
        // decides whether the core starts over or keeps its edits.
        const EffectColorScheme handed = otherId ? EffectColorScheme::create().copyWith(std::nullopt, QStringLiteral("Cold"))
                                                 : scheme.copyWith(std::nullopt, QStringLiteral("Warmer"));
        w.core->setRecord(handed);
        QCOMPARE(w.core->workingCopy().name(), handed.name());
        QCOMPARE(w.core->hasUnsavedChanges(), keepsEdits);
        QCOMPARE(w.core->isGuardSet(), keepsEdits);
        QCOMPARE(w.core->canUndo(), keepsEdits);
        // The rename is merged into the working copy: the expected record has the edited red 40
        // together with the new name.
        if (keepsEdits) QCOMPARE(w.core->workingCopy(), withPrimary(scheme, 40).copyWith(std::nullopt, handed.name()));
    }

    void endingTheCoreClearsOnlyItsOwnGuard_data() {
        QTest::addColumn<bool>("replacedMeanwhile");
        QTest::newRow("its own guard is cleared") << false;
        QTest::newRow("a guard set by someone else stays") << true;
    }
    void endingTheCoreClearsOnlyItsOwnGuard() {
        QFETCH(bool, replacedMeanwhile);
        CoreWindow w(scheme);
        w.core->edit(withPrimary(scheme, 30));
        if (replacedMeanwhile)
            w.nav->onNavigationRequest = []() -> QCoro::Task<std::optional<bool>> { co_return false; };
        // Destroys the core while the navigation is still alive, so the handler it leaves behind
        // can be inspected. A handler that replaced the core's own must survive this.
        w.core.reset();
        QCOMPARE(static_cast<bool>(w.nav->onNavigationRequest), replacedMeanwhile);
    }
};

QTEST_MAIN(EditorCoreTest)
#include "editor_core_test.moc"

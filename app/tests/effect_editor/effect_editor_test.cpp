// The effect editor page against the real engine library in a scratch data directory:
// a syntax error on line 3 marks line 3 and fixing it shows the new colours; only the
// edited effect's errors are shown; the pending code report is flushed by Save, Ctrl+S
// and navigation; Undo, the Data tab, parameters and another effect opened.
#include "../shell/shell_test_support.h"
#include "effect_editor_test_support.h"
#include "core/async.h"
#include "engine/api/initialize.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/effect_editor/effect_editor.h"
#include "pages/effect_editor/effect_parameters_section.h"
#include "pages/effect_editor/add_parameter_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_markdown.h"
#include "widgets/app_tabs.h"
#include "pages/effect_editor/code_editor.h"
#include "widgets/effect_color_editor.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/preview_fixture.h"
#include "../waits.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace gl;
using gl::test::choose;
using gl::test::HostWindow;
using gl::test::showActive;

namespace {

const QString kBroken = QStringLiteral("function render(frame) {\n"
                                       "  const lights = [];\n"
                                       "  const x = ;\n"
                                       "  return lights;\n"
                                       "}\n");

// Builds a source that gives every light of a frame the same colour. Tests compare the result with
// the editor's text and with the stored source, so it must come out the same for the same numbers.
// Each arg() fills the lowest marker left, so r, g and b land in %1, %2 and %3 in that order.
QString solid(int r, int g, int b) {
    return QStringLiteral("function render(frame) {\n"
                          "  const lights = [];\n"
                          "  for (let i = 0; i < frame.count; i++) lights.push([%1, %2, %3]);\n"
                          "  return lights;\n"
                          "}\n")
        .arg(r)
        .arg(g)
        .arg(b);
}

const QString kThrows = QStringLiteral("function render(frame) {\n"
                                       "  throw new Error('boom');\n"
                                       "}\n");

// Leaves the first two arguments of copyWith empty, so the new effect keeps the id that create()
// gave it. The write is waited for, so a test may read the effect back by its id as soon as this
// returns.
Effect storedEffect(const QString &name, const QString &source) {
    const Effect effect = Effect::create().copyWith(std::nullopt, std::nullopt, name, EffectRuntime::javascript, source);
    blockOn(effect.write());
    return effect;
}

// Whether every light of the preview shows this colour.
bool previewShows(PreviewFixture *preview, QColor colour) {
    // A preview without a strip or without an image counts as not showing the colour yet, so
    // callers can poll this while the first frame is on its way.
    if (!preview->fixed()) return false;
    const QImage &image = preview->fixed()->image();
    if (image.isNull()) return false;
    // Looks at one row of pixels, y = 5, over the whole width, so the strip must be at least 6
    // pixels high. One column of another colour, such as a light not yet repainted, is enough for
    // false.
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 5) != colour) return false;
    return true;
}

// A 1200 by 800 window with one editor page, shown and active. The editor's callback holds a
// pointer to this object and appends to reported, so the window must stay where it was built, as a
// local of the test, while the editor lives.
struct EditorWindow : HostWindow {
    EffectEditor *editor;
    // The working copies the editor handed to its callback, oldest first. Tests read the size as
    // the number of edits reported and back() as the latest one.
    std::vector<Effect> reported;

    using Documentation = std::function<QString(const Effect &, const EffectColorScheme &)>;
    // Without a documentation function the editor still fills the Data pane by itself, which the
    // tab test relies on. A test passes one only to make it fail.
    explicit EditorWindow(const Effect &effect, Documentation documentation = {},
                          const EffectColorScheme &scheme = EffectColorScheme::create())
        : HostWindow(QSize(1200, 800)) {
        EffectEditorConfig config{scheme, effect, [this](const Effect &e) { reported.push_back(e); },
                                  std::move(documentation)};
        editor = new EffectEditor(config, host);
        host->pushPage(editor);
        // The window has to be active before a test types, because the code pane gets the keyboard
        // focus only in an active window.
        showActive(*this);
    }
    CodeEditor *code() const { return editor->codePane(); }
    // Replaces the code by typing it.
    void type(const QString &source) {
        // The keys go to the code pane directly, but the focus is waited for first, so that the
        // pane is in the state it has when a user types.
        code()->setFocus();
        QTRY_VERIFY(code()->hasFocus());
        // Ctrl+A and Delete empty the pane first, so the text typed below replaces the old code
        // instead of being added to it.
        QTest::keyClick(code(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(code(), Qt::Key_Delete);
        // Line breaks are sent as Return keys between the pieces. A source of five lines that ends
        // in a line break splits into six pieces, the last one empty, so five Returns are sent and
        // the final line break is kept. Tests compare the result with solid() character by
        // character.
        const QStringList lines = source.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(code(), Qt::Key_Return);
            QTest::keyClicks(code(), lines[i]);
        }
    }
    // Takes the keys of the editor's error map, which are line numbers counted from 1, and drops
    // the messages. The result can be compared with a plain list such as {3}.
    std::vector<int> markedLines() const {
        std::vector<int> lines;
        for (const auto &[line, message] : editor->errorLines()->errors()) lines.push_back(line);
        return lines;
    }
};


} // namespace

// Each test stores its own effect in the engine, opens an EditorWindow on it and drives the editor
// by keys, clicks or direct calls. The engine and its data directory are shared by the whole run,
// so effects of earlier tests are still stored; tests find theirs by id. What passes through the
// engine or a delay is polled with the QTRY macros, and what the editor does within the call is
// checked at once.
class EffectEditorTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    // Qt Test runs this once before the first test. The engine has to be running before
    // storedEffect is called, since that writes through it.
    void initTestCase() {
        gl::test::startEnglishEngine(dataDir);
        gl::test::installLookForScreenshots();
    }
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); } // a failed row may leave French

    // Goes from a good source to a broken one and back to a good one, so that both the setting and
    // the clearing of the marks are seen in one editor.
    void aSyntaxErrorOnLine3MarksLine3AndTheFixShowsTheNewColours() {
        EditorWindow w(storedEffect(QStringLiteral("Red"), solid(255, 0, 0)));
        // The red frame must have been shown before the code is broken; otherwise the later check
        // that the strip kept its colour would have nothing to hold on to.
        QTRY_VERIFY_WITH_TIMEOUT(previewShows(w.editor->preview(), QColor(255, 0, 0)), test::kHangGuardMs);
        w.type(kBroken);
        QTRY_COMPARE_WITH_TIMEOUT(w.markedLines(), std::vector<int>{3}, test::kHangGuardMs);
        const QString message = w.editor->errorPane()->text();
        QVERIFY(!message.isEmpty());
        QCOMPARE(w.editor->errorLines()->errors().at(3), message);
        QCOMPARE(w.code()->visibleMarks().size(), size_t(1));
        QCOMPARE(w.code()->visibleMarks().front().block, 2);
        // The strip keeps what it played.
        QVERIFY(previewShows(w.editor->preview(), QColor(255, 0, 0)));

        w.type(solid(0, 255, 0));
        // Green in the strip means the engine has run the corrected source. The marks and the
        // error text can then be checked without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(previewShows(w.editor->preview(), QColor(0, 255, 0)), test::kHangGuardMs);
        QVERIFY(w.markedLines().empty());
        QCOMPARE(w.editor->errorPane()->text(), QString());
        QCOMPARE(w.editor->workingCopy().source(), solid(0, 255, 0));
        // A source that runs is still not a saved one; only saving clears this state.
        QVERIFY(w.editor->core().hasUnsavedChanges());
    }

    // An effect that paints the scheme's primary colour shows the page's scheme in the strip.
    void thePreviewPlaysThePagesColorScheme() {
        const EffectColorScheme base = EffectColorScheme::create();
        // Changes the primary role alone and keeps the rest of the scheme. The colour 10, 200, 30
        // stands nowhere in the effect's source, so the strip can show it only if the page's
        // scheme reached the engine.
        const EffectColorScheme scheme =
            base.copyWith(std::nullopt, std::nullopt, base.roles().with(ColorRole::primary, RgbColor{10, 200, 30}));
        const QString primary = QStringLiteral("function render(frame) {\n"
                                               "  const lights = [];\n"
                                               "  for (let i = 0; i < frame.count; i++) lights.push(frame.colors.primary);\n"
                                               "  return lights;\n"
                                               "}\n");
        EditorWindow w(storedEffect(QStringLiteral("Primary"), primary), {}, scheme);
        QTRY_VERIFY_WITH_TIMEOUT(previewShows(w.editor->preview(), QColor(10, 200, 30)), test::kHangGuardMs);
    }

    // Sends a broken copy and its correction one right after the other, so that the error of the
    // first can arrive when the second is already the working copy. Such a late error must leave
    // neither a mark nor a text.
    void aCompileErrorOfACopyAlreadyReplacedLeavesNoMark() {
        EditorWindow w(storedEffect(QStringLiteral("Quick fix"), solid(255, 0, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(previewShows(w.editor->preview(), QColor(255, 0, 0)), test::kHangGuardMs);
        auto *strip = w.editor->preview()->findChild<PreviewFixtureFixed *>();
        QVERIFY(strip);
        QTRY_VERIFY(strip->updatesAtOnce()); // past the preview's throttle: the broken copy runs at once
        // setText leaves a report pending just as typing does, and flushCode hands it on now
        // instead of after the delay. The test does not wait between this flush and the next,
        // which is what makes the two runs overlap.
        w.code()->setText(kBroken);
        QVERIFY(w.editor->flushCode());
        // Fixed before the engine answered the broken copy's run.
        w.code()->setText(solid(0, 0, 255));
        QVERIFY(w.editor->flushCode());
        QTRY_VERIFY_WITH_TIMEOUT(previewShows(w.editor->preview(), QColor(0, 0, 255)), test::kHangGuardMs);
        // The round trip is needed before the checks that find nothing: without it an empty list
        // could simply mean that the late answer was still under way.
        test::engineRoundTrip(); // a late answer of the broken copy has landed by now
        QVERIFY(w.markedLines().empty());
        QCOMPARE(w.editor->errorPane()->text(), QString());
    }

    // Runs two live previews at once, the editor's own and a second one whose effect fails. Both
    // send their errors through the engine's error stream, so the editor has to choose by effect
    // id.
    void onlyTheEditedEffectsErrorsAreShown() {
        const Effect other = storedEffect(QStringLiteral("Other"), kThrows);
        EditorWindow w(storedEffect(QStringLiteral("Mine"), solid(0, 0, 255)));
        // A second live preview plays an effect that fails every frame.
        EngineStream<EffectError> errors = createEffectErrorStream();
        // Counts the other effect's errors only. It shows that errors really were sent, without
        // which the empty mark list below would prove nothing.
        int otherErrors = 0;
        StreamSubscription watch = errors.listen(&w.window, [&](const EffectError &e) {
            if (e.effectId() == other.id()) ++otherErrors;
        });
        PreviewFixtureConfig config;
        config.effect = other;
        auto *strip = new PreviewFixture(config, &w.window);
        // Places the strip near the bottom edge of the 800 pixel high window, from y = 760 to 780,
        // over the editor page.
        strip->setGeometry(0, 760, 400, 20);
        strip->show();
        // Each error goes to every listener in turn: a few errors on, the editor has had them too.
        QTRY_VERIFY_WITH_TIMEOUT(otherErrors >= 3, test::kHangGuardMs);
        QVERIFY(w.markedLines().empty());
        QCOMPARE(w.editor->errorPane()->text(), QString());
        // The edited effect's own run-time error is shown, on its line.
        w.type(kThrows);
        QTRY_COMPARE_WITH_TIMEOUT(w.markedLines(), std::vector<int>{2}, test::kHangGuardMs);
        QVERIFY(w.editor->errorPane()->text().contains(QStringLiteral("boom")));
        // The listener refers to local variables of this test, so it is ended before they go.
        watch.cancel();
    }

    // Reports as the stream and the preview deliver them, for the open effect or another.
    void errorReports_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ownId");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<QString>("pane");
        QTest::newRow("compile error on 3 and 7") << 0 << true << QList<int>{3, 7} << QList<int>{3, 7} << "bad";
        // A compile error without lines takes the old mark away but leaves the old text. The
        // run-time error without lines in the next row differs: it replaces the text as well.
        QTest::newRow("compile error without lines") << 0 << true << QList<int>{} << QList<int>{} << "before";
        QTest::newRow("run-time error without lines") << 1 << true << QList<int>{} << QList<int>{} << "bad";
        QTest::newRow("run-time error on 2") << 1 << true << QList<int>{2} << QList<int>{2} << "bad";
        QTest::newRow("internal error") << 2 << true << QList<int>{} << QList<int>{5} << "before";
        // This report carries no message of its own, so the editor supplies the sentence. The row
        // expects the English one, which cleanup() puts back after each test.
        QTest::newRow("runtime exceeded") << 3 << true << QList<int>{} << QList<int>{}
                                          << "Runtime exceeded. Your code is too slow to achieve 60 fps.";
        QTest::newRow("effect parked") << 4 << true << QList<int>{} << QList<int>{5} << "before";
        QTest::newRow("another effect's compile error") << 0 << false << QList<int>{1} << QList<int>{5} << "before";
        QTest::newRow("another effect's runtime exceeded") << 3 << false << QList<int>{} << QList<int>{5} << "before";
    }
    // Builds the report that the row describes and hands it to the editor directly, without the
    // engine. The result can therefore be checked right after the call.
    void errorReports() {
        QFETCH(int, kind);
        QFETCH(bool, ownId);
        QFETCH(QList<int>, lines);
        QFETCH(QList<int>, marked);
        QFETCH(QString, pane);
        const Effect effect = storedEffect(QStringLiteral("E"), solid(1, 2, 3));
        EditorWindow w(effect);
        // What an earlier report left.
        w.editor->showEffectError(EffectError(EffectError_RuntimeError{effect.id(), QStringLiteral("before"), {5}}));
        const QString id = ownId ? effect.id() : QStringLiteral("someone-else");
        const ReadOnlyList<int32_t> numbers(std::vector<int32_t>(lines.begin(), lines.end()));
        const QString message = QStringLiteral("bad");
        // Starts as the compile error, which is kind 0, and is replaced below for the kinds 1 to
        // 4.
        EffectErrorCase item = EffectError_CompileError{id, message, numbers};
        if (kind == 1) item = EffectError_RuntimeError{id, message, numbers};
        if (kind == 2) item = EffectError_InternalError{id, message};
        if (kind == 3) item = EffectError_RuntimeExceeded{id};
        if (kind == 4) item = EffectError_EffectParked{id};
        w.editor->showEffectError(EffectError(item));
        const std::vector<int> markedLines = w.markedLines();
        QCOMPARE(QList<int>(markedLines.begin(), markedLines.end()), marked);
        QCOMPARE(w.editor->errorPane()->text(), pane);
    }

    // Follows one edit from typing to the store. The button and the unsaved state are checked
    // before the edit, while its report is pending and after the save.
    void ctrlSFlushesThePendingCodeAndSaves() {
        const Effect effect = storedEffect(QStringLiteral("Save me"), solid(1, 1, 1));
        EditorWindow w(effect);
        QVERIFY(!w.editor->saveButton()->isEnabled());
        // Ctrl+S without edits writes nothing.
        QTest::keyClick(w.code(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!w.editor->core().hasUnsavedChanges());
        w.type(solid(9, 9, 9));
        // The Save button is enabled as soon as something is typed, before the report has gone
        // out, so a user need not wait for the delay to save.
        QVERIFY(w.code()->isReportPending());
        QVERIFY(w.editor->saveButton()->isEnabled());
        QTest::keyClick(w.code(), Qt::Key_S, Qt::ControlModifier);
        // Saving goes on after the key press returns, so the store is read anew on each try until
        // the new source is there.
        QTRY_COMPARE(blockOn(Effect::read(effect.id())).source(), solid(9, 9, 9));
        QTRY_VERIFY(!w.editor->core().hasUnsavedChanges());
        QVERIFY(!w.editor->saveButton()->isEnabled());
        QVERIFY(!w.editor->core().isGuardSet());
        // One report for one edit: Ctrl+S hands on the pending code, and saving does not report
        // the same copy a second time.
        QCOMPARE(w.reported.size(), size_t(1));
        QCOMPARE(w.reported.back().source(), solid(9, 9, 9));
    }

    // Clicks Save right after typing, with no flush and no wait in between. The stored source can
    // be the new one only if the click takes the pending code along.
    void theSaveButtonFlushesToo() {
        const Effect effect = storedEffect(QStringLiteral("Button"), solid(1, 1, 1));
        EditorWindow w(effect);
        w.type(solid(7, 7, 7));
        gl::test::click(w.editor->saveButton());
        QTRY_COMPARE(blockOn(Effect::read(effect.id())).source(), solid(7, 7, 7));
    }

    void aFailedSaveIsShownAndTheEditsStay() {
        // The engine refuses to store an effect without an id.
        const Effect effect = Effect::create().copyWith(QString(), std::nullopt, QStringLiteral("No id"),
                                                        EffectRuntime::javascript, solid(1, 1, 1));
        EditorWindow w(effect);
        w.type(solid(6, 6, 6));
        gl::test::click(w.editor->saveButton());
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("an effect needs an id")));
        // After a refused save everything stays as it was before the click: the edit is still
        // unsaved, the button can be used again, and the guard still asks before leaving.
        QVERIFY(w.editor->core().hasUnsavedChanges());
        QVERIFY(w.editor->saveButton()->isEnabled());
        QCOMPARE(w.editor->workingCopy().source(), solid(6, 6, 6));
        QVERIFY(w.editor->core().isGuardSet());
    }

    void navigationAsksAboutTypingNotYetReported() {
        const Effect effect = storedEffect(QStringLiteral("Nav"), solid(1, 1, 1));
        EditorWindow w(effect);
        w.type(solid(2, 2, 2));
        // The guard is in place right after typing, without a flush by the test. If it came only
        // with the report, a user could leave within the delay and lose the text.
        QVERIFY(w.nav->onNavigationRequest);
        std::optional<bool> answer;
        // The lambda captures nothing and gets pointers as parameters, because a coroutine keeps
        // its parameters but not the closure, and this closure is a temporary. The variable answer
        // must live until the coroutine has written it, which the wait below makes sure of.
        detach([](AppNavigation *nav, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await nav->requestNavigation();
        }(w.nav, &answer));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("Do you want to save your changes?")));
        QCOMPARE(w.editor->workingCopy().source(), solid(2, 2, 2)); // flushed before asking
        QVERIFY(gl::test::clickDialogButton(w, QStringLiteral("Save")));
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
        // Read once, without retries: the navigation may be allowed only when the save is
        // complete, so the store must hold the new source by now.
        QCOMPARE(blockOn(Effect::read(effect.id())).source(), solid(2, 2, 2));
    }

    // Types an x and deletes it, which leaves a report pending although the text is the stored one
    // again. The flush has to compare the text and not merely see that keys were pressed.
    void typingUndoneWithinTheDelayIsNoEdit() {
        const Effect effect = storedEffect(QStringLiteral("Same"), solid(1, 1, 1));
        EditorWindow w(effect);
        w.code()->setFocus();
        w.code()->moveCursor(QTextCursor::End);
        QTest::keyClick(w.code(), Qt::Key_X);
        QTest::keyClick(w.code(), Qt::Key_Backspace);
        // Navigation now flushes the report, finds no edit and goes on without a question.
        QVERIFY(blockOn(w.nav->requestNavigation()));
        QVERIFY(!w.dialog());
        QVERIFY(!w.editor->core().hasUnsavedChanges());
        QVERIFY(!w.editor->saveButton()->isEnabled());
        QVERIFY(!w.nav->onNavigationRequest);
        QVERIFY(w.reported.empty());
    }

    // Saving does not empty the undo history. Going back behind the saved state makes the text
    // differ from the store again, so the editor counts as changed although it shows the source it
    // was opened with.
    void undoAfterSaveSetsTheGuardAgain() {
        const Effect effect = storedEffect(QStringLiteral("Undo"), solid(1, 1, 1));
        EditorWindow w(effect);
        w.type(solid(3, 3, 3));
        QVERIFY(w.editor->flushCode());
        QVERIFY(w.editor->undoButton()->isEnabled());
        gl::test::click(w.editor->saveButton());
        QTRY_VERIFY(!w.editor->core().hasUnsavedChanges());
        QVERIFY(!w.editor->core().isGuardSet());
        QVERIFY(w.editor->undoButton()->isEnabled());
        // Puts a mark and a text in place, so that the checks below can see Undo take them away.
        w.editor->showEffectError(EffectError(EffectError_CompileError{effect.id(), QStringLiteral("x"), {1}}));
        gl::test::click(w.editor->undoButton());
        QCOMPARE(w.code()->text(), solid(1, 1, 1));
        QCOMPARE(w.editor->workingCopy().source(), solid(1, 1, 1));
        QVERIFY(w.markedLines().empty());
        QCOMPARE(w.editor->errorPane()->text(), QString());
        QVERIFY(w.editor->core().hasUnsavedChanges());
        QVERIFY(w.editor->core().isGuardSet());
        QVERIFY(w.editor->saveButton()->isEnabled());
        QVERIFY(!w.editor->undoButton()->isEnabled());
        // The restored text's report is no edit, nor is one left to come.
        QVERIFY(!w.code()->isReportPending());
        // Gives a report that the restored text might have queued the chance to arrive. Taken for
        // an edit, it would fill the undo history and enable the button again.
        QCoreApplication::processEvents();
        QVERIFY(!w.editor->undoButton()->isEnabled());
    }

    void theRuntimeChoiceIsAnEditOfTheRuntimeOnly() {
        const Effect effect = storedEffect(QStringLiteral("Runtime"), solid(1, 1, 1));
        EditorWindow w(effect);
        // choose() takes the position of a menu entry, so passing the enum's number relies on the
        // entries standing in the order of EffectRuntime.
        choose(w.editor->runtimeDropDown(), int(EffectRuntime::wgsl));
        QCOMPARE(w.reported.size(), size_t(1));
        QVERIFY(w.reported.back().runtime() == EffectRuntime::wgsl);
        // The source stays the JavaScript text although the runtime is now WGSL; the choice does
        // not convert or replace code.
        QCOMPARE(w.reported.back().source(), effect.source());
        QVERIFY(w.editor->core().hasUnsavedChanges());
        QVERIFY(w.editor->dataPane()->text().contains(QStringLiteral("WGSL")));
    }

    // The documentation function throws each time it is called. The editor has to turn that into a
    // text in the Data pane and still accept and report the next edit.
    void aFailingDataDocumentationIsShownAndEditingGoesOn() {
        EditorWindow w(storedEffect(QStringLiteral("Docs"), solid(1, 1, 1)),
                       [](const Effect &, const EffectColorScheme &) -> QString {
                           throw EngineCallError(QStringLiteral("no documentation today"));
                       });
        QCOMPARE(w.editor->dataPane()->text(),
                 QStringLiteral("The data documentation could not be written: no documentation today"));
        w.type(solid(4, 4, 4));
        QVERIFY(w.editor->flushCode());
        QCOMPARE(w.reported.size(), size_t(1));
    }

    // A long or odd name takes the free width of the title row and is shortened there; Undo and
    // Save keep their size.
    void aLongNameLeavesUndoAndSaveWhole_data() { gl::test::addOddNameRows(); }
    void aLongNameLeavesUndoAndSaveWhole() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        // Set before the window is built, so that the page's texts are made in the row's language.
        AppLocalizations::setCurrent(language);
        EditorWindow w(storedEffect(name, solid(1, 1, 1)));
        w.type(solid(2, 2, 2)); // an edit: both buttons enabled
        QVERIFY(w.editor->flushCode());
        QTRY_VERIFY(w.editor->saveButton()->isEnabled() && w.editor->undoButton()->isEnabled());
        const QString problem = gl::test::nameBesideControlsProblem(
            w.editor->titleLabel(), {w.editor->undoButton(), w.editor->saveButton()}, name);
        // The picture is saved before the check, so a row whose layout fails leaves one too.
        if (gl::test::isPictureRow(name)) gl::test::saveScreenshot(w.window, QStringLiteral("effect-editor-long-name-%1").arg(language));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Tab 0 is the code, tab 1 the data and tab 2 the built-in functions. The panes can be read
    // without being opened, but the help text arrives later, hence the wait for it.
    void theTabsShowDataAndBuiltinFunctions() {
        EditorWindow w(storedEffect(QStringLiteral("Tabs"), solid(1, 1, 1)));
        QVERIFY(w.editor->dataPane()->text().contains(QStringLiteral("frame")));
        QTRY_VERIFY(!w.editor->builtinFunctionsPane()->data().isEmpty());
        gl::test::click(w.editor->tabBar()->tabWidget(1));
        QTRY_VERIFY(w.editor->dataPane()->isVisible());
        QVERIFY(!w.code()->isVisible());
        gl::test::click(w.editor->tabBar()->tabWidget(2));
        AppMarkdown *help = w.editor->builtinFunctionsPane();
        QTRY_VERIFY(help->isVisible());
        // It opens at its top, and says what holds: WGSL effects run, and only errors that name a
        // line are marked.
        QTRY_VERIFY(help->verticalScrollBar()->maximum() > 0);
        QCOMPARE(help->verticalScrollBar()->value(), 0);
        QVERIFY(help->data().contains(QStringLiteral("## WGSL effects")));
        QVERIFY(!help->data().contains(QStringLiteral("not supported")));
        QVERIFY(!help->data().contains(QStringLiteral("marked on their line")));
        // data() is the Markdown source with its own line breaks and indents, so wrapping this
        // sentence of the help text differently makes the check fail.
        QVERIFY(help->data().contains(QStringLiteral("\"Runtime exceeded\" names\n  no line")));
    }

    // A colour parameter's change is an edit only after its delay: held back, it is handed on
    // before the navigation guard is read, so leaving asks, and before a row above it goes,
    // as the rows are kept by position.
    void aHeldBackParameterColourIsHandedOn_data() {
        QTest::addColumn<bool>("removeAbove"); // else a navigation is asked for
        QTest::newRow("navigation") << false;
        QTest::newRow("the row above removed") << true;
    }
    void aHeldBackParameterColourIsHandedOn() {
        QFETCH(bool, removeAbove);
        // Both parameters start with the same colour. If the held-back change went to the wrong
        // row, the result would differ from the expected one in name or in colour.
        const EffectColor primary = EffectColor_ColorReference{ColorReference(ColorRole::primary)};
        // The parameters are added after the effect was stored, so they exist only in the copy
        // that the editor opens.
        const Effect effect = storedEffect(QStringLiteral("Colours"), solid(1, 1, 1))
                                  .copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            ReadOnlyList<EffectParameter>{EffectParameter_Color{"a", primary},
                                                                          EffectParameter_Color{"b", primary}});
        EditorWindow w(effect);
        EffectParametersSection *section = w.editor->parametersSection();
        QTRY_COMPARE(section->rowCount(), 2);
        auto *b = section->rowEditor(1)->findChild<EffectColorEditor *>();
        QVERIFY(b);
        choose(b->roleDropDown(), int(ColorRole::spot));
        QVERIFY(b->isReportPending());
        const EffectColor spot = EffectColor_ColorReference{ColorReference(ColorRole::spot)};
        if (removeAbove) {
            // Removing a moves b from position 1 to 0. A colour handed on afterwards for position
            // 1 would miss its row, so it has to be reported before the row goes.
            gl::test::click(section->rowEditor(0)->valueEditor()->removeButton());
            QTRY_COMPARE(section->rowCount(), 1);
            const ReadOnlyList<EffectParameter> left = w.editor->workingCopy().parameters();
            QCOMPARE(left.size(), size_t(1));
            QCOMPARE(toString(left[0]), toString(EffectParameter(EffectParameter_Color{"b", spot})));
        } else {
            // mayLeave starts as true, so the false expected below can come only from the answer
            // to the question.
            bool answered = false, mayLeave = true;
            // Named: the closure holds the captures while the request waits for the answer.
            auto ask = [&]() -> QCoro::Task<void> {
                mayLeave = co_await w.nav->requestNavigation();
                answered = true;
            };
            detach(ask());
            QTRY_VERIFY(w.dialogText().contains(QStringLiteral("Do you want to save your changes?")));
            QVERIFY(gl::test::clickDialogButton(w, QStringLiteral("Cancel")));
            QTRY_VERIFY(answered);
            QVERIFY(!mayLeave);
            // Cancel keeps the user on the page with the edit: the new colour is already in the
            // working copy, still at position 1.
            QCOMPARE(toString(w.editor->workingCopy().parameters()[1]),
                     toString(EffectParameter(EffectParameter_Color{"b", spot})));
        }
    }

    // Adds two parameters through the dialog, tries a taken name, removes the first and takes that
    // back. Rows, working copy and data documentation have to agree after these steps.
    void parametersAreEditsWithUndo() {
        const Effect effect = storedEffect(QStringLiteral("Params"), solid(1, 1, 1));
        EditorWindow w(effect);
        EffectParametersSection *section = w.editor->parametersSection();
        for (const QString &name : {QStringLiteral("speed"), QStringLiteral("size")}) {
            gl::test::click(section->addButton());
            QTRY_VERIFY(w.dialog());
            auto *dialog = w.dialog()->findChild<AddParameterDialog *>();
            QTRY_VERIFY(dialog->nameBox()->lineEdit()->hasFocus());
            QTest::keyClicks(dialog->nameBox()->lineEdit(), name);
            choose(dialog->typeDropDown(), int(EffectParameterType::integer));
            gl::test::click(dialog->addButton());
            // The dialog must be gone before the next round, because w.dialog() would otherwise
            // still find the old one.
            QTRY_COMPARE(w.openDialogs(), 0);
        }
        QCOMPARE(section->rowCount(), 2);
        QCOMPARE(w.editor->workingCopy().parameters().size(), size_t(2));
        QVERIFY(w.editor->dataPane()->text().contains(QStringLiteral("frame.params.size")));
        // A name already taken is refused.
        gl::test::click(section->addButton());
        QTRY_VERIFY(w.dialog());
        auto *dialog = w.dialog()->findChild<AddParameterDialog *>();
        QTest::keyClicks(dialog->nameBox()->lineEdit(), QStringLiteral("speed"));
        QVERIFY(!dialog->addButton()->isEnabled());
        QVERIFY(gl::test::clickDialogButton(w, QStringLiteral("Cancel")));
        QTRY_COMPARE(w.openDialogs(), 0);
        // Removing row 0 leaves the second parameter in row 0.
        gl::test::click(section->rowEditor(0)->valueEditor()->removeButton());
        QTRY_COMPARE(section->rowCount(), 1);
        QCOMPARE(section->rowEditor(0)->valueEditor()->nameBox()->text(), QStringLiteral("size"));
        auto *numeric = qobject_cast<EffectParameterNumeric *>(section->rowEditor(0)->valueEditor());
        QVERIFY(numeric);
        // The dialog was given no bounds, so 100 is the maximum that a new integer parameter
        // starts with.
        QCOMPARE(numeric->maxBox()->text(), QStringLiteral("100"));
        gl::test::click(w.editor->undoButton());
        QCOMPARE(section->rowCount(), 2);
        QCOMPARE(section->rowEditor(0)->valueEditor()->nameBox()->text(), QStringLiteral("speed"));
    }

    // setConfig tells a changed effect from another one by the id. With the same id the title
    // follows and the edits stay; with a new id the code, undo history, marks and navigation guard
    // are reset.
    void anotherEffectResetsARenameKeepsTheEdits() {
        const Effect first = storedEffect(QStringLiteral("First"), solid(1, 1, 1));
        const Effect second = storedEffect(QStringLiteral("Second"), solid(2, 2, 2));
        EditorWindow w(first);
        w.type(solid(5, 5, 5));
        QVERIFY(w.editor->flushCode());
        EffectEditorConfig config = w.editor->config();
        // This copy has the id and the old source of first. The editor must take over the name
        // alone and not put the source it was opened with over the edited one.
        config.effect = first.copyWith(std::nullopt, std::nullopt, QStringLiteral("First renamed"));
        w.editor->setConfig(config);
        QCOMPARE(w.editor->title(), QStringLiteral("First renamed"));
        QCOMPARE(w.editor->workingCopy().source(), solid(5, 5, 5));
        QVERIFY(w.editor->undoButton()->isEnabled());
        config.effect = second;
        w.editor->showEffectError(EffectError(EffectError_CompileError{first.id(), QStringLiteral("x"), {1}}));
        w.editor->setConfig(config);
        QCOMPARE(w.editor->title(), QStringLiteral("Second"));
        QCOMPARE(w.code()->text(), solid(2, 2, 2));
        QVERIFY(!w.editor->undoButton()->isEnabled());
        QVERIFY(!w.editor->saveButton()->isEnabled());
        QVERIFY(w.markedLines().empty());
        // The guard goes with the first effect although its edit was never saved: replacing the
        // effect through the config asks no question.
        QVERIFY(!w.nav->onNavigationRequest);
    }
};

// Supplies main() with an application object for widgets. The moc output is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(EffectEditorTest)
#include "effect_editor_test.moc"

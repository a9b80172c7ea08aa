// The effect-mix editor page against the real engine library in a scratch data
// directory: the undo list and its limit, Save and the guard (also after an Undo that
// follows a Save), a failed Save, another mix or a new name handed in, the save-changes
// question, the page inside the Library's effect-mix tab, and the preview's frames
// pulsing with a filter bound to the demo signal's beat.
#include "../library/library_page_test_support.h"
#include "../shell/shell_test_support.h"
#include "effect_mix_test_support.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "pages/effect_mix_editor/effect_mix_editor.h"
#include "widgets/curve_editor.h"
#include "widgets/effect_color_editor.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/filter_editor.h"
#include "pages/effect_mix_editor/filter_panel.h"
#include "data/signal_data.h"
#include "widgets/preview_fixture.h"
#include "../waits.h"

#include "scripted_engine_api.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace gl;
using namespace gl::test;

namespace {

// Stands in for the editor's holder. A reported mix is recorded in `reported` and handed straight
// back as the configuration, so the editor must cope with its own edit returning while it is still
// reporting it. Saves take the other path, through the scripted engine, which counts or refuses
// them. The lambdas capture `this`, so an EditorWindow must stay where it was built.
struct EditorWindow : HostWindow {
    EffectMixEditor *editor;
    std::vector<EffectMix> reported;
    test::ScriptedEngineApi engine; // counts the writes, can refuse them
    bool failWrites = false;
    int writes = 0;

    explicit EditorWindow(const EffectMix &mix) : HostWindow(QSize(1100, 700)) {
        // The filter panels draw the live band history.
        new SignalHistoryState(&window);
        // The count goes up before the refusal, so a failed save counts as one attempt. An
        // accepted write goes on to engine.library(), which is why the tests can read the result
        // back with EffectMix::read. The mix is taken by value, so the coroutine frame keeps its
        // own copy across the co_await.
        engine.answer(&EngineApi::apiEffectMixEffectMixWrite, [this](EffectMix m) -> QCoro::Task<void> {
            ++writes;
            if (failWrites) throw EngineCallError(QStringLiteral("the disk is full"));
            co_await engine.library().apiEffectMixEffectMixWrite(m);
        });
        EffectMixEditorConfig config{mix, EffectColorScheme::create(), [this](const EffectMix &m) {
                                         reported.push_back(m);
                                         // Uses `editor`, which is assigned once the constructor
                                         // call below returns. A report made while the editor is
                                         // still being built would come too early for this.
                                         handBack(m);
                                     }};
        editor = new EffectMixEditor(config, host);
        host->pushPage(editor);
        showActive(*this);
    }
    // As the Library tab does: the reported mix comes back as the configuration.
    void handBack(const EffectMix &mix) {
        // Starts from the editor's current configuration, so the colour scheme and the report
        // callback stay as they are and the mix is the one thing that changes.
        EffectMixEditorConfig config = editor->config();
        config.effectMix = mix;
        editor->setConfig(std::move(config));
    }
    // Goes to the pane directly, without the rename dialog, so one call is one finished edit. The
    // tests rely on this when they check the reports and the undo list right after it.
    void rename(const QString &name) { editor->pane()->renameLayer(0, name); }
    QString firstLayerName() const { return editor->workingCopy().layers()[0].name(); }
    bool navigate() { return blockOn(nav->requestNavigation()); }
};

// The mix has to be in the library before a test can save over it or read it back. Used as an
// argument of EditorWindow, it runs before the write handler is installed, so that first write is
// missing from `writes`.
EffectMix storedMix(const QString &name, std::vector<Layer> layers) {
    const EffectMix mix = mixOf(std::move(layers), name);
    blockOn(mix.write());
    return mix;
}

// The first light's red channel of every preview frame, until `enough` says so.
std::vector<int> previewReds(PreviewFixture *preview, const std::function<bool(const std::vector<int> &)> &enough) {
    std::vector<int> reds;
    // Waits for the preview to exist and to have drawn once. If that takes too long the list comes
    // back empty, and the caller's check on its size fails instead of this function.
    if (!QTest::qWaitFor([&] { return preview->fixed() && !preview->fixed()->image().isNull(); }, test::kHangGuardMs)) return reds;
    // Ends the connection when the function returns. The lambda writes to the local `reds`, so it
    // must not be called after that.
    QObject context;
    QObject::connect(preview->fixed()->frameNotifier(), &FrameNotifier::frameReady, &context, [&] {
        const QImage &image = preview->fixed()->image();
        if (!image.isNull()) reds.push_back(image.pixelColor(0, 5).red());
    });
    (void)QTest::qWaitFor([&] { return enough(reds); }, test::kHangGuardMs);
    return reds;
}

} // namespace

// Qt Test runs the private slots as tests, in order, and calls a test once for each row of its
// `_data` slot. The engine and its data directory are shared by the whole class, so mixes stored
// by one test are still there for the next; a test that looks at the complete library has to clear
// it first.
class EffectMixEditorTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() {
        startEnglishEngine(dataDir);
        installLookForScreenshots();
    }
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); } // a failed row may leave French

    // Eleven edits make eleven steps, one more than the limit, so the oldest one, back to "start",
    // is dropped. Ten undos then lead from "edit 11" down to "edit 1", where the button goes out
    // although the mix still differs from the stored one.
    void elevenEditsKeepTenUndoSteps() {
        EditorWindow w(storedMix(QStringLiteral("Undo limit"), {layerOf(QStringLiteral("start"))}));
        QVERIFY(!w.editor->undoButton()->isEnabled());
        QVERIFY(!w.editor->saveButton()->isEnabled());
        for (int i = 1; i <= 11; ++i) w.rename(QStringLiteral("edit %1").arg(i));
        QCOMPARE(w.editor->core().undoList().size(), size_t(EditorCoreBase::kUndoLimit));
        QCOMPARE(w.reported.size(), size_t(11));
        for (int i = 0; i < 10; ++i) click(w.editor->undoButton());
        QCOMPARE(w.firstLayerName(), QStringLiteral("edit 1"));
        QVERIFY(!w.editor->undoButton()->isEnabled());
        // Every undo is reported and reaches the pane.
        QCOMPARE(w.reported.size(), size_t(21));
        QCOMPARE(w.editor->pane()->effectMix(), w.editor->workingCopy());
        QCOMPARE(w.editor->pane()->tile(0)->nameLabel()->text(), QStringLiteral("edit 1"));
    }

    // A long or odd name of the mix or of a layer is shortened in its row; Undo, Save and the
    // layer's buttons keep their size.
    void longNamesLeaveTheButtonsWhole_data() { addOddNameRows(); }
    void longNamesLeaveTheButtonsWhole() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        EditorWindow w(storedMix(name, {layerOf(QStringLiteral("first")), layerOf(QStringLiteral("second"))}));
        // Does two jobs: it gives the first layer the odd name, and it makes an unsaved edit.
        // Without the edit Save and Undo would stay disabled and the wait below would run out.
        w.rename(name);
        QTRY_VERIFY(w.editor->saveButton()->isEnabled() && w.editor->undoButton()->isEnabled());
        QString problem = nameBesideControlsProblem(w.editor->titleLabel(), {w.editor->undoButton(), w.editor->saveButton()}, name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        LayerTile *tile = w.editor->pane()->tile(0);
        problem = nameBesideControlsProblem(tile->nameLabel(),
                                            {tile->renameButton(), tile->removeButton()}, name);
        // Taken before the check that follows, so a row that fails on the layer's tile still
        // leaves its picture.
        if (isPictureRow(name)) saveScreenshot(w.window, QStringLiteral("effect-mix-editor-long-name-%1").arg(language));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void saveStoresClearsTheGuardAndUndoAfterSaveSetsItAgain() {
        const EffectMix start = storedMix(QStringLiteral("Guarded"), {layerOf(QStringLiteral("A"))});
        EditorWindow w(start);
        QVERIFY(!w.editor->core().isGuardSet());
        w.rename(QStringLiteral("B"));
        QVERIFY(w.editor->core().isGuardSet());
        QVERIFY(w.editor->saveButton()->isEnabled());
        click(w.editor->saveButton());
        QTRY_VERIFY(!w.editor->saveButton()->isEnabled());
        QVERIFY(!w.editor->core().isGuardSet());
        // Read back from the library, not from the working copy, so this shows that the write
        // really arrived.
        QCOMPARE(blockOn(EffectMix::read(start.id())).layers()[0].name(), QStringLiteral("B"));
        // The undo list stays: Undo brings A back, unsaved and guarded again.
        QVERIFY(w.editor->undoButton()->isEnabled());
        // Counted after the save, so that the comparison below covers the Undo alone, whatever was
        // reported before it.
        const size_t reports = w.reported.size();
        click(w.editor->undoButton());
        QCOMPARE(w.firstLayerName(), QStringLiteral("A"));
        QCOMPARE(w.reported.size(), reports + 1);
        QVERIFY(w.editor->saveButton()->isEnabled());
        QVERIFY(w.editor->core().isGuardSet());
        QVERIFY(w.nav->onNavigationRequest);
    }

    void aFailedSaveIsShownAndKeepsTheEditsAndTheGuard() {
        EditorWindow w(storedMix(QStringLiteral("Failing"), {layerOf(QStringLiteral("A"))}));
        w.failWrites = true;
        w.rename(QStringLiteral("B"));
        click(w.editor->saveButton());
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("Not Saved")));
        QVERIFY(w.dialogText().contains(QStringLiteral("the disk is full")));
        // One click makes one attempt: the handler counts before it throws, and a retry would show
        // up as 2.
        QCOMPARE(w.writes, 1);
        QVERIFY(w.editor->saveButton()->isEnabled());
        QVERIFY(w.editor->core().isGuardSet());
        QCOMPARE(w.firstLayerName(), QStringLiteral("B"));
        QVERIFY(clickDialogButton(w, AppLocalizations::current().closeLabel()));
        QTRY_COMPARE(w.openDialogs(), 0);
    }

    void anotherMixOrANewNameHandedIn_data() {
        QTest::addColumn<bool>("sameId");
        QTest::newRow("another mix") << false;
        QTest::newRow("the open mix renamed") << true;
    }
    void anotherMixOrANewNameHandedIn() {
        QFETCH(bool, sameId);
        const EffectMix start = storedMix(QStringLiteral("Open"), {layerOf(QStringLiteral("A"))});
        EditorWindow w(start);
        w.rename(QStringLiteral("B"));
        EffectMixEditorConfig config = w.editor->config();
        // For the same id the stored mix is read again, so it comes in with layer "A" and a new
        // name. The editor must take the name but keep its own unsaved "B"; finding "A" below
        // would mean that the edits had been overwritten.
        config.effectMix = sameId ? blockOn(EffectMix::read(start.id())).copyWith(std::nullopt, QStringLiteral("Renamed"))
                                  : storedMix(QStringLiteral("Other"), {layerOf(QStringLiteral("Z"))});
        w.editor->setConfig(config);
        if (sameId) {
            // The new name, with the edits and the undo list kept.
            QCOMPARE(w.editor->title(), QStringLiteral("Renamed"));
            QCOMPARE(w.firstLayerName(), QStringLiteral("B"));
            QVERIFY(w.editor->undoButton()->isEnabled());
            QVERIFY(w.editor->saveButton()->isEnabled());
            QVERIFY(w.editor->core().isGuardSet());
        } else {
            QCOMPARE(w.editor->title(), QStringLiteral("Other"));
            QCOMPARE(w.firstLayerName(), QStringLiteral("Z"));
            QVERIFY(!w.editor->undoButton()->isEnabled());
            QVERIFY(!w.editor->saveButton()->isEnabled());
            QVERIFY(!w.editor->core().isGuardSet());
        }
        // Holds in both cases: the pane must show what the editor would save, whether the mix was
        // replaced or merely renamed.
        QCOMPARE(w.editor->pane()->effectMix(), w.editor->workingCopy());
    }

    void theSaveChangesQuestion_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<bool>("written");
        QTest::newRow("Cancel stays") << AppLocalizations::current().cancelLabel() << false << false;
        QTest::newRow("Don't Save goes on") << AppLocalizations::current().dontSaveLabel() << true << false;
        QTest::newRow("Save writes, then goes on") << AppLocalizations::current().saveLabel() << true << true;
    }
    // Asks to navigate away with an unsaved edit, answers the dialog, then checks three things
    // apart from each other: whether navigation goes on, what the library holds, and what the
    // editor still shows.
    void theSaveChangesQuestion() {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        QFETCH(bool, written);
        const EffectMix start = storedMix(QStringLiteral("Asked"), {layerOf(QStringLiteral("A"))});
        EditorWindow w(start);
        w.rename(QStringLiteral("B"));
        // Empty until the question has been answered. The request cannot finish before that, so it
        // is started detached; blocking on it here would keep the test from ever reaching the
        // dialog's buttons.
        std::optional<bool> result;
        auto ask = [](AppNavigation *nav, std::optional<bool> &out) -> QCoro::Task<void> {
            out = co_await nav->requestNavigation();
        };
        detach(ask(w.nav, result), QStringLiteral("navigation"));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().contains(QStringLiteral("Do you want to save your changes?")));
        QVERIFY(clickDialogButton(w, answer));
        // Waits for an answer to be there, not for it to be true: after Cancel the optional holds
        // false, and that ends the wait as well.
        QTRY_VERIFY(result);
        QCOMPARE(*result, goesOn);
        QCOMPARE(blockOn(EffectMix::read(start.id())).layers()[0].name(), written ? QStringLiteral("B") : QStringLiteral("A"));
        // The working copy keeps the edit after all three answers. Don't Save lets the navigation
        // go on without turning the editor back to the stored state.
        QCOMPARE(w.firstLayerName(), QStringLiteral("B"));
    }

    void theLibrarysEffectMixTabShowsTheEditorAndKeepsItsReports() {
        // The list of names is compared as a whole below, and the library still holds the mixes of
        // the tests before this one.
        clearLibrary();
        storedMix(QStringLiteral("In the library"), {layerOf(QStringLiteral("A")), layerOf(QStringLiteral("B"))});
        LibraryWindow w;
        QTRY_COMPARE(w.listedNames(), QStringList{"In the library"});
        w.clickRow(QStringLiteral("In the library"));
        auto *tab = w.tabAs<EffectMixes>();
        QTRY_VERIFY(tab->editor());
        EffectMixEditor *editor = tab->editor();
        QCOMPARE(editor->pane()->tileCount(), 2);
        QVERIFY(!editor->pane()->libraryMenu());
        click(editor->pane()->tile(1)->removeButton());
        // The edit has reached the tab's selected mix, which now has one layer, while the library
        // still has two; the last check of this test depends on that difference.
        QTRY_COMPARE(int(tab->selected()->layers().size()), 1);
        // The same object as before: the report that came back through the tab must not rebuild
        // the editor, or its undo list would be lost.
        QCOMPARE(tab->editor(), editor);
        QVERIFY(editor->saveButton()->isEnabled());
        // Switching tabs asks; Don't Save leaves the stored mix as it was.
        w.clickTab(1);
        QTRY_VERIFY(w.dialog());
        QVERIFY(clickDialogButton(w, AppLocalizations::current().dontSaveLabel()));
        QTRY_VERIFY(w.tabAs<Effects>());
        QCOMPARE(blockOn(EffectMix::list()).size(), size_t(1));
        QCOMPARE(blockOn(EffectMix::read(blockOn(EffectMix::list())[0].id)).layers().size(), size_t(2));
    }

    void aFilterBoundToTheBeatPulsesThePreview_data() {
        QTest::addColumn<bool>("filtered");
        QTest::newRow("opacity bound to the beat") << true;
        QTest::newRow("no filter") << false;
    }
    // Collects frames until the wanted pattern shows or the time runs out, then checks the
    // collected list again, because previewReds returns in both cases.
    void aFilterBoundToTheBeatPulsesThePreview() {
        QFETCH(bool, filtered);
        const Effect white = storedEffect(QStringLiteral("White"), Qt::white, 1.0);
        std::vector<LayerTransform> transforms;
        // Off the beat the layer shows at 10 %, on the beat fully.
        if (filtered) transforms.push_back(filterOf(Binding_Beat{}, Target::opacity, 0.1, 1.0));
        EditorWindow w(storedMix(QStringLiteral("Pulse"), {layerOf(QStringLiteral("Strobe"), embedded(white), transforms)}));
        // The limits leave room on both sides: white at 10 % over black has a red of about 26,
        // under 40, and at full opacity 255, over 230.
        auto sawPulse = [](const std::vector<int> &reds) {
            const bool dim = std::any_of(reds.begin(), reds.end(), [](int r) { return r <= 40; });
            const bool bright = std::any_of(reds.begin(), reds.end(), [](int r) { return r >= 230; });
            return dim && bright;
        };
        // The demo signal beats twice a second.
        // Unfiltered, a steady light: enough once it has been lit for a while.
        auto litFor = [](const std::vector<int> &r, long frames) {
            // Counts from the first lit frame. While nothing is lit yet, find_if returns the end,
            // the distance is 0 and the collecting goes on.
            const auto lit = std::find_if(r.begin(), r.end(), [](int red) { return red >= 250; });
            return std::distance(lit, r.end()) > frames;
        };
        // With the filter more than 30 frames are collected even if a pulse shows earlier, since
        // the comparison of dim and bright frames below counts over the whole list.
        const std::vector<int> reds = previewReds(w.editor->preview(), [&](const std::vector<int> &r) {
            return filtered ? r.size() > 30 && sawPulse(r) : litFor(r, 20);
        });
        QVERIFY(reds.size() > 20);
        if (filtered) {
            QVERIFY2(sawPulse(reds), "the preview never pulsed");
            const auto dim = std::count_if(reds.begin(), reds.end(), [](int r) { return r <= 40; });
            // The layer must be dim for the longer part of the time: a flash on the beat, not a
            // light that is mostly on and dips.
            QVERIFY(dim > std::count_if(reds.begin(), reds.end(), [](int r) { return r >= 230; }));
        } else {
            // The effect may still be starting for the first frames (black); from its first
            // frame on the layer shows steadily.
            const auto lit = std::find_if(reds.begin(), reds.end(), [](int r) { return r >= 250; });
            // Has to come before the all_of, which is true for an empty range and would pass if no
            // frame had ever been lit.
            QVERIFY(lit != reds.end());
            QVERIFY(std::all_of(lit, reds.end(), [](int r) { return r >= 250; }));
            QVERIFY(std::distance(lit, reds.end()) > 10);
        }
    }

    void aTapOnThePreviewClosesTheColourPanelButLeavesFilterPanelsOpen() {
        // A library effect with a colour parameter, and a layer with one filter.
        const Effect tinted = Effect::create().copyWith(
            std::nullopt, std::nullopt, QStringLiteral("Tinted"), EffectRuntime::javascript, solidSource(255, 255, 255),
            ReadOnlyList<EffectParameter>(
                {EffectParameter(EffectParameter_Color{QStringLiteral("tint"), EffectColor_RgbColor{RgbColor{10, 20, 30}}})}));
        blockOn(tinted.write());
        const LayerTransform beat = filterOf(Binding_Beat{}, Target::opacity);
        EditorWindow w(storedMix(QStringLiteral("Panels"), {layerOf(QStringLiteral("A"), embedded(tinted), {beat})}));
        click(w.editor->pane()->tile(0)->header());
        // The tile has its layer editor once it is expanded, so the click on the header comes
        // first and the pointers below are taken after this wait.
        QTRY_VERIFY(w.editor->pane()->tile(0)->editor());
        LayerEditor *layer = w.editor->pane()->tile(0)->editor();
        FilterPanel *filter = layer->filterPanel(0);
        click(filter->anchor());
        QTRY_VERIFY(filter->builder()->isPanelShown());
        auto *colour = qobject_cast<EffectParameterColor *>(layer->parameterEditor(0)->valueEditor());
        QVERIFY(colour);
        colour->colorEditor()->openPanel();
        QTRY_VERIFY(colour->colorEditor()->toolPanelBuilder()->isPanelShown());
        // Lands on the preview area, outside both panels. The two checks after it belong together:
        // the colour panel goes, the filter's panel stays.
        QTest::mouseClick(w.editor->previewArea(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(!colour->colorEditor()->toolPanelBuilder()->isPanelShown());
        QVERIFY(filter->builder()->isPanelShown());
        // Collapsing the tile closes the filter's panel with its editor.
        click(w.editor->pane()->tile(0)->header());
        QTRY_VERIFY(!w.editor->pane()->tile(0)->isExpanded());
        // Searches the window instead of asking `filter`, which belongs to the editor of the
        // collapsed tile and may be gone with it.
        QTRY_VERIFY(!w.window.findChild<FilterEditorPane *>());
    }
};

QTEST_MAIN(EffectMixEditorTest)
#include "effect_mix_editor_test.moc"

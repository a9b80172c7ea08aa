// The scene editor in a real window against the real engine library: fixtures, their
// mixes, the colour scheme, undo, the guard, and what reaches the engine.
#include "../shell/shell_test_support.h"
#include "data/app_nav.h"
#include "core/async.h"
#include "data/app_events.h"
#include "data/effect_color.h"
#include "data/fixture.h"
#include "engine/api/effect_color.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "widgets/color_controls.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "pages/scenes/color_scheme_pane.h"
#include "pages/scenes/scene_editor.h"
#include "pages/scenes/scene_views.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"
#include "widgets/preview_fixture.h"
#include "widgets/tool_panel.h"

#include "scripted_engine_api.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

// A mix whose one layer fills the strip with the scheme's primary colour.
EffectMix primaryMix() {
    // The script returns one colour for each light, so a strip of 30 lights gets 30 entries of the
    // primary role. A test can then read the scheme's primary colour from any one light.
    const Effect fill(QStringLiteral("fx-primary"), std::nullopt, QStringLiteral("Primary Fill"),
                      EffectRuntime::javascript,
                      QStringLiteral("function render(frame) { const l = []; for (let i = 0; i < frame.count; i++) "
                                     "l.push(frame.colors.primary); return l; }"),
                      {});
    return EffectMix::create().copyWith(std::nullopt, QStringLiteral("Fill"),
                                        ReadOnlyList<Layer>{Layer(QStringLiteral("Layer 1"), fill, {}, Blend::normal)});
}

// Works on values only: the argument stays as it is and nothing is stored. Tests keep the result
// to compare it with what the editor sends, shows or saves.
EffectColorScheme schemeWithPrimary(const EffectColorScheme &scheme, RgbColor primary) {
    return scheme.copyWith(std::nullopt, std::nullopt, scheme.roles().with(ColorRole::primary, primary));
}

// The editor below the frame's guard, inside a dialog host; every send to the engine
// is counted and still made.
struct EditorWindow {
    // The first member, so it is in place before the editor makes its first call and is destroyed
    // after the window.
    test::ScriptedEngineApi engine; // counts the scenes run and loaded
    QWidget window;
    AppNavigation *nav;
    OverlayHost *host;
    SceneEditor *editor;
    // One entry for each report of the editor to its page, in order: the working scene and whether
    // it has unsaved changes.
    std::vector<std::pair<Scene, bool>> reports;
    // Scenes sent to the lights, in order and with repeats, so both the number and the last
    // content can be checked.
    std::vector<Scene> runs;
    std::vector<Scene> loads;

    EditorWindow(const Scene &scene, std::optional<int64_t> active, OrderedMap<QString, Fixture> fixtures) {
        // The scene is recorded before the first co_await, so a test can count it right after the
        // edit, without running the event loop. It is taken by value because the coroutine may
        // still need it after the caller has gone on.
        engine.answer(&EngineApi::apiSceneSceneRun, [this](Scene s) -> QCoro::Task<void> {
            runs.push_back(s);
            co_await engine.library().apiSceneSceneRun(s);
        });
        engine.answer(&EngineApi::apiSceneSceneLoad, [this](Scene s) -> QCoro::Task<void> {
            loads.push_back(s);
            // Hands the call on to the real engine, so its state follows the editor's as it would
            // in the application.
            co_await engine.library().apiSceneSceneLoad(s);
        });
        // Kept in a member because tests start navigation requests on it and look at the guard the
        // editor sets there.
        nav = new AppNavigation(&window);
        new AppEvents(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        editor = new SceneEditor(config(scene, active, std::move(fixtures)));
        host->pushPage(editor);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Also used with setConfig to open another scene in the same editor; the reports then go on
    // into the same list. The scene is live only when the active id equals its own: scene T with
    // the id of S as the active one is not live.
    SceneEditorConfig config(const Scene &scene, std::optional<int64_t> active, OrderedMap<QString, Fixture> fixtures) {
        SceneEditorConfig c{scene.id(), scene, active, std::move(fixtures), {}};
        c.onSceneUpdated = [this](const Scene &s, bool unsaved) { reports.emplace_back(s, unsaved); };
        return c;
    }
    // Null while no dialog is open, so tests use it both to wait for a dialog and to wait for its
    // end.
    AppDialogFrame *dialog() const { return window.findChild<AppDialogFrame *>(); }
    bool idle() const { return !editor->isBusy(); }
    // Keeps the editor's own order, because several tests check the order as well as the names.
    QStringList fixtureNames() const {
        QStringList names;
        for (const Fixture &f : editor->sceneFixtures()) names << f.name();
        return names;
    }
    // Finds the button by its exact text, so it works only with the language the label is written
    // in. Returns false, and clicks nothing, if there is no dialog, no such button or only a
    // disabled one.
    bool clickDialogButton(const QString &label) const {
        if (!dialog()) return false;
        for (AppButton *b : dialog()->findChildren<AppButton *>())
            if (b->text() == label && b->isEnabled()) {
                // Returns straight after the click: the click may close the dialog and delete the
                // other buttons still in the list.
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    }
};

// Gives an invalid colour while there is no strip or no image yet. That equals no real colour, so
// a waiting comparison keeps polling until the strip has been drawn.
QColor firstLight(PreviewFixture *strip) {
    if (!strip || !strip->fixed() || strip->fixed()->image().isNull()) return {};
    return strip->fixed()->image().pixelColor(0, strip->fixed()->image().height() / 2); // the lights row
}

// The list holds only items, so each scene is read in full before it can be removed. The inner
// blockOn waits for the scene, the outer one for its removal.
void clearScenes() {
    for (const SceneItem &item : blockOn(Scene::list())) blockOn(blockOn(Scene::read(item.id)).remove());
}

} // namespace

class SceneEditorTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    // Read once in initTestCase and given to each editor as the known fixtures. An id in a scene
    // that is not a key here shows as a missing fixture.
    OrderedMap<QString, Fixture> fixtures;
    // Empty until initTestCase fills it. Every scene made by storedScene gets this scheme, so
    // changing it changes the scenes made afterwards.
    EffectColorScheme scheme{QString(), QString(), {}};

    // Ids are not checked against the known fixtures, which lets a test store one whose segment
    // does not exist. Each fixture is added before its mix is set, and the finished scene is
    // written once, so the returned value equals the stored one and can serve as the clean state.
    Scene storedScene(const QString &name, const QStringList &fixtureIds = {}, bool withMixes = false) {
        Scene scene = blockOn(Scene::create(name, scheme));
        for (const QString &id : fixtureIds) {
            scene = blockOn(scene.addFixture(id));
            if (withMixes) scene = blockOn(scene.updateFixtureEffectMix(id, primaryMix()));
        }
        blockOn(scene.write());
        return scene;
    }

private slots:
    void initTestCase() {
        test::installLookForScreenshots();
        // Set before the engine starts, so the tests use their own empty directory.
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
        // Three devices, added as pairing would; the 120-light one first.
        const QList<std::pair<QString, int>> devices{{"Desk", 120}, {"Kitchen", 30}, {"Hall", 60}};
        // The ids that the tests use come from here: "Kitchen" becomes "wled-kitchen".
        for (const auto &[name, lights] : devices)
            blockOn(FixtureDevice(QStringLiteral("wled-") + name.toLower(), name, QStringLiteral("WLED"), lights, 30,
                                  FixtureHealth_Ok{}, QString(), {})
                        .add());
        fixtures = blockOn(FixtureExtra::allMap());
        // Exactly the three added above; any more would mean the data directory was not empty at
        // the start.
        QCOMPARE(fixtures.size(), size_t(3));
        scheme = blockOn(EffectColorScheme::readAll()).front();
    }
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); } // a failed row may leave French
    // Runs before each test row. Only scenes are removed: devices and library schemes last for the
    // whole run, so a test that stores a scheme has to count from the number it found.
    void init() { clearScenes(); }

    void addingFromTheDialogIsOneEditAndRemovingClearsTheSelection_data() {
        QTest::addColumn<QList<int>>("untick"); // rows of the dialog (engine order: Desk, Kitchen, Hall)
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all three") << QList<int>{} << QStringList{"Desk", "Hall", "Kitchen"};
        QTest::newRow("Kitchen unticked") << QList<int>{1} << QStringList{"Desk", "Hall"};
    }
    // Follows one scene through its whole life with fixtures: empty, filled from the dialog, one
    // removed through the pane, one through the menu. The sizes are worked out from the expected
    // names so that both rows share the same steps.
    void addingFromTheDialogIsOneEditAndRemovingClearsTheSelection() {
        QFETCH(QList<int>, untick);
        QFETCH(QStringList, expected);
        EditorWindow w(storedScene("S"), std::nullopt, fixtures);
        // A scene without fixtures has no strips to show, so a prompt to add some takes the
        // preview's place.
        QCOMPARE(w.editor->previewContent()->objectName(), QStringLiteral("sceneAddFixtures"));
        QTest::mouseClick(w.editor->fixturePane()->addButton(), Qt::LeftButton);
        QTRY_VERIFY(w.dialog());
        auto *dialog = w.dialog()->findChild<AddFixtureDialog *>();
        // The dialog fills its list after it opens, so the rows must be waited for before any
        // checkbox is touched.
        QTRY_COMPARE(dialog->items().size(), size_t(3));
        // Nothing has been ticked by hand: the boxes start ticked, which is why the rows name what
        // to untick.
        QVERIFY(dialog->canAdd());
        for (int row : untick) dialog->checkbox(row)->toggle();
        QVERIFY(w.clickDialogButton(QStringLiteral("Add")));
        QTRY_COMPARE(w.fixtureNames(), expected); // by name
        // One step for the whole dialog, not one for each fixture, so a single undo takes back all
        // that were added together.
        QCOMPARE(w.editor->core().undoList().size(), size_t(1));
        QCOMPARE(w.reports.size(), size_t(1));
        QVERIFY(w.runs.empty()); // not live
        QVERIFY(w.editor->scenePreview());
        QCOMPARE(w.editor->scenePreview()->rowCount(), expected.size());
        QVERIFY(w.editor->scenePreview()->selectButton(0)); // no mix yet

        // The dialog offers only what the scene lacks.
        QTest::mouseClick(w.editor->fixturePane()->addButton(), Qt::LeftButton);
        QTRY_VERIFY(w.dialog());
        dialog = w.dialog()->findChild<AddFixtureDialog *>();
        // With all three added 3 - 3 = 0 rows are left; with Kitchen unticked 3 - 2 = 1. An empty
        // list leaves nothing to add, so canAdd is true only in the second case.
        QTRY_COMPARE(int(dialog->items().size()), 3 - int(expected.size()));
        QCOMPARE(dialog->canAdd(), !untick.isEmpty());
        QVERIFY(w.clickDialogButton(QStringLiteral("Cancel")));
        QTRY_VERIFY(!w.dialog());

        // Removing the selected fixture shows all fixtures again.
        w.editor->selectFixture(QStringLiteral("wled-desk"));
        // The fixture has no mix yet, so selecting it shows the set-up instead of a mix pane.
        QVERIFY(w.editor->effectMixSetup());
        QVERIFY(w.editor->fixturePane()->backButton());
        w.editor->fixturePane()->removeFixture(QStringLiteral("wled-desk"));
        QTRY_COMPARE(w.fixtureNames().size(), expected.size() - 1);
        // The removed fixture was the selected one. Keeping its id would leave the editor on a
        // fixture the scene no longer has, so the selection is cleared and the preview of all
        // fixtures comes back.
        QCOMPARE(w.editor->selectedFixtureId(), std::nullopt);
        QVERIFY(w.editor->scenePreview());
        QVERIFY(!w.editor->fixturePane()->backButton());

        // The minus beside an entry of the open drop-down removes that fixture.
        const int left = int(w.fixtureNames().size());
        AppDropDown *dropDown = w.editor->fixturePane()->dropDown();
        dropDown->toggleMenu();
        QTRY_VERIFY(dropDown->isOpen());
        const QList<AppIconButton *> minus = dropDown->menu()->findChildren<AppIconButton *>(QStringLiteral("removeFixture"));
        QCOMPARE(minus.size(), left);
        // The buttons can be found before the menu is on screen, but the click needs a visible
        // target.
        QTRY_VERIFY(minus.first()->isVisible());
        QTest::mouseClick(minus.first(), Qt::LeftButton);
        QTRY_COMPARE(int(w.fixtureNames().size()), left - 1);
    }

    // A fixture of the stored scene whose device or segment is gone still shows, in the bar
    // and the preview, after those that light something; its minus removes it.
    void aFixtureWhoseSegmentIsGoneShowsAndCanBeRemoved() {
        const QString gone = QStringLiteral("wled-kitchen#5");
        // The missing fixture is given first and expected last, so the order checked below comes
        // from the editor and not from the stored scene.
        EditorWindow w(storedScene("S", {gone, QStringLiteral("wled-kitchen")}, true), std::nullopt, fixtures);
        QCOMPARE(w.fixtureNames(), (QStringList{"Kitchen", "Missing fixture (wled-kitchen#5)"}));
        QVERIFY(w.editor->scenePreview());
        QCOMPARE(w.editor->scenePreview()->rowCount(), 2);
        const auto labels = w.editor->scenePreview()->row(1)->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == QStringLiteral("Missing fixture (wled-kitchen#5)"); }));
        AppDropDown *dropDown = w.editor->fixturePane()->dropDown();
        dropDown->toggleMenu();
        QTRY_VERIFY(dropDown->isOpen());
        const QList<AppIconButton *> minus = dropDown->menu()->findChildren<AppIconButton *>(QStringLiteral("removeFixture"));
        QCOMPARE(minus.size(), 2);
        QTRY_VERIFY(minus.last()->isVisible());
        // The menu lists fixtures in the same order as the preview, so the last minus belongs to
        // the missing one.
        QTest::mouseClick(minus.last(), Qt::LeftButton);
        QTRY_COMPARE(w.fixtureNames(), QStringList{"Kitchen"});
        QVERIFY(!w.editor->workingScene().fixtures().contains(gone));
        // The mix must go with its fixture, or the scene would keep an entry that no row shows.
        QVERIFY(!w.editor->workingScene().effectMixes().contains(gone));
        QVERIFY(w.editor->core().hasUnsavedChanges());
    }

    // A fixture without a mix gets one from the set-up; its pane and strip then show.
    void settingAFixturesMix_data() {
        QTest::addColumn<bool>("fromLibrary");
        QTest::newRow("blank") << false;
        QTest::newRow("a copy of a library mix") << true;
    }
    // Both rows must end alike: one edit, a mix that carries the fixture's id, and the pane and
    // strip in place of the set-up.
    void settingAFixturesMix() {
        QFETCH(bool, fromLibrary);
        EditorWindow w(storedScene("S", {"wled-desk"}), std::nullopt, fixtures);
        QTest::mouseClick(w.editor->scenePreview()->selectButton(0), Qt::LeftButton);
        QTRY_VERIFY(w.editor->effectMixSetup());
        EffectMixSetup *setup = w.editor->effectMixSetup();
        // Disabled until a row is chosen, so Load cannot be pressed without a mix to copy.
        QVERIFY(!setup->loadButton()->isEnabled());
        QString libraryId;
        if (fromLibrary) {
            // The library list arrives after the set-up is shown.
            QTRY_VERIFY(setup->rowCount() > 0);
            // Taken now because the set-up is replaced by the mix pane once the mix is set, and
            // the pointer should not be used after that.
            libraryId = setup->items().front().id;
            QTest::mouseClick(setup->row(0), Qt::LeftButton);
            QVERIFY(setup->loadButton()->isEnabled());
            QTest::mouseClick(setup->loadButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(setup->blankButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(w.editor->effectMixPane());
        QVERIFY(w.editor->fixturePreview());
        const EffectMix *mix = w.editor->workingScene().effectMixes().find(QStringLiteral("wled-desk"));
        QVERIFY(mix);
        QCOMPARE(mix->fixtureId(), std::optional(QStringLiteral("wled-desk")));
        if (fromLibrary) QVERIFY(mix->id() != libraryId); // the fixture's own copy
        QCOMPARE(w.editor->core().undoList().size(), size_t(1));
    }

    // Follows a colour from the scheme through the mix script to the drawn strips. A change must
    // reach both strips and the swatch without the preview being rebuilt, as the same preview
    // pointer is used throughout.
    void changingTheSchemeRecoloursThePreviews() {
        const EffectColorScheme red = schemeWithPrimary(scheme, {255, 0, 0});
        // storedScene reads this member, so the scene starts out red.
        scheme = red;
        EditorWindow w(storedScene("S", {"wled-desk", "wled-hall"}, true), std::nullopt, fixtures);
        ScenePreview *preview = w.editor->scenePreview();
        QVERIFY(preview);
        // The scripts are rendered and drawn later, so the colour is polled.
        QTRY_COMPARE(firstLight(preview->strip(0)), QColor(255, 0, 0));
        w.editor->updateColorScheme(schemeWithPrimary(red, {0, 0, 255}));
        QTRY_COMPARE(firstLight(preview->strip(0)), QColor(0, 0, 255));
        QTRY_COMPARE(firstLight(preview->strip(1)), QColor(0, 0, 255));
        QCOMPARE(w.editor->colorSchemePane()->swatch(ColorRole::primary)->color(), QColor(0, 0, 255));
        // The member is shared by the tests that run after this one, so it gets the library's
        // scheme back.
        scheme = blockOn(EffectColorScheme::readAll()).front();
    }

    // Live: every change of the working copy, an undo included, is sent once; not live: none.
    // A long or odd scene name is shortened in the title row, whole in its tooltip; it runs
    // under neither Undo nor Save, which keep their size.
    void aLongNameLeavesUndoAndSaveWhole_data() { test::addOddNameRows(); }
    void aLongNameLeavesUndoAndSaveWhole() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        // Set before the editor is built, so its buttons have the widths of this language.
        AppLocalizations::setCurrent(language);
        const Scene stored = storedScene(name, {fixtures.begin()->first});
        EditorWindow w(stored, std::nullopt, fixtures);
        // An edit makes both Undo and Save enabled, so the title is measured beside them in their
        // working state.
        w.editor->updateColorScheme(schemeWithPrimary(scheme, {0, 255, 0}));
        QTRY_VERIFY(w.editor->saveButton()->isEnabled() && w.editor->undoButton()->isEnabled());
        const QString problem = test::nameBesideControlsProblem(w.editor->titleLabel(),
                                                                {w.editor->undoButton(), w.editor->saveButton()}, name);
        // Saved before the check, so there is a picture to look at when the check fails.
        if (test::isPictureRow(name)) test::saveScreenshot(w.window, QStringLiteral("scene-editor-long-name-%1").arg(language));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void undoIsAnEditThatReachesTheEngine_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << true;
        QTest::newRow("not live") << false;
    }
    // Counts what is sent for one edit and its undo. When live that is 1 and then 2 runs,
    // otherwise 0; the reports to the page are 2 in both cases, because the page needs the working
    // copy even when the lights do not.
    void undoIsAnEditThatReachesTheEngine() {
        QFETCH(bool, live);
        const Scene stored = storedScene("S");
        EditorWindow w(stored, live ? std::optional(stored.id()) : std::nullopt, fixtures);
        // The info bar has text only while the scene is not live, so its being empty must equal
        // the live flag.
        QCOMPARE(w.editor->infoBar()->text().isEmpty(), live);
        const EffectColorScheme green = schemeWithPrimary(scheme, {0, 255, 0});
        w.editor->updateColorScheme(green);
        // Checked without waiting: the send has to start inside updateColorScheme.
        QCOMPARE(w.runs.size(), size_t(live ? 1 : 0));
        if (live) QCOMPARE(w.runs.back().colorScheme(), green);
        w.editor->undo();
        // An undo finishes later, so the counts below are read only once the editor is idle.
        QTRY_VERIFY(w.idle());
        QCOMPARE(w.runs.size(), size_t(live ? 2 : 0));
        // The undo sends the restored scene in full, here the one that was stored.
        if (live) QCOMPARE(w.runs.back(), stored);
        QCOMPARE(w.reports.size(), size_t(2));
        QCOMPARE(w.reports.back().first, stored);
        QVERIFY(!w.reports.back().second); // back to the stored state
    }

    // The edits set red to 1 up to 11, each a change from the one before, so the list would hold
    // 11 steps without its limit of 10. After that the saved state moves while the undo list
    // stays, which is what the second half depends on.
    void elevenEditsKeepTenAndUndoAfterSaveSetsTheGuardAgain() {
        EditorWindow w(storedScene("S"), std::nullopt, fixtures);
        for (int i = 1; i <= 11; ++i) w.editor->updateColorScheme(schemeWithPrimary(scheme, {i, 0, 0}));
        QCOMPARE(w.editor->core().undoList().size(), size_t(10));
        QVERIFY(w.editor->core().isGuardSet());
        QTest::mouseClick(w.editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.editor->core().hasUnsavedChanges());
        QVERIFY(!w.editor->core().isGuardSet());
        QCOMPARE(w.reports.back().second, false);
        // Read back from the engine, not from the editor: the last edit, with red 11, is what was
        // stored.
        QCOMPARE(blockOn(Scene::read(w.editor->workingScene().id())).colorScheme().roles().find(ColorRole::primary)->r, 11);
        // Saving keeps the undo steps, so the user can still go back past the save.
        QVERIFY(w.editor->undoButton()->isEnabled());
        QTest::mouseClick(w.editor->undoButton(), Qt::LeftButton);
        // After the save the stored scene is the one with red 11. The undo moves the working copy
        // away from it, so the state is unsaved again.
        QTRY_VERIFY(w.editor->core().hasUnsavedChanges());
        QVERIFY(w.editor->core().isGuardSet()); // leaving now asks
        QVERIFY(w.editor->saveButton()->isEnabled());
    }

    // Each way out asks: the rail (a navigation request) and the page opening another scene
    // (the same request); Save stores, Don't Save hands the stored scene back, Cancel stays.
    void theGuardOnEveryWayOut_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("expectedGo");
        QTest::newRow("Save") << "Save" << true;
        QTest::newRow("Don't Save") << "Don't Save" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
    }
    // Runs one navigation request against an edited live scene and checks the answer in three
    // places: the value the request returns, the scene in storage, and what was loaded into the
    // engine.
    void theGuardOnEveryWayOut() {
        QFETCH(QString, answer);
        QFETCH(bool, expectedGo);
        const Scene stored = storedScene("S");
        EditorWindow w(stored, stored.id(), fixtures);
        const EffectColorScheme edited = schemeWithPrimary(scheme, {1, 2, 3});
        w.editor->updateColorScheme(edited);
        std::optional<bool> go;
        // The request ends only when the dialog is answered, so it runs detached and its result
        // goes to a local. The pointers are passed as arguments, not captured: the lambda object
        // is gone after this statement, while arguments live on in the coroutine.
        detach([](AppNavigation *nav, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await nav->requestNavigation();
        }(w.nav, &go));
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.clickDialogButton(answer));
        QTRY_VERIFY(go.has_value());
        QCOMPARE(*go, expectedGo);
        const Scene now = blockOn(Scene::read(stored.id()));
        QCOMPARE(now.colorScheme() == edited, answer == QStringLiteral("Save"));
        // The edit has already changed the lights of this live scene. Giving it up must load the
        // stored one once; after Save or Cancel the lights already show the working copy.
        QCOMPARE(w.loads.size(), size_t(answer == QStringLiteral("Don't Save") ? 1 : 0));
        if (!w.loads.empty()) QCOMPARE(w.loads.front(), stored);
        // Only Save clears it; the navigation that follows replaces the editor.
        QCOMPARE(w.editor->core().isGuardSet(), answer != QStringLiteral("Save"));

        // Opening another scene (the page's new configuration) clears it all.
        const Scene other = storedScene("T");
        // The active id stays that of S while T is opened, so T is not live and the info bar has
        // text again.
        w.editor->setConfig(w.config(other, stored.id(), fixtures));
        QVERIFY(!w.editor->core().isGuardSet());
        QVERIFY(!w.editor->core().canUndo());
        QCOMPARE(w.editor->title(), QStringLiteral("T"));
        QVERIFY(!w.editor->infoBar()->text().isEmpty());
    }

    void closingTheEditorClearsItsGuard() {
        // On the heap so that the editor can be deleted on its own while the window and its
        // navigation still exist. A deleted widget leaves its parent, so the window does not
        // delete it a second time.
        auto *w = new EditorWindow(storedScene("S"), std::nullopt, fixtures);
        w->editor->updateColorScheme(schemeWithPrimary(scheme, {9, 9, 9}));
        QVERIFY(w->nav->onNavigationRequest);
        delete w->editor;
        // A callback left behind would refer to the deleted editor at the next navigation request.
        QVERIFY(!w->nav->onNavigationRequest);
        delete w;
    }

    // Engine edits made back to back all land, in order; answers for a scene no longer
    // open are dropped.
    void overlappingEditsAllLandAndStaleAnswersAreDropped() {
        const Scene stored = storedScene("S");
        EditorWindow w(stored, stored.id(), fixtures);
        w.editor->addFixtures({*fixtures.find(QStringLiteral("wled-desk"))});
        w.editor->updateColorScheme(schemeWithPrimary(scheme, {4, 4, 4}));
        w.editor->addFixtures({*fixtures.find(QStringLiteral("wled-hall"))});
        QTRY_VERIFY(w.idle());
        QCOMPARE(w.fixtureNames(), (QStringList{"Desk", "Hall"}));
        QCOMPARE(w.editor->workingScene().colorScheme().roles().find(ColorRole::primary)->r, 4);
        QCOMPARE(w.editor->core().undoList().size(), size_t(3));
        // One send for each edit, so none was skipped or merged.
        QCOMPARE(w.runs.size(), size_t(3));

        // Left running on purpose: the new configuration arrives before its answer does.
        w.editor->addFixtures({*fixtures.find(QStringLiteral("wled-kitchen"))});
        const Scene other = storedScene("T");
        w.editor->setConfig(w.config(other, stored.id(), fixtures));
        QTRY_VERIFY(w.idle()); // the old scene's answer has landed, and was dropped
        // Scene T was stored without fixtures. If the late answer for S were applied, Kitchen
        // would show up here and the scene would count as changed.
        QVERIFY(w.editor->workingScene().fixtures().empty());
        QCOMPARE(w.editor->title(), QStringLiteral("T"));
        QVERIFY(!w.editor->core().hasUnsavedChanges());
    }

    // A drag in a swatch's picker reaches the live scene's lights at every move, and
    // becomes one edit (one undo step) once the picker settles. A scene that is not live
    // gets nothing sent.
    void aSwatchDragMovesTheLightsAndIsOneEdit_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << true;
        QTest::newRow("not live") << false;
    }
    // When live, the press sends once and the 8 moves once each, which makes 9 runs; the settled
    // edit adds one more, 10 in all. When not live the count stays 0, but the single edit is still
    // made.
    void aSwatchDragMovesTheLightsAndIsOneEdit() {
        QFETCH(bool, live);
        const Scene stored = storedScene("S");
        EditorWindow w(stored, live ? std::optional<int64_t>(stored.id()) : std::nullopt, fixtures);
        ColorSchemePane *pane = w.editor->colorSchemePane();
        QTest::mouseClick(pane->swatchButton(ColorRole::primary), Qt::LeftButton);
        QTRY_VERIFY(pane->openPicker(ColorRole::primary));
        ColorWheel *wheel = pane->openPicker(ColorRole::primary)->wheel();
        QTRY_VERIFY(wheel->isVisible());
        const QPoint c = wheel->rect().center();
        auto primaryOf = [](const Scene &s) { return *s.colorScheme().roles().find(ColorRole::primary); };
        // The press alone moves the picker from its starting colour, so a live scene is sent
        // before any move.
        QTest::mousePress(wheel, Qt::LeftButton, {}, c + QPoint(10, 0));
        const size_t afterPress = w.runs.size();
        QCOMPARE(afterPress, size_t(live ? 1 : 0));
        for (int i = 1; i <= 8; ++i) {
            // Built by hand to look like a drag: no button changes in this event, but the left one
            // is held. The points go from (13, 2) for i = 1 to (34, 16) for i = 8, measured from
            // the centre.
            QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(10 + i * 3, i * 2)),
                             wheel->mapToGlobal(QPointF(c + QPoint(10 + i * 3, i * 2))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            // sendEvent delivers the event before it returns, so the count can be checked after
            // each move.
            QApplication::sendEvent(wheel, &move);
            if (!live) continue;
            // Sent at once, with the colour the picker now shows.
            QCOMPARE(w.runs.size(), afterPress + size_t(i));
            QCOMPARE(primaryOf(w.runs.back()),
                     RgbColorConversion::fromColor(pane->openPicker(ColorRole::primary)->hsvColor().toRgb()));
        }
        // Released at the point of the last move, (34, 16), so the release brings no new colour.
        QTest::mouseRelease(wheel, Qt::LeftButton, {}, c + QPoint(34, 16));
        QVERIFY(pane->isChangePending());
        // The moves go to the lights only; there is no undo step until the picker has settled.
        QVERIFY(w.editor->core().undoList().empty());
        const size_t beforeSettle = w.runs.size();
        QTRY_VERIFY(!pane->isChangePending());
        QCOMPARE(w.editor->core().undoList().size(), size_t(1));
        // Settling makes the edit, and like any edit it is sent once, even though the lights
        // already show that colour.
        QCOMPARE(w.runs.size(), live ? beforeSettle + 1 : size_t(0));
        QVERIFY(!(w.editor->workingScene().colorScheme() == stored.colorScheme()));
        if (live) QCOMPARE(primaryOf(w.runs.back()), primaryOf(w.editor->workingScene()));
        QVERIFY(pane->openPicker(ColorRole::primary)); // the panel stays open
    }

    // A picker change still settling is handed on before the guard is asked.
    void leavingDuringAPickerDragAsksAboutIt() {
        EditorWindow w(storedScene("S"), std::nullopt, fixtures);
        // Calls the pane directly in place of a drag. The change is now waiting in the pane and
        // the editor does not know of it yet.
        w.editor->colorSchemePane()->pickerChanged(ColorRole::wash, {1, 2, 3});
        QVERIFY(!w.editor->core().hasUnsavedChanges());
        // Detached because the request waits for the answer to the dialog that is checked next.
        detach(w.nav->requestNavigation());
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.editor->core().hasUnsavedChanges());
        // Answering lets the detached request finish before the window is destroyed.
        QVERIFY(w.clickDialogButton(QStringLiteral("Cancel")));
        QTRY_VERIFY(!w.dialog());
    }

    void loadingASchemeTakesTheLibraryRecordWhole() {
        EditorWindow w(storedScene("S"), std::nullopt, fixtures);
        ColorSchemePane *pane = w.editor->colorSchemePane();
        pane->openLoadDialog();
        QTRY_VERIFY(w.dialog());
        auto *dialog = w.dialog()->findChild<LoadColorSchemeDialog *>();
        // Two rows are needed because the scene already has the library's first scheme; choosing
        // row 1 makes the load a visible change.
        QTRY_VERIFY(dialog->rowCount() >= 2);
        QVERIFY(!dialog->loadButton()->isEnabled());
        dialog->select(1);
        // A copy, taken before the click closes the dialog that owns the list.
        const EffectColorScheme chosen = dialog->schemes()[1];
        QVERIFY(w.clickDialogButton(QStringLiteral("Load")));
        // The schemes are compared whole, so taking over the colours alone would not be enough.
        QTRY_COMPARE(w.editor->workingScene().colorScheme(), chosen);
        QCOMPARE(w.editor->core().undoList().size(), size_t(1));
    }

    void saveToLibraryAsStoresACopyAndShowsAFailure_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("stored") << false;
        QTest::newRow("refused") << true;
    }
    void saveToLibraryAsStoresACopyAndShowsAFailure() {
        QFETCH(bool, fails);
        EditorWindow w(storedScene("S"), std::nullopt, fixtures);
        ColorSchemePane *pane = w.editor->colorSchemePane();
        test::ScriptedEngineApi engine;
        // Only the write is made to fail; reading the schemes still works, so they can be counted
        // before and after.
        if (fails) engine.fails(&EngineApi::apiEffectColorEffectColorSchemeWrite, std::runtime_error("disk full"));
        const size_t before = blockOn(EffectColorScheme::readAll()).size();
        // The result tells the caller whether the scheme was stored: true in the first row, false
        // when the write throws.
        QVERIFY(blockOn(pane->saveToLibraryAs(QStringLiteral("Copy"))) == !fails);
        QCOMPARE(blockOn(EffectColorScheme::readAll()).size(), before + (fails ? 0 : 1));
        // A dialog appears only for the failure; a successful save opens none.
        QCOMPARE(w.dialog() != nullptr, fails);
        if (fails) QVERIFY(w.clickDialogButton(QStringLiteral("Close")));
        QCOMPARE(w.editor->workingScene().colorScheme(), scheme); // the scene keeps its own
        // Saving to the library changes no scene, so there is nothing to undo.
        QVERIFY(!w.editor->core().canUndo());
    }

    void thePreviewColumnScrollsToEveryFixture() {
        EditorWindow w(storedScene("S", {"wled-desk", "wled-hall", "wled-kitchen"}, true), std::nullopt, fixtures);
        // Too low for three rows of fixed height, which forces the column to scroll.
        w.window.resize(1000, 260);
        ScenePreview *preview = w.editor->scenePreview();
        QTRY_VERIFY(preview->verticalScrollBar()->maximum() > 0);
        // The rows keep their height instead of shrinking to fit, otherwise there would be nothing
        // to scroll.
        QCOMPARE(preview->row(0)->height(), ScenePreview::kRowHeight);
        preview->ensureWidgetVisible(preview->row(2));
        // The visible part is as high as the whole row, so the last fixture is not cut off.
        QTRY_VERIFY(preview->row(2)->visibleRegion().boundingRect().height() == ScenePreview::kRowHeight);
    }
};

// Supplies main with a QApplication. The moc output is included after it because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SceneEditorTest)
#include "scene_editor_test.moc"

// The Scenes page against the real engine library: opening, activating, renaming,
// duplicating, deleting and reordering scenes, and the live mark from the engine's events.
#include "../shell/shell_test_support.h"
#include "data/app_nav.h"
#include "core/async.h"
#include "data/app_events.h"
#include "engine/api/effect_color.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "pages/scenes/scene_editor.h"
#include "pages/scenes/scene_list.h"
#include "pages/scenes/scenes.h"
#include "scenes_test_support.h"
#include "widgets/app_dialog.h"
#include "widgets/overlay_host.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

// The page below the frame's guard and app-event hub, inside a dialog host.
struct PageWindow {
    QWidget window;
    AppNavigation *nav;
    Scenes *page;
    AppEvents *events;
    // Opening or selecting a scene may ask too, so tests reset this or compare against an earlier
    // count just before the step they examine.
    int guardAsks = 0;
    // Read when the guard answers, not when it is installed, so a test can change it at any point
    // before the action. Agreeing is the default, which lets setup steps pass.
    bool guardAnswer = true;
    std::optional<int64_t> activeWhenAsked; // what the engine played when the guard was asked

    PageWindow() {
        nav = new AppNavigation(&window);
        events = new AppEvents(&window);
        // The guard is set before the page is built, so the page cannot navigate without it. The
        // lambda is a coroutine whose captures live in the stored function object, not in the
        // coroutine frame, so the handler must not be replaced while a request is waiting.
        nav->onNavigationRequest = [this]() -> QCoro::Task<std::optional<bool>> {
            ++guardAsks;
            // The count goes up before this wait and the id is filled in after it. A test that
            // sees the new count may therefore still find the old id, and has to poll for it.
            activeWhenAsked = co_await Scene::activeSceneId();
            co_return guardAnswer;
        };
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *host = new OverlayHost(&window);
        layout->addWidget(host);
        page = new Scenes(host);
        host->pushPage(page);
        window.resize(1000, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Searches the whole window and gives null when no dialog is there, so tests poll it both for
    // opening and for closing. It returns the first match, so it suits one dialog at a time.
    AppDialogFrame *dialog() const { return window.findChild<AppDialogFrame *>(); }
    // Empty while no editor is shown, so a test can poll it before the page has loaded.
    QString editorTitle() const { return page->sceneEditor() ? page->sceneEditor()->title() : QString(); }
    QStringList listedNames() const {
        QStringList names;
        for (const SceneItem &item : page->sceneItems()) names << item.name;
        return names;
    }
};

// Gives nullopt when no scene is open, so one comparison covers both "this scene" and "none".
std::optional<int64_t> openId(const Scenes *page) {
    return page->loadedScene() ? std::optional(page->loadedScene()->id()) : std::nullopt;
}

void clearLibrary() {
    // The list is fetched once before the loop, so removals do not disturb the iteration. The
    // inner blockOn reads the scene, the outer one waits until it is removed.
    for (const SceneItem &item : blockOn(Scene::list())) blockOn(blockOn(Scene::read(item.id)).remove());
}

// Creates and writes the scenes one after another and returns the ids in the same order, so ids[i]
// belongs to names[i]. The tests' index columns depend on this.
std::vector<int64_t> storeScenes(const QStringList &names) {
    // front() needs at least one colour scheme, so the engine must be initialized before this is
    // called.
    const EffectColorScheme scheme = blockOn(EffectColorScheme::readAll()).front();
    std::vector<int64_t> ids;
    for (const QString &name : names) {
        const Scene scene = blockOn(Scene::create(name, scheme));
        blockOn(scene.write());
        ids.push_back(scene.id());
    }
    return ids;
}

} // namespace

// Tests put the engine into a state, build a PageWindow, wait for it to load, act, then check both
// the page and the engine. blockOn() waits for a task the test starts itself; the QTRY macros poll
// for work the page does on its own, such as loading or reacting to engine events. One engine
// serves the whole run, so init() has to restore the library before each case.
class ScenesPageTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    // Stays in creation order even when rows move, so ids[0] still means A after a drag.
    // deleting() replaces it with the ids of its own library.
    std::vector<int64_t> ids; // A, B, C

private slots:
    void initTestCase() {
        // Has to come before the engine starts, so that its data goes to the temporary directory,
        // which is removed along with this object.
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
    }
    // Qt Test calls this before each data row as well as each plain test, so every case starts
    // with three fresh scenes and new ids.
    void init() {
        clearLibrary(); // also clears the active scene
        ids = storeScenes({"A", "B", "C"});
    }

    void startOpensTheActiveSceneElseShowsThePrompts_data() {
        QTest::addColumn<int>("active"); // index, -1 for none
        QTest::newRow("none active") << -1;
        QTest::newRow("second active") << 1;
    }
    void startOpensTheActiveSceneElseShowsThePrompts() {
        QFETCH(int, active);
        // Activated before the page exists, so the page must find the scene while starting and not
        // through a change event.
        if (active >= 0) blockOn(Scene::activateById(ids[active]));
        PageWindow w;
        QTRY_COMPARE(w.listedNames(), (QStringList{"A", "B", "C"}));
        QCOMPARE(w.page->splitView()->sizes().front(), 200);
        if (active < 0) {
            // The fixtures arrive separately from the scene list, so the prompt is examined only
            // once they are known.
            QTRY_VERIFY(w.page->fixtures().has_value());
            QVERIFY(w.page->onboarding());
            // Scenes but no fixtures: asked to activate, not to pair devices.
            QCOMPARE(toString(w.page->onboarding()->state()), toString(OnboardingState::setActiveScene));
            // Three scenes are listed, but none may be opened unasked when none is active.
            QVERIFY(!w.page->loadedScene());
        } else {
            QTRY_COMPARE(w.editorTitle(), QStringLiteral("B"));
            QCOMPARE(w.page->activeSceneId(), ids[1]);
            QVERIFY(w.page->sceneList()->row(1)->isSelected());
        }
    }

    void withoutAnActiveSceneTheOpenedSceneStaysBehindThePrompts() {
        PageWindow w;
        QTRY_COMPARE(w.page->sceneItems().size(), size_t(3));
        SceneRow *row = w.page->sceneList()->row(2);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        QTRY_COMPARE(openId(w.page), ids[2]);
        // Opening a scene does not activate it, so the page still asks for an active one even
        // though C is loaded and its row selected.
        QVERIFY(w.page->onboarding());
        QVERIFY(w.page->sceneList()->row(2)->isSelected());
    }

    // Open A; B plays. Play is pressed on `pressed`, with or without unsaved edits of A,
    // and the guard answers `agree`. Another scene plays before the guard is asked.
    void activation_data() {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<int>("expectedActive");
        QTest::addColumn<int>("expectedOpen");
        QTest::addColumn<int>("expectedGuardAsks");
        QTest::newRow("the active scene: nothing") << 1 << false << true << 1 << 0 << 0;
        // A is already open, so playing it needs no navigation: the guard is not asked and the
        // edits stay.
        QTest::newRow("open scene with edits: plays, selection stays") << 0 << true << true << 0 << 0 << 0;
        QTest::newRow("another scene, guard agrees: plays and opens") << 2 << false << true << 2 << 2 << 1;
        // The guard decides only about leaving the editor. C plays in spite of the refusal, while
        // A stays open with its edits.
        QTest::newRow("another scene, guard cancels: it plays, editor keeps A") << 2 << true << false << 2 << 0 << 1;
    }
    void activation() {
        QFETCH(int, pressed);
        QFETCH(bool, unsaved);
        QFETCH(bool, agree);
        QFETCH(int, expectedActive);
        QFETCH(int, expectedOpen);
        QFETCH(int, expectedGuardAsks);
        blockOn(Scene::activateById(ids[1]));
        PageWindow w;
        QTRY_COMPARE(openId(w.page), ids[1]);
        // B opened at the start because it plays; this moves the editor to A without changing what
        // plays. The guard still agrees at this point and may be asked, so its count is reset
        // below.
        blockOn(w.page->selectScene(ids[0]));
        QCOMPARE(openId(w.page), ids[0]);
        // Passing true reports the renamed copy as unsaved, so the page now has edits to lose.
        if (unsaved) w.page->sceneUpdated(w.page->loadedScene()->copyWith(std::nullopt, QStringLiteral("A*")), true);
        w.guardAsks = 0;
        w.guardAnswer = agree;

        QTest::mouseClick(w.page->sceneList()->row(pressed)->playButton(), Qt::LeftButton);
        QTRY_COMPARE(w.page->activeSceneId(), ids[expectedActive]);
        QTRY_COMPARE(w.guardAsks, expectedGuardAsks);
        // Shows the order: the pressed scene already played when the guard was asked. It polls
        // because the guard fills in the id after its count.
        if (expectedGuardAsks) QTRY_COMPARE(w.activeWhenAsked, std::optional<int64_t>(ids[pressed]));
        QCOMPARE(blockOn(Scene::activeSceneId()), ids[expectedActive]);
        QTRY_COMPARE(openId(w.page), ids[expectedOpen]);
        // The edits belong to A, so they are expected only while A stays open, as in the second
        // and fourth cases.
        QCOMPARE(w.page->unsavedScene().has_value(), unsaved && expectedOpen == 0);
        // Learnt from the engine's event, then marked in the list.
        QTRY_COMPARE(w.page->sceneList()->row(expectedActive)->playIcon()->color(), QColor::fromRgba(0xFF64FF64));
    }

    void aSceneSwitchedElsewhereIsMarkedLiveButNotOpened() {
        blockOn(Scene::activateById(ids[0]));
        PageWindow w;
        QTRY_COMPARE(openId(w.page), ids[0]);
        // Without this wait the activation below could be announced before anyone listens, and the
        // page would miss it.
        QTRY_COMPARE(w.events->listenerCount(), 1); // the watcher subscribes on the turn after the first frame
        blockOn(Scene::activateById(ids[2])); // as a MIDI binding does
        QTRY_COMPARE(w.page->activeSceneId(), ids[2]);
        QCOMPARE(openId(w.page), ids[0]);
        QCOMPARE(w.page->sceneList()->row(2)->playIcon()->color(), QColor::fromRgba(0xFF64FF64));
        QCOMPARE(w.page->sceneList()->row(0)->playIcon()->color(), QColor(255, 255, 255, 68));
    }

    void draggingTheFirstRowToTheEndStoresTheNewOrder() {
        PageWindow w;
        QTRY_COMPARE(w.page->sceneItems().size(), size_t(3));
        SceneList *list = w.page->sceneList();
        SceneRow *first = list->row(0);
        const QPoint grip(first->width() / 2, first->height() / 2);
        // The point two pixels above the last row's bottom edge, taken through the list into the
        // first row's coordinates as dragRow() needs. It means gap 3, so A moves behind C.
        const int belowLast = first->mapFrom(list, list->row(2)->mapTo(list, QPoint(0, list->row(2)->height() - 2))).y();
        test::dragRow(first, grip, QPoint(grip.x(), belowLast));
        // Compared without polling: the page must show the new order as soon as the drag ends,
        // while the engine's stored order may follow later.
        QCOMPARE(w.listedNames(), (QStringList{"B", "C", "A"})); // shown at once
        QTRY_COMPARE(blockOn(Scene::list()), (std::vector<SceneItem>{{ids[1], "B"}, {ids[2], "C"}, {ids[0], "A"}}));
    }

    // A is open (and plays when `active`); `deleted` is removed through the alert.
    void deleting_data() {
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("expectedOpen"); // index into the original ids, -1 none
        QTest::addColumn<QString>("expectedArea");
        QTest::addColumn<bool>("stillActive");
        // Deleting the live scene leaves none live, so the prompts come back.
        QTest::newRow("the open live scene: the first remaining opens behind the prompts")
            << QStringList{"A", "B", "C"} << 0 << true << 1 << "prompts" << false;
        QTest::newRow("the open scene, not live: the first remaining opens")
            << QStringList{"A", "B", "C"} << 0 << false << 1 << "prompts" << false;
        QTest::newRow("another scene: the open one stays")
            << QStringList{"A", "B", "C"} << 2 << true << 0 << "editor" << true;
        QTest::newRow("the last scene, it played: the prompts") << QStringList{"A"} << 0 << true << -1 << "prompts" << false;
        QTest::newRow("the last scene, none plays: the prompts") << QStringList{"A"} << 0 << false << -1 << "prompts" << false;
    }
    void deleting() {
        QFETCH(QStringList, library);
        QFETCH(int, deleted);
        QFETCH(bool, active);
        QFETCH(int, expectedOpen);
        QFETCH(QString, expectedArea);
        QFETCH(bool, stillActive);
        clearLibrary();
        ids = storeScenes(library);
        if (active) blockOn(Scene::activateById(ids[0]));
        PageWindow w;
        QTRY_COMPARE(w.page->sceneItems().size(), size_t(library.size()));
        // Opens A in all cases, since nothing opens by itself when no scene plays.
        blockOn(w.page->selectScene(ids[0]));
        // The active mark may reach the page later than the list, so it has to settle before the
        // guard count is taken.
        QTRY_COMPARE(w.page->activeSceneId().has_value(), active);
        const int asksBefore = w.guardAsks;

        // Started without waiting, because the alert it opens is answered by the click further
        // down.
        detach(w.page->deleteScene(ids[deleted]));
        QTRY_VERIFY(w.dialog());
        QCOMPARE(w.dialog()->findChild<QLabel *>()->text(), QStringLiteral("Delete Scene?"));
        AppButton *confirm = nullptr;
        for (AppButton *b : w.dialog()->findChildren<AppButton *>())
            if (b->text() == QStringLiteral("Delete")) confirm = b;
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(!w.dialog());
        QTRY_COMPARE(w.page->sceneItems().size(), size_t(library.size() - 1));
        // The index refers to the ids from before the deletion: with A gone, 1 still means B,
        // which is now the first row.
        QTRY_COMPARE(openId(w.page), expectedOpen < 0 ? std::nullopt : std::optional(ids[expectedOpen]));
        // Only the deleted open scene forces the editor to leave; removing C while A is open must
        // not ask.
        QCOMPARE(w.guardAsks - asksBefore, deleted == 0 ? 1 : 0); // leaving the deleted scene asks first
        QCOMPARE(w.page->activeSceneId().has_value(), stillActive);
        QCOMPARE(blockOn(Scene::activeSceneId()).has_value(), stillActive);
        // The order of the tests matters: the editor is looked for first, so "prompts" means that
        // no editor is shown, even when a scene is loaded behind them.
        const QString area = w.page->sceneEditor()    ? "editor"
                             : w.page->selectPrompt() ? "select"
                             : w.page->onboarding()   ? "prompts"
                                                      : "none";
        QCOMPARE(area, expectedArea);
        if (area == "select") QCOMPARE(w.page->selectPrompt()->text(), QStringLiteral("Select a scene."));
    }

    void aFailingDeleteKeepsTheAlertAndTheList() {
        PageWindow w;
        QTRY_COMPARE(w.page->sceneItems().size(), size_t(3));
        detach(w.page->deleteScene(ids[1]));
        QTRY_VERIFY(w.dialog());
        // The page still lists B, so confirming the alert makes it work on a scene the engine no
        // longer has.
        blockOn(blockOn(Scene::read(ids[1])).remove()); // gone behind the page's back: the read fails
        test::LogCapture log;
        for (AppButton *b : w.dialog()->findChildren<AppButton *>())
            if (b->text() == QStringLiteral("Delete")) QTest::mouseClick(b, Qt::LeftButton);
        QTRY_VERIFY(log.has(QStringLiteral("Unhandled error in alert action: ")));
        // A dialog on its way out can still be found in the window, so being present is not
        // enough; it must also not be closing.
        QVERIFY(w.dialog() && !w.dialog()->isClosing());
        // The engine now holds two scenes, but the failed action must leave the page's list as it
        // was.
        QCOMPARE(w.page->sceneItems().size(), size_t(3));
    }

    void aFailingReadKeepsTheOpenScene() {
        blockOn(Scene::activateById(ids[0]));
        PageWindow w;
        QTRY_COMPARE(openId(w.page), ids[0]);
        // No stored scene has this id, so the read fails and blockOn() passes the error on to the
        // caller. The checks after it show that the page replaces the open scene only after a
        // successful read.
        QVERIFY_THROWS_EXCEPTION(EngineCallError, blockOn(w.page->selectScene(int64_t(987654321))));
        QCOMPARE(openId(w.page), ids[0]);
        QCOMPARE(w.editorTitle(), QStringLiteral("A"));
    }

    // Renaming or duplicating through its dialog; the open scene is A, which plays.
    void nameDialogs_data() {
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<QString>("expectedOpenName");
        QTest::newRow("rename the open scene") << false << 0 << "Rename Scene" << QStringList{"Z", "B", "C"} << "Z";
        QTest::newRow("rename another scene") << false << 2 << "Rename Scene" << QStringList{"A", "B", "Z"} << "A";
        QTest::newRow("duplicate opens the copy")
            << true << 1 << "Duplicate Scene" << QStringList{"A", "B", "C", "Z"} << "Z";
    }
    void nameDialogs() {
        QFETCH(bool, duplicate);
        QFETCH(int, target);
        QFETCH(QString, title);
        QFETCH(QStringList, expectedNames);
        QFETCH(QString, expectedOpenName);
        blockOn(Scene::activateById(ids[0]));
        PageWindow w;
        QTRY_COMPARE(w.editorTitle(), QStringLiteral("A"));
        // Takes the entry by position, 0 for Rename and 1 for Duplicate, so a change in the menu's
        // order breaks this line.
        QAction *entry = w.page->sceneList()->row(target)->menuButton()->menu()->actions().at(duplicate ? 1 : 0);
        entry->trigger();
        QTRY_VERIFY(w.dialog());
        auto *input = w.dialog()->findChild<TextInputDialog *>();
        QVERIFY(input);
        QCOMPARE(w.dialog()->findChild<QLabel *>()->text(), title);
        QCOMPARE(input->textBox()->lineEdit()->placeholderText(), QStringLiteral("Enter a new scene name"));
        QVERIFY(!input->submitButton()->isEnabled()); // starts empty
        QTest::keyClicks(input->textBox()->lineEdit(), "Z");
        QTest::mouseClick(input->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(w.listedNames(), expectedNames);
        QTRY_COMPARE(w.editorTitle(), expectedOpenName);
        QCOMPARE(w.page->loadedScene()->name(), expectedOpenName);
        // The copy is opened but not activated, so A keeps playing in all three cases.
        QCOMPARE(w.page->activeSceneId(), ids[0]);
        if (duplicate) {
            // The copy is appended, so the last item has to be the open one, and its id must
            // differ from that of B, its source.
            QCOMPARE(openId(w.page), w.page->sceneItems().back().id);
            QVERIFY(openId(w.page) != ids[1]);
        }
    }

    void aCreatedSceneIsListedAndOpened() {
        PageWindow w;
        QTRY_COMPARE(w.page->sceneItems().size(), size_t(3));
        // Written straight to the engine, so the page knows nothing of it until sceneCreated() is
        // called. That call is waited for, so the checks need no polling.
        const int64_t created = storeScenes({"New"}).front();
        blockOn(w.page->sceneCreated(blockOn(Scene::read(created))));
        QCOMPARE(w.listedNames(), (QStringList{"A", "B", "C", "New"}));
        QCOMPARE(openId(w.page), created);
    }

    // The editor's reports: unsaved edits are kept as the working copy, a save replaces
    // the stored version and clears it.
    void editorReportsKeepTheWorkingCopyOrTheSavedScene() {
        blockOn(Scene::activateById(ids[0]));
        PageWindow w;
        QTRY_COMPARE(openId(w.page), ids[0]);
        // Only the name is replaced; the nullopt before it leaves the other argument's field as it
        // was.
        const Scene edited = w.page->loadedScene()->copyWith(std::nullopt, QStringLiteral("A edited"));
        w.page->sceneUpdated(edited, true);
        QCOMPARE(w.page->unsavedScene(), std::optional(edited));
        QCOMPARE(w.page->loadedScene()->name(), QStringLiteral("A"));
        // The same scene reported with false counts as saved: it becomes the loaded version, the
        // working copy is dropped and the editor's title follows.
        w.page->sceneUpdated(edited, false);
        QVERIFY(!w.page->unsavedScene());
        QCOMPARE(w.page->loadedScene(), std::optional(edited));
        QCOMPARE(w.editorTitle(), QStringLiteral("A edited"));
    }
};

QTEST_MAIN(ScenesPageTest)
#include "scenes_page_test.moc"

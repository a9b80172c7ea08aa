// The Scenes page with its scene editor, under the real guard of the editor core,
// against the real engine library: what an edit of the live scene sends, deleting the
// open scene with edits, and a refused order.
#include "data/app_nav.h"
#include "core/async.h"
#include "data/app_events.h"
#include "engine/api/effect_color.h"
#include "engine/api/initialize.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"
#include "pages/scenes/scene_editor.h"
#include "pages/scenes/scene_list.h"
#include "pages/scenes/scenes.h"
#include "widgets/app_dialog.h"
#include "widgets/overlay_host.h"

#include "scripted_engine_api.h"

#include <QTemporaryDir>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

struct PageWindow {
    test::ScriptedEngineApi engine; // counts the scenes run; may refuse the order
    QWidget window;
    AppNavigation *nav;
    Scenes *page;
    std::vector<Scene> runs;

    explicit PageWindow(bool refuseOrder = false) {
        engine.answer(&EngineApi::apiSceneSceneRun, [this](Scene s) -> QCoro::Task<void> {
            runs.push_back(s);
            co_await engine.library().apiSceneSceneRun(s);
        });
        if (refuseOrder)
            engine.fails(&EngineApi::apiSceneSceneReorder, EngineCallError(QStringLiteral("the library is read-only")));
        nav = new AppNavigation(&window);
        new AppEvents(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *host = new OverlayHost(&window);
        layout->addWidget(host);
        page = new Scenes(host);
        host->pushPage(page);
        window.resize(1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    AppDialogFrame *dialog() const { return window.findChild<AppDialogFrame *>(); }
    SceneEditor *editor() const { return page->sceneEditor(); }
    QStringList listedNames() const {
        QStringList names;
        for (const SceneItem &item : page->sceneItems()) names << item.name;
        return names;
    }
};

std::vector<int64_t> storeScenes(const QStringList &names) {
    for (const SceneItem &item : blockOn(Scene::list())) blockOn(blockOn(Scene::read(item.id)).remove());
    const EffectColorScheme scheme = blockOn(EffectColorScheme::readAll()).front();
    std::vector<int64_t> ids;
    for (const QString &name : names) {
        const Scene scene = blockOn(Scene::create(name, scheme));
        blockOn(scene.write());
        ids.push_back(scene.id());
    }
    return ids;
}

EffectColorScheme edited(const Scene &scene, int64_t red) {
    const EffectColorScheme &s = scene.colorScheme();
    return s.copyWith(std::nullopt, std::nullopt, s.roles().with(ColorRole::primary, RgbColor{red, 0, 0}));
}

} // namespace

class PageEditsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    std::vector<int64_t> ids;

private slots:
    void initTestCase() {
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
    }
    void init() { ids = storeScenes({"A", "B", "C"}); }

    // A plays; the open scene is A (live) or B. An edit reaches the engine once, from the
    // editor; an undo too; a save sends nothing more (its state is playing already).
    void eachChangeOfTheLiveSceneIsSentOnce_data() {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("expectedSends"); // after edit, undo, edit, save
        QTest::newRow("the live scene") << 0 << 3;
        QTest::newRow("a scene that is not live") << 1 << 0;
    }
    void eachChangeOfTheLiveSceneIsSentOnce() {
        QFETCH(int, open);
        QFETCH(int, expectedSends);
        blockOn(Scene::activateById(ids[0]));
        PageWindow w;
        QTRY_VERIFY(w.editor());
        if (open) {
            blockOn(w.page->selectScene(ids[open]));
            QTRY_COMPARE(w.editor()->title(), QStringLiteral("B"));
        }
        SceneEditor *editor = w.editor();
        const Scene before = editor->workingScene();
        editor->updateColorScheme(edited(before, 7));
        QTRY_VERIFY(!editor->isBusy());
        QCOMPARE(w.runs.size(), size_t(open ? 0 : 1));
        QCOMPARE(w.page->unsavedScene()->colorScheme(), edited(before, 7));
        editor->undo();
        QTRY_VERIFY(!editor->isBusy());
        QCOMPARE(w.runs.size(), size_t(open ? 0 : 2));
        if (!open) QCOMPARE(w.runs.back(), before); // the lights follow the undo
        editor->updateColorScheme(edited(before, 8));
        editor->saveScene();
        QTRY_VERIFY(!editor->core().hasUnsavedChanges());
        QCOMPARE(int(w.runs.size()), expectedSends);
        QCOMPARE(w.page->loadedScene()->colorScheme(), edited(before, 8));
        QVERIFY(!w.page->unsavedScene());
    }

    // Deleting the open scene with edits opens the next one without asking, and never
    // writes the deleted one back.
    void deletingTheOpenSceneWithEditsDoesNotWriteItBack() {
        blockOn(Scene::activateById(ids[1]));
        PageWindow w;
        QTRY_VERIFY(w.editor());
        blockOn(w.page->selectScene(ids[0]));
        QTRY_COMPARE(w.editor()->title(), QStringLiteral("A"));
        w.editor()->updateColorScheme(edited(w.editor()->workingScene(), 5));
        QVERIFY(w.editor()->core().isGuardSet());
        detach(w.page->deleteScene(ids[0]));
        QTRY_VERIFY(w.dialog());
        for (AppButton *b : w.dialog()->findChildren<AppButton *>())
            if (b->text() == QStringLiteral("Delete")) QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(w.editor() ? w.editor()->title() : QString(), QStringLiteral("B"));
        QVERIFY(!w.dialog()); // no "Unsaved Changes"
        QTRY_COMPARE(w.listedNames(), (QStringList{"B", "C"}));
        QCOMPARE(blockOn(Scene::list()).size(), size_t(2));
        QVERIFY(!w.nav->onNavigationRequest);
    }

    void aRefusedOrderIsUndoneOnScreen() {
        PageWindow w(true);
        QTRY_COMPARE(w.listedNames(), (QStringList{"A", "B", "C"}));
        blockOn(w.page->reorderScenes(0, 3));
        QCOMPARE(w.listedNames(), (QStringList{"A", "B", "C"}));
    }
};

QTEST_MAIN(PageEditsTest)
#include "page_edits_test.moc"

// The create-scene dialog's Create against a scripted engine: the calls it makes in order,
// a failure at each step, and one press making one scene while it runs. The dialog reads
// its schemes and fixtures from the real engine library.
#include "core/async.h"
#include "engine/api/effect_color.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"
#include "pages/scenes/create_scene_dialog.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"

#include "scripted_engine_api.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include "../waits.h"
#include <qcoro/qcorosignal.h>

using namespace gl;

namespace {

// Answers Create's calls as the engine would, records them, fails the call numbered
// `failAt`, and holds its first answer until `release` while `hold` is set.
class ScriptedScenes : public QObject {
    Q_OBJECT
public:
    // The answers set on it below capture this object, so it has to outlive every call the dialog
    // makes.
    test::ScriptedEngineApi engine;
    // One entry per call, added before the call waits or fails, so a failed call is listed too.
    QStringList calls;
    // Counts from 0 in the list of calls; -1 matches no call, so nothing fails.
    int failAt = -1;
    bool hold = false;
    int64_t nextId = 900;

    // The parameters are copies: each answer runs on past its first suspension.
    ScriptedScenes() {
        // A scripted failure is thrown out of the awaited step, so no scene is returned and no id
        // is used up.
        engine.answer(&EngineApi::apiSceneSceneCreate, [this](QString name, EffectColorScheme scheme) -> QCoro::Task<Scene> {
            co_await step(QStringLiteral("create ") + name);
            co_return Scene(nextId++, name, {}, {}, scheme);
        });
        // The answer is a copy of the scene passed in with one more fixture. Only a caller that
        // hands each returned scene to the next call builds up the full set, which the count in
        // the write entry then shows.
        engine.answer(&EngineApi::apiSceneSceneAddFixture, [this](Scene scene, QString id) -> QCoro::Task<Scene> {
            co_await step(QStringLiteral("add ") + id);
            co_return scene.copyWith(std::nullopt, std::nullopt,
                                     scene.fixtures().with(id, FixtureState(std::nullopt, 1.0, true)));
        });
        engine.answer(&EngineApi::apiSceneSceneWrite, [this](Scene scene) -> QCoro::Task<void> {
            co_await step(QStringLiteral("write %1").arg(scene.fixtures().size()));
        });
    }
    // A signal is not stored: it wakes a call that is already waiting, and sent earlier it would
    // be lost.
    void release() { emit released(); }

signals:
    void released();

private:
    // Shared by the three answers. It records the call, then waits if held, then throws if this is
    // the call to fail, so a held call can be seen in the list before it is released.
    QCoro::Task<void> step(QString call) {
        calls << call;
        if (hold) {
            // Cleared before waiting, so the calls after the first run straight through.
            hold = false;
            co_await qCoro(this, &ScriptedScenes::released);
        }
        // The call is already in the list, so its index is the size less one: with three entries
        // the current call is number 2.
        if (calls.size() - 1 == failAt) throw EngineCallError(QStringLiteral("scripted failure"));
    }
};

// A shown window with the dialog open in it, plus the scenes the dialog reports as created.
struct DialogWindow {
    QWidget window;
    OverlayHost *host;
    CreateSceneDialog *dialog;
    std::vector<Scene> created;
    DialogWindow() {
        window.resize(1000, 700);
        host = new OverlayHost(&window);
        host->setGeometry(0, 0, 1000, 700);
        host->pushPage(new QWidget);
        // Simulated clicks need a window that is really on screen, so the dialog is opened only
        // after it is exposed.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dialog = new CreateSceneDialog([this](const Scene &scene) -> QCoro::Task<void> {
            created.push_back(scene);
            co_return;
        });
        AppDialogSize size;
        size.width = 400;
        size.height = 500;
        // Detached so that the constructor returns while the dialog stays open for the test to
        // drive.
        detach(showAppDialog(host, dialog, size));
    }
    // One button serves the whole dialog: it moves from stage to stage and at the fixtures stage
    // it is Create.
    AppButton *forward() const { return qobject_cast<AppButton *>(dialog->forwardButton()); }
    // Name, first scheme, then the fixtures stage with the given rows unticked.
    void goToFixtures(const QList<int> &untick) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("Night"));
        QTest::mouseClick(forward(), Qt::LeftButton);
        // The scheme tiles appear some time after the stage opens, so their arrival is awaited
        // before the first is clicked.
        QTRY_VERIFY(!dialog->findChildren<AppListTile *>().isEmpty());
        QTest::mouseClick(dialog->findChildren<AppListTile *>().first(), Qt::LeftButton);
        QTRY_VERIFY(forward()->isEnabled());
        QTest::mouseClick(forward(), Qt::LeftButton);
        QTRY_VERIFY(dialog->stage() == CreateSceneStage::fixtures);
        // One checkbox for each of the three fixtures stored in initTestCase.
        QTRY_COMPARE(dialog->findChildren<AppCheckbox *>().size(), 3);
        // The boxes start ticked, so a toggle unticks. Row 1 is wled-b, for example, which leaves
        // wled-a and wled-c to be added.
        for (int row : untick) dialog->findChildren<AppCheckbox *>().at(row)->toggle();
    }
};

} // namespace

class CreateSceneTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() {
        // Set before the library starts, so that it is in place when the engine is initialized.
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
        // Stored once for all tests; the row numbers and the expected add calls depend on these
        // three ids and their order.
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            blockOn(FixtureDevice(QStringLiteral("wled-") + name, name, QStringLiteral("WLED"), 10, 30, FixtureHealth_Ok{},
                                  QString(), {})
                        .add());
    }

    // Each row gives the rows to untick, the index of the call to fail, the calls expected up to
    // and including that one, and whether a scene is reported.
    void createMakesItsCallsInOrderAndStopsAtAFailure_data() {
        QTest::addColumn<QList<int>>("untick");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<bool>("expectedCreated");
        QTest::newRow("all ticked") << QList<int>{} << -1
                                    << QStringList{"create Night", "add wled-a", "add wled-b", "add wled-c", "write 3"}
                                    << true;
        QTest::newRow("one unticked") << QList<int>{1} << -1
                                      << QStringList{"create Night", "add wled-a", "add wled-c", "write 2"} << true;
        // Leaving out every fixture is allowed: the scene is still created and written, with a
        // count of 0.
        QTest::newRow("none ticked: a scene without fixtures") << QList<int>{0, 1, 2} << -1
                                                               << QStringList{"create Night", "write 0"} << true;
        QTest::newRow("create fails") << QList<int>{} << 0 << QStringList{"create Night"} << false;
        // Index 2 is the second add, after the create at 0 and the first add at 1; the third add
        // and the write must not follow.
        QTest::newRow("an add fails") << QList<int>{} << 2 << QStringList{"create Night", "add wled-a", "add wled-b"}
                                      << false;
        // With row 2 unticked there are only two adds, which puts the write at index 3.
        QTest::newRow("the write fails") << QList<int>{2} << 3
                                         << QStringList{"create Night", "add wled-a", "add wled-b", "write 2"} << false;
    }
    void createMakesItsCallsInOrderAndStopsAtAFailure() {
        QFETCH(QList<int>, untick);
        QFETCH(int, failAt);
        QFETCH(QStringList, expectedCalls);
        QFETCH(bool, expectedCreated);
        // Declared before the window, so it is destroyed after it and its answers outlast the
        // dialog.
        ScriptedScenes engine;
        engine.failAt = failAt;
        DialogWindow w;
        w.goToFixtures(untick);
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        QTRY_VERIFY(!w.dialog->isCreating());
        QCOMPARE(engine.calls, expectedCalls);
        QCOMPARE(w.created.size(), size_t(expectedCreated ? 1 : 0));
        if (expectedCreated) {
            // Success also closes the dialog, which may take a few turns of the event loop.
            QTRY_VERIFY(!w.window.findChild<CreateSceneDialog *>());
            return;
        }
        // Still open at the fixtures stage; Create starts over with a new create.
        QVERIFY(w.dialog->stage() == CreateSceneStage::fixtures);
        QVERIFY(w.forward()->isEnabled());
        // The list is emptied along with the failure, so the retry is recorded from index 0.
        engine.failAt = -1;
        engine.calls.clear();
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        // One scene in total: the failed attempt reported none.
        QTRY_COMPARE(w.created.size(), size_t(1));
        QCOMPARE(engine.calls.first(), QStringLiteral("create Night"));
    }

    // The first call is held open so that the second press falls while the creation is certainly
    // still running.
    void aSecondPressWhileCreatingMakesNoSecondScene() {
        ScriptedScenes engine;
        engine.hold = true;
        DialogWindow w;
        w.goToFixtures({});
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        // Checked without waiting: the press itself must mark the dialog busy and disable the
        // button, or a quick second press could get in.
        QVERIFY(w.dialog->isCreating());
        QVERIFY(!w.forward()->isEnabled());
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        engine.release();
        QTRY_COMPARE(w.created.size(), size_t(1));
        // The scene being reported means the whole run is over, so a second create would be in the
        // list by now if the first press had not blocked it.
        QCOMPARE(engine.calls.count(QStringLiteral("create Night")), 1);
    }
};

// Widgets need a QApplication, which this main sets up.
QTEST_MAIN(CreateSceneTest)
#include "create_scene_test.moc"

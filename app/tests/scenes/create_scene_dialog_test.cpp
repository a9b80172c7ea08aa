// The create-scene dialog against the real engine library (which knows no fixtures here):
// the stages, the guarded scheme choice and the stored result.
#include "../shell/shell_test_support.h"
#include "core/async.h"
#include "engine/api/effect_color.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "widgets/color_controls.h"
#include "pages/scenes/create_scene_dialog.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include "../waits.h"

using namespace gl;

namespace {

// Opens the dialog over an empty page and collects what it creates. The callback holds a pointer
// to this object, so it must stay where it is and outlive the dialog.
struct DialogWindow {
    QWidget window;
    OverlayHost *host;
    std::vector<Scene> created;
    DialogWindow() {
        window.resize(1000, 700);
        host = new OverlayHost(&window);
        // There is no layout in this window, so the host is given the window's size by hand.
        host->setGeometry(0, 0, 1000, 700);
        host->pushPage(new QWidget);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The call lasts until the dialog closes, so it is detached and the constructor can return
        // with the dialog open. The test drives it through the widgets.
        detach(showCreateSceneDialog(host, [this](const Scene &scene) -> QCoro::Task<void> {
            created.push_back(scene);
            co_return;
        }));
    }
    // Null once the dialog has closed, which is how the tests wait for its end.
    CreateSceneDialog *dialog() const { return window.findChild<CreateSceneDialog *>(); }
    // Needs an open dialog. The button is looked up at each call, because the dialog is rebuilt
    // between stages and a kept pointer could be out of date.
    QPushButton *forward() const { return qobject_cast<QPushButton *>(dialog()->forwardButton()); }
    QList<AppListTile *> tiles() const { return dialog()->findChildren<AppListTile *>(); }
};

std::vector<SceneItem> storedScenes() { return blockOn(Scene::list()); }

// Removes scenes only; the schemes offered in the second stage stay.
void clearLibrary() {
    for (const SceneItem &item : storedScenes()) blockOn(blockOn(Scene::read(item.id)).remove());
}

} // namespace

class CreateSceneDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() {
        AppLocalizations::setCurrent("en");
        test::installLookForScreenshots();
        // Set before the engine starts, so the scenes made here go to a temporary directory.
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
    }
    // Runs before each row, so a test can expect exactly one stored scene, or none.
    void init() { clearLibrary(); }

    // Without a name the next stage could choose no scheme: Next and Enter wait for a name.
    void nameGatesTheNextStage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("empty") << "en" << "" << false;
        QTest::newRow("empty, French") << "fr" << "" << false;
        QTest::newRow("blanks count as a name") << "en" << "   " << true;
        QTest::newRow("name") << "en" << "Evening" << true;
    }
    // Checks the gate in both directions before the row's own name is typed: off when empty, on
    // after "x", off again once cleared. Then it tries Enter and Next, which must both do nothing
    // or together move on by just one stage.
    void nameGatesTheNextStage() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(bool, goesOn);
        AppLocalizations::setCurrent(language);
        DialogWindow w;
        // The language matters only while the dialog is built. Setting it back here means that no
        // early return below can leave French for the next row.
        AppLocalizations::setCurrent("en");
        QVERIFY(w.dialog());
        QCOMPARE(toString(w.dialog()->stage()), QStringLiteral("CreateSceneStage.name"));
        QLineEdit *line = w.dialog()->findChild<QLineEdit *>();
        QVERIFY(line);
        QVERIFY(!w.forward()->isEnabled());
        QTest::keyClicks(line, QStringLiteral("x"));
        QVERIFY(w.forward()->isEnabled());
        line->clear();
        QVERIFY(!w.forward()->isEnabled());
        QTest::keyClicks(line, name);
        QCOMPARE(w.dialog()->name(), name);
        QCOMPARE(w.forward()->isEnabled(), goesOn);
        // With a name both Enter and the click are accepted, yet the stage expected below is the
        // scheme choice and not the one after it. Without a name both must be ignored.
        QTest::keyClick(line, Qt::Key_Return);
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        if (!goesOn) {
            // Neither moved on (Enter's step would come one turn later): a key typed after them
            // lands in the same name field.
            QCoreApplication::processEvents();
            QTest::keyClicks(line, QStringLiteral("y"));
            QCOMPARE(toString(w.dialog()->stage()), QStringLiteral("CreateSceneStage.name"));
            QCOMPARE(w.dialog()->name(), QStringLiteral("y"));
            line->clear();
            test::saveScreenshot(*w.dialog()->window(), QStringLiteral("scenes-create-scene-name-%1").arg(language));
            return;
        }
        QTRY_COMPARE(toString(w.dialog()->stage()), QStringLiteral("CreateSceneStage.colorScheme"));
        // The schemes are loaded when the stage opens, so the tiles have to be waited for.
        QTRY_VERIFY(!w.tiles().isEmpty());
        QCOMPARE(w.tiles().size(), int(w.dialog()->colorSchemes().size()));
        // The gate works again in this stage: no scheme is chosen in advance, so Next is off until
        // a tile is tapped.
        QVERIFY(!w.forward()->isEnabled());
        QCOMPARE(w.tiles().first()->findChildren<ColorBox *>().size(), 6);
        QTest::mouseClick(w.tiles().first(), Qt::LeftButton);
        QVERIFY(w.dialog()->selectedColorScheme().has_value()); // taken at the tap
        QTRY_VERIFY(w.forward()->isEnabled());                   // shown after the rebuild
        QTRY_VERIFY(w.tiles().first()->isSelected());
    }

    // Walks through all three stages and compares the result in two places: the scene given to the
    // callback and the one read back from storage.
    void createStoresTheSceneAndCloses() {
        DialogWindow w;
        QTest::keyClicks(w.dialog()->findChild<QLineEdit *>(), QStringLiteral("Night"));
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        QTRY_VERIFY(!w.tiles().isEmpty());
        // Takes the second scheme if there is one, so that a dialog that fell back to the first
        // would be noticed. It is copied because the dialog and its list are gone by the time of
        // the comparison.
        const EffectColorScheme second = w.dialog()->colorSchemes().at(w.tiles().size() > 1 ? 1 : 0);
        QTest::mouseClick(w.tiles().at(w.tiles().size() > 1 ? 1 : 0), Qt::LeftButton);
        QTRY_VERIFY(w.forward()->isEnabled());
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        QTRY_COMPARE(toString(w.dialog()->stage()), QStringLiteral("CreateSceneStage.fixtures"));
        // The same button serves every stage; in the last one its text changes and it stores the
        // scene. It can be pressed with no fixture chosen.
        QCOMPARE(w.forward()->text(), QStringLiteral("Create"));
        QTest::mouseClick(w.forward(), Qt::LeftButton);
        QTRY_COMPARE(w.created.size(), size_t(1));
        // The callback runs before the dialog has gone, so its end is waited for separately.
        QTRY_VERIFY(!w.dialog());
        const Scene &scene = w.created.front();
        QCOMPARE(scene.name(), QStringLiteral("Night"));
        QCOMPARE(scene.colorScheme().id(), second.id());
        const auto stored = storedScenes();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored.front().id, scene.id());
        QCOMPARE(blockOn(Scene::read(scene.id())).name(), QStringLiteral("Night"));
    }

    // A name has already been typed, so this also shows that entering data stores nothing before
    // the last stage.
    void cancelStoresNothing() {
        DialogWindow w;
        QTest::keyClicks(w.dialog()->findChild<QLineEdit *>(), QStringLiteral("Gone"));
        QPushButton *cancel = nullptr;
        // Found by its English text, so the dialog must have been built in that language.
        for (auto *b : w.dialog()->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Cancel")) cancel = b;
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!w.dialog());
        // Neither the callback nor the storage may have received a scene.
        QVERIFY(w.created.empty());
        QVERIFY(storedScenes().empty());
    }
};

// Supplies main; the moc output follows because the class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(CreateSceneDialogTest)
#include "create_scene_dialog_test.moc"

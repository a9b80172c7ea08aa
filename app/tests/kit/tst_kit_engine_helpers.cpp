// The record helpers that ask the engine, against the real engine library on a data
// directory of the test's own.
#include "core/async.h"
#include "data/fixture.h"
#include "data/midi.h"
#include "engine/api/effect_color.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/api/scene.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"

#include <QTemporaryDir>
#include "../waits.h"

using namespace gl;

// Both slots share one engine and one data directory and run in the order declared, so what one
// leaves behind is there for the next. The engine's calls are coroutines; blockOn() waits for
// each, which keeps the steps in sequence.
class TstKitEngineHelpers : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() {
        QVERIFY(dataDir.isValid());
        // Named in the environment before the engine is initialised, so that the engine can find
        // it when it starts.
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
    }

    // One fixture per device, one per segment of a split device, keyed by id in the engine's order.
    void allMapKeysTheEnginesFixturesById() {
        // Counts on a directory without devices, so this has to come before anything that adds
        // one.
        QVERIFY(blockOn(FixtureExtra::allMap()).empty());
        const FixtureDevice whole(QStringLiteral("strip"), QStringLiteral("Desk strip"), QStringLiteral("WLED"), 60, 40,
                                  FixtureHealth_Ok{}, QString(), makeSharedList<SegmentDefinition>());
        const FixtureDevice split(QStringLiteral("wall"), QStringLiteral("Wall"), QStringLiteral("WLED"), 100, 40,
                                  FixtureHealth_Ok{}, QString(),
                                  makeSharedList<SegmentDefinition>({SegmentDefinition(QStringLiteral("Left"), 0, 50),
                                                                     SegmentDefinition(QStringLiteral("Right"), 50, 100)}));
        blockOn(whole.add());
        blockOn(split.add());
        const auto map = blockOn(FixtureExtra::allMap());
        const auto fixtures = blockOn(Fixture::all());
        QCOMPARE(map.size(), fixtures.size());
        QStringList keys;
        for (const auto &[id, fixture] : map) {
            keys << id;
            QCOMPARE(fixture.id(), id);
        }
        QStringList ids;
        for (const Fixture &f : fixtures) ids << f.id();
        // Compared without sorting: the map has to keep the engine's order, not merely hold the
        // same ids.
        QCOMPARE(keys, ids);
        QVERIFY(keys.contains(QStringLiteral("strip")));
        // A segment's id is the device's id, # and the segment's index, so "wall" with Left and
        // Right gives wall#0 and wall#1. The undivided "strip" keeps its plain id.
        QVERIFY(keys.contains(QStringLiteral("wall#0")) && keys.contains(QStringLiteral("wall#1")));
    }

    // The action's text names the scene as the engine stores it; a scene that is gone fails.
    void activateSceneTextNamesTheStoredScene() {
        const EffectColorScheme scheme = EffectColorScheme::create();
        const QString name = QStringLiteral("Sunset");
        Scene scene = blockOn(Scene::create(name, scheme));
        // The text is looked up through the scene's id, so the scene has to be stored first.
        blockOn(scene.write());
        const MidiAction action = MidiAction_ActivateScene{scene.id()};
        QCOMPARE(blockOn(MidiActionDisplay::localString(action, AppLocalizations::lookup(QStringLiteral("en")))), QStringLiteral("Scene Sunset"));
        QCOMPARE(blockOn(MidiActionDisplay::localString(action, AppLocalizations::lookup(QStringLiteral("fr")))), QStringLiteral("Scène Sunset"));
        // The action still holds the id afterwards. The lookup must then throw and not return a
        // text without a name.
        blockOn(scene.remove());
        QVERIFY_THROWS_EXCEPTION(EngineCallError, blockOn(MidiActionDisplay::localString(action, AppLocalizations::lookup(QStringLiteral("en")))));
    }
};

QTEST_MAIN(TstKitEngineHelpers)
#include "tst_kit_engine_helpers.moc"

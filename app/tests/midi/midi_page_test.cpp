// The MIDI tab against the real engine library: the ports in use and their selection,
// the bindings of the selected port, deleting, and the whole road of a binding on a JACK
// server: the port added through the dialog, a note learnt from the scene list's entry,
// and the same note later switching the Scenes page's live scene.
#include "midi_test_support.h"

#include "pages/settings/add_midi_binding_dialog.h"
#include "pages/settings/add_midi_ports_dialog.h"
#include "pages/settings/midi_page.h"
#include "pages/scenes/scene_list.h"
#include "pages/scenes/scenes.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"

#include <QMenu>
#include <QSignalSpy>

using namespace gl;
using test::HostWindow;
using test::VirtualPort;

namespace {

MidiPortId port(const QString &name, MidiPortUniqueId id) { return MidiPortId(name, std::move(id)); }
MidiPortId textPort(const QString &name, const QString &id) { return port(name, MidiPortUniqueId_String{id}); }

MidiBinding binding(const MidiPortId &p, int channel, int note, int64_t scene) {
    return MidiBinding(MidiEvent(p, channel, note), MidiAction_ActivateScene{scene});
}

// The page in a window with a dialog host.
struct PageWindow : HostWindow {
    MidiPage *page;
    PageWindow() {
        page = new MidiPage(host);
        host->pushPage(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QStringList portRows() const {
        QStringList out;
        for (const MidiPortId &p : page->ports()) out << p.name();
        return out;
    }
    QStringList bindingRows() const {
        QStringList out;
        MidiPortBindings *pane = page->portBindings();
        for (int i = 0; i < pane->rowCount(); ++i) out << pane->rowEventText(i) + u'|' + pane->rowActionText(i);
        return out;
    }
};

void trigger(AppPulldownButton *menu, int entry = 0) { menu->menu()->actions().at(entry)->trigger(); }

} // namespace

class MidiPageTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() { test::startEngineOnJack(dataDir); }
    void init() { test::clearMidiAndScenes(); }

    void withoutPortsNothingIsSelectedAndNoBindingShows() {
        blockOn(binding(textPort("Pads", "pads"), 0, 1, 1).add());
        PageWindow w;
        QTRY_VERIFY(w.page->portBindings()->scenesLoaded());
        QCOMPARE(w.page->portList()->rowCount(), 0);
        QVERIFY(!w.page->selectedPort());
        QCOMPARE(w.page->portBindings()->rowCount(), 0);
        QCOMPARE(w.page->splitView()->sizes().front(), MidiPage::kAreaWidth);
    }

    // Two ports of one name are two ports; each shows only its own bindings.
    void theFirstPortIsSelectedAndShowsItsBindings() {
        const int64_t scene = test::storeScene(QStringLiteral("Drop"));
        const MidiPortId pads = textPort("Pads", "usb-1"), twin = textPort("Pads", "usb-2");
        blockOn(pads.connect());
        blockOn(twin.connect());
        blockOn(binding(pads, 0, 60, scene).add());
        blockOn(binding(pads, 15, 7, scene + 1000).add()); // its scene does not exist
        blockOn(binding(twin, 1, 61, scene).add());

        PageWindow w;
        QTRY_COMPARE(w.page->ports().size(), size_t(2));
        QCOMPARE(*w.page->selectedPort(), pads);
        QVERIFY(w.page->portList()->row(0)->isSelected());
        QTRY_VERIFY(w.page->portBindings()->scenesLoaded());
        QCOMPARE(w.bindingRows(), (QStringList{"Channel 1 Note 60|Scene Drop", "Channel 16 Note 7|Scene Unknown"}));

        QTest::mouseClick(w.page->portList()->row(1), Qt::LeftButton);
        QCOMPARE(*w.page->selectedPort(), twin);
        QCOMPARE(w.bindingRows(), QStringList{"Channel 2 Note 61|Scene Drop"});

        // A binding whose scene is gone still goes with "Remove".
        QTest::mouseClick(w.page->portList()->row(0), Qt::LeftButton);
        trigger(w.page->portBindings()->menu(1));
        QTRY_COMPARE(w.bindingRows(), QStringList{"Channel 1 Note 60|Scene Drop"});
        QCOMPARE(blockOn(MidiBinding::list()).size(), size_t(2));
    }

    void deletingAPortMovesTheSelection_data() {
        QTest::addColumn<int>("ports");
        QTest::newRow("others remain") << 3;
        QTest::newRow("the last one") << 1;
    }
    void deletingAPortMovesTheSelection() {
        QFETCH(int, ports);
        std::vector<MidiPortId> used;
        for (int i = 0; i < ports; ++i) {
            used.push_back(port(QStringLiteral("Port %1").arg(i), MidiPortUniqueId_Number{uint64_t(i)}));
            blockOn(used.back().connect());
        }
        blockOn(binding(used.front(), 0, 1, 1).add());
        PageWindow w;
        QTRY_COMPARE(w.page->ports().size(), size_t(ports));
        QTRY_COMPARE(w.page->portBindings()->rowCount(), 1);
        QTest::mouseClick(w.page->portList()->row(ports - 1), Qt::LeftButton);
        trigger(w.page->portList()->menu(ports - 1)); // "Delete", without asking
        QTRY_COMPARE(w.page->ports().size(), size_t(ports - 1));
        if (ports > 1) {
            QCOMPARE(*w.page->selectedPort(), used.front());
            QCOMPARE(w.page->portBindings()->rowCount(), 1);
        } else {
            QVERIFY(!w.page->selectedPort());
            QCOMPARE(w.page->portBindings()->rowCount(), 0);
        }
        // The bindings of a port no longer in use stay stored.
        QCOMPARE(blockOn(MidiBinding::list()).size(), size_t(1));
    }

    void portsChosenInTheDialogAreConnectedInTheOrderGiven() {
        PageWindow w;
        QTRY_VERIFY(w.page->portBindings()->scenesLoaded());
        const std::vector<MidiPortId> chosen = {textPort("C", "c"), textPort("A", "a"), textPort("B", "b")};
        QSignalSpy added(w.page, &MidiPage::portsAdded);
        detach(w.page->connectPorts(chosen));
        QVERIFY(added.wait(gl::test::kHangGuardMs));
        QCOMPARE(w.portRows(), (QStringList{"C", "A", "B"}));
        QCOMPARE(*w.page->selectedPort(), chosen.front());
    }

    // The whole road against the engine on JACK.
    void aNoteLearntFromTheSceneListSwitchesTheLiveScene() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        const int64_t drop = test::storeScene(QStringLiteral("Drop"));
        test::storeScene(QStringLiteral("Intro"));

        // The MIDI tab: the port added through its dialog.
        PageWindow midi;
        QTRY_VERIFY(midi.page->portBindings()->scenesLoaded());
        QTest::mouseClick(midi.page->portList()->addButton(), Qt::LeftButton);
        AddMidiPortsDialog *ports = nullptr;
        QTRY_VERIFY((ports = midi.dialog<AddMidiPortsDialog>()));
        QTRY_VERIFY(test::lists(ports->newMidiPorts(), pads.id()));
        for (int i = 0; i < ports->rowCount(); ++i)
            if (ports->newMidiPorts().at(i) == pads.id()) QTest::mouseClick(ports->row(i), Qt::LeftButton);
        QTest::mouseClick(ports->addButton(), Qt::LeftButton);
        QTRY_COMPARE(midi.portRows(), QStringList{pads.name()});

        // The Scenes page: "Add MIDI Binding" of the scene, a press learnt, added.
        HostWindow scenesWindow;
        auto *scenes = new Scenes(scenesWindow.host);
        scenesWindow.host->pushPage(scenes);
        QTRY_COMPARE(scenes->sceneItems().size(), size_t(2));
        QTRY_COMPARE(scenes->sceneList()->rowCount(), 2);
        trigger(scenes->sceneList()->row(0)->menuButton(), 3);
        AddMidiBindingDialog *learn = nullptr;
        QTRY_VERIFY((learn = scenesWindow.dialog<AddMidiBindingDialog>()));
        test::settleEngine();
        pads.send({0x99, 36, 100});
        QTRY_VERIFY(learn->event().has_value());
        QCOMPARE(learn->messageLines(), (QStringList{pads.name(), "Channel 10", "Note 36"}));
        QTest::mouseClick(learn->addButton(), Qt::LeftButton);
        QTRY_VERIFY(!scenesWindow.dialog<AddMidiBindingDialog>());

        // The same press later: the engine switches the scene, the page shows it live.
        QVERIFY(scenes->activeSceneId() != drop);
        pads.send({0x99, 36, 100});
        QTRY_COMPARE(scenes->activeSceneId(), std::optional<int64_t>(drop));
        QTRY_COMPARE(scenes->sceneList()->row(0)->playIcon()->color().rgba(), SceneRow::kLiveRgb);
        QCOMPARE(blockOn(Scene::activeSceneId()), std::optional<int64_t>(drop));
    }
};

QTEST_MAIN(MidiPageTest)
#include "midi_page_test.moc"

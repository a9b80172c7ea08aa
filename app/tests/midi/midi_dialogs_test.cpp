// The add-MIDI-ports and add-MIDI-binding dialogs against the real engine library with
// its MIDI input on a JACK server, controllers played by virtual ports.
#include "midi_test_support.h"

#include "l10n/app_localizations.h"
#include "library_lock.h"
#include "pages/midi/add_midi_binding_dialog.h"
#include "pages/midi/add_midi_ports_dialog.h"
#include "shell_test_support.h"
#include "widgets/app_kit.h"

#include <QLabel>
#include <QSignalSpy>

using namespace gl;
using test::HostWindow;
using test::VirtualPort;

namespace {

std::optional<MidiAction> boundAction(const MidiEvent &event) {
    const std::optional<MidiBinding> b = blockOn(MidiBinding::forEvent(event));
    return b ? std::optional(b->action()) : std::nullopt;
}

MidiAction activate(int64_t scene) { return MidiAction_ActivateScene{scene}; }

// A round trip on the engine's worker: answers to calls made before it have been handled.
void settleEngine() { blockOn(Scene::list()); }

} // namespace

class MidiDialogsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

    AddMidiBindingDialog *openBindingDialog(HostWindow &w, MidiAction action) {
        detach(showAddMidiBindingDialog(w.host, std::move(action)));
        AddMidiBindingDialog *dialog = w.dialog<AddMidiBindingDialog>();
        // The dialog's event stream reaches the engine through its serial worker: a call
        // answered after it means the stream listens, so notes sent next are not missed.
        settleEngine();
        return dialog;
    }

    // A dialog binding to a new scene "Drop", whose candidate is the last of `notes` played
    // on channel 1 of `pads`.
    QPointer<AddMidiBindingDialog> dialogWithCandidate(HostWindow &w, VirtualPort &pads, int64_t &drop,
                                                       std::vector<unsigned char> notes) {
        blockOn(pads.id().connect());
        drop = test::storeScene(QStringLiteral("Drop"));
        QPointer<AddMidiBindingDialog> dialog(openBindingDialog(w, activate(drop)));
        for (unsigned char note : notes) pads.send({0x90, note, 100});
        if (!QTest::qWaitFor([&] { return dialog->event() && dialog->event()->note() == notes.back(); })) return {};
        return dialog;
    }

private slots:
    void initTestCase() {
        test::startEngineOnJack(dataDir);
        test::installLookForScreenshots();
    }
    void init() { test::clearMidiAndScenes(); }
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }

    // --- add-MIDI-ports dialog ---------------------------------------------------

    void portsDialogOffersPresentPortsNotInUseAndFollowsThem() {
        GL_REQUIRE_JACK();
        VirtualPort inUse, free;
        blockOn(inUse.id().connect());
        HostWindow w;
        std::vector<std::vector<MidiPortId>> added;
        showAddMidiPortsDialog(w.host, [&](std::vector<MidiPortId> ports) { added.push_back(std::move(ports)); });
        AddMidiPortsDialog *dialog = w.dialog<AddMidiPortsDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->rowCount(), 0); // until the first load
        QVERIFY(!dialog->addButton()->isEnabled());
        QTRY_VERIFY(test::lists(dialog->newMidiPorts(), free.id()));
        QVERIFY(!test::lists(dialog->newMidiPorts(), inUse.id()));
        QVERIFY(dialog->isRefreshing());

        // Plugged in while open: listed within about a second, unticked, in name order.
        VirtualPort later;
        QTRY_VERIFY_WITH_TIMEOUT(test::lists(dialog->newMidiPorts(), later.id()), 3000);
        QVERIFY(!dialog->isTicked(later.id()));
        const auto rows = dialog->newMidiPorts();
        QVERIFY(std::is_sorted(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.name() < b.name(); }));

        // A ticked port that goes away loses its row and its tick; "Add" follows.
        dialog->setTicked(later.id(), true);
        QVERIFY(dialog->addButton()->isEnabled());
        later.close();
        QTRY_VERIFY_WITH_TIMEOUT(!test::lists(dialog->newMidiPorts(), later.id()), 3000);
        QVERIFY(!dialog->addButton()->isEnabled());
        later.open();
        QTRY_VERIFY_WITH_TIMEOUT(test::lists(dialog->newMidiPorts(), later.id()), 3000);
        QVERIFY2(!dialog->isTicked(later.id()), "it comes back unticked");

        // Two ticked: handed over once, in the order ticked, and the dialog closes at once.
        dialog->setTicked(later.id(), true);
        dialog->setTicked(free.id(), true);
        QPointer<AddMidiPortsDialog> open(dialog);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QCOMPARE(added.size(), size_t(1));
        QCOMPARE(added.front(), (std::vector<MidiPortId>{later.id(), free.id()}));
        QVERIFY(!w.dialog<AddMidiPortsDialog>());
        QTRY_VERIFY(open.isNull()); // and with it its refresh timer
        QVERIFY2(!test::lists(blockOn(MidiPortId::connected()), free.id()), "the dialog connects nothing");
    }

    void portsDialogCancelHandsNothingOver() {
        HostWindow w;
        int calls = 0;
        showAddMidiPortsDialog(w.host, [&](std::vector<MidiPortId>) { ++calls; });
        QPointer<AddMidiPortsDialog> dialog(w.dialog<AddMidiPortsDialog>());
        QTRY_VERIFY(dialog->isRefreshing());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(calls, 0);
    }

    // A read still out when the next second comes: the tick is skipped, not stacked.
    void portsDialogRefreshesOneAtATime() {
        test::Gate release;
        int reads = 0;
        MidiPortReads scripted;
        scripted.refreshMs = 20;
        scripted.available = [&]() -> QCoro::Task<std::vector<MidiPortId>> {
            if (++reads > 1) co_await release.wait();
            co_return std::vector<MidiPortId>{MidiPortId(QStringLiteral("Pads"), MidiPortUniqueId_Number{1})};
        };
        scripted.connected = []() -> QCoro::Task<std::vector<MidiPortId>> { co_return {}; };
        HostWindow w;
        auto *dialog = new AddMidiPortsDialog([](std::vector<MidiPortId>) {}, scripted);
        openAppDialog(w.host, dialog);
        QTRY_COMPARE(dialog->readsStarted(), 2); // the first load, then one refresh held back
        QSignalSpy ticks(dialog->refreshTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 5); // skipped while the read is out
        QCOMPARE(dialog->readsStarted(), 2);
        QSignalSpy read(dialog, &AddMidiPortsDialog::portsRead);
        release.open();
        QVERIFY(read.wait());
        QTRY_VERIFY(dialog->readsStarted() > 2);
        QCOMPARE(dialog->rowCount(), 1);
    }

    // --- add-MIDI-binding dialog -------------------------------------------------

    void bindingDialogPromptsUntilAnEventArrives() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        blockOn(pads.id().connect());
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(test::storeScene(QStringLiteral("Drop"))));
        QVERIFY(dialog);
        QCOMPARE(dialog->messageLines(),
                 QStringList{"Press the button on your MIDI controller to bind to this action."});
        QVERIFY(!dialog->addButton()->isEnabled());

        pads.send({0x99, 36, 100});
        QTRY_VERIFY(dialog->event().has_value());
        QCOMPARE(dialog->messageLines(), (QStringList{pads.name(), "Channel 10", "Note 36"}));
        QVERIFY(!dialog->replacedAction());
        QVERIFY(dialog->addButton()->isEnabled());
    }

    void bindingDialogNamesTheBindingItReplaces_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("warning");
        QTest::newRow("en") << "en" << "This will replace binding to Scene Intro.";
        QTest::newRow("fr") << "fr" << "Cela remplacera l'association à Scène Intro.";
    }
    void bindingDialogNamesTheBindingItReplaces() {
        GL_REQUIRE_JACK();
        QFETCH(QString, lang);
        QFETCH(QString, warning);
        AppLocalizations::setCurrent(lang);
        VirtualPort pads;
        blockOn(pads.id().connect());
        const int64_t intro = test::storeScene(QStringLiteral("Intro"));
        blockOn(MidiBinding(MidiEvent(pads.id(), 0, 48), activate(intro)).add());
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(test::storeScene(QStringLiteral("Drop"))));
        pads.send({0x90, 48, 100});
        QTRY_VERIFY(dialog->replacedAction().has_value());
        QCOMPARE(dialog->messageLines().last(), warning);
    }

    // A bound button, then at once an unbound one: the bound one's slower lookup
    // (binding, then its scene's name) must not land over the later button.
    void bindingDialogTheLatestEventWins() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        blockOn(pads.id().connect());
        blockOn(MidiBinding(MidiEvent(pads.id(), 0, 40), activate(test::storeScene(QStringLiteral("Intro")))).add());
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(test::storeScene(QStringLiteral("Drop"))));
        QList<int64_t> candidates;
        connect(dialog, &AddMidiBindingDialog::candidateSettled, this, [&] {
            if (dialog->event()) candidates << dialog->event()->note();
        });
        pads.send({0x90, 40, 100, 41, 100});
        QTRY_VERIFY(dialog->event() && dialog->event()->note() == 41);
        settleEngine();
        QCOMPARE(dialog->event()->note(), int64_t(41));
        QVERIFY2(!candidates.contains(40), "an outdated lookup set the candidate");
        QVERIFY(!dialog->replacedAction());
    }

    void bindingDialogRebindsAButtonOfAnUnreadableScene() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        blockOn(pads.id().connect());
        const MidiEvent button(pads.id(), 2, 42);
        blockOn(MidiBinding(button, activate(987654)).add()); // no such scene
        const int64_t drop = test::storeScene(QStringLiteral("Drop"));
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(drop));
        pads.send({0x92, 42, 100});
        QTRY_VERIFY(dialog->event().has_value());
        QCOMPARE(dialog->messageLines().last(), QStringLiteral("This will replace binding to a scene that cannot be read."));
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.dialog<AddMidiBindingDialog>());
        QCOMPARE(boundAction(button), std::optional(activate(drop)));
    }

    // The engine cannot store the binding (another program holds the library): the dialog
    // stays with its candidate and the failure is shown over it; a later Add stores it.
    void bindingDialogShowsAFailedAddAndStaysForAnotherTry() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        HostWindow w;
        int64_t drop = 0;
        QPointer<AddMidiBindingDialog> dialog = dialogWithCandidate(w, pads, drop, {60});
        QVERIFY(dialog);
        {
            test::LibraryLock lock(dataDir.path());
            QVERIFY(lock.isLocked());
            QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(w.dialog<AppAlert>(), 10000);
        }
        QStringList shown;
        for (QLabel *label : w.dialog<AppAlert>()->findChildren<QLabel *>()) shown << label->text();
        QVERIFY2(shown.contains(QStringLiteral("Binding Not Added")), qPrintable(shown.join(u'\n')));
        QVERIFY2(shown.join(u'\n').contains(QStringLiteral("The binding could not be stored: library query failed: database is locked")),
                 qPrintable(shown.join(u'\n')));
        QVERIFY(dialog);
        test::saveScreenshot(w.window, QStringLiteral("midi-add-binding-failed-en"));
        QCOMPARE(dialog->event()->note(), int64_t(60));
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 60)), std::nullopt);

        for (AppButton *button : w.dialog<AppAlert>()->findChildren<AppButton *>()) QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!w.dialog<AppAlert>());
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 60)), std::optional(activate(drop)));
    }

    void bindingDialogAddStoresTheLastButtonAndCancelStoresNothing_data() {
        QTest::addColumn<bool>("add");
        QTest::newRow("add") << true;
        QTest::newRow("cancel") << false;
    }
    void bindingDialogAddStoresTheLastButtonAndCancelStoresNothing() {
        GL_REQUIRE_JACK();
        QFETCH(bool, add);
        VirtualPort pads;
        HostWindow w;
        int64_t drop = 0;
        QPointer<AddMidiBindingDialog> dialog = dialogWithCandidate(w, pads, drop, {50, 51});
        QVERIFY(dialog);
        QTest::mouseClick(add ? dialog->addButton() : dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 51)), add ? std::optional(activate(drop)) : std::nullopt);
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 50)), std::nullopt);
        // Events after the dialog closed reach nobody.
        pads.send({0x90, 52, 100});
        settleEngine();
    }
};

QTEST_MAIN(MidiDialogsTest)
#include "midi_dialogs_test.moc"

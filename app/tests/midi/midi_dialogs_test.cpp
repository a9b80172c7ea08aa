// The add-MIDI-ports and add-MIDI-binding dialogs against the real engine library with
// its MIDI input on a JACK server, controllers played by virtual ports.
#include "midi_test_support.h"
#include "scripted_engine_api.h"
#include "../waits.h"

#include "engine/port_registry.h"
#include "l10n/app_localizations.h"
#include "library_lock.h"
#include "pages/settings/add_midi_binding_dialog.h"
#include "pages/settings/add_midi_ports_dialog.h"
#include "engine/engine_errors.h"
#include "shell_test_support.h"
#include "widgets/app_kit.h"

#include <QLabel>
#include <QSignalSpy>

using namespace gl;
using test::HostWindow;
using test::VirtualPort;

namespace {

// Asks the engine for the stored binding and not the dialog for its state, so it shows what Add
// really wrote. Gives nullopt when the event is unbound.
std::optional<MidiAction> boundAction(const MidiEvent &event) {
    const std::optional<MidiBinding> b = blockOn(MidiBinding::forEvent(event));
    return b ? std::optional(b->action()) : std::nullopt;
}

MidiAction activate(int64_t scene) { return MidiAction_ActivateScene{scene}; }

} // namespace

// All tests share one engine and one data directory, so each starts by clearing bindings and
// scenes. Tests marked GL_REQUIRE_JACK play notes or plug ports through virtual controllers; those
// that script the port list need no controller. A ScriptedEngineApi replaces just the calls it is
// given answers for.
class MidiDialogsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

    // The dialog is looked up straight after the detached call, so it has to be open before that
    // coroutine first suspends. The engine is settled before returning because callers send notes
    // at once, and the dialog's event stream should be running by then.
    AddMidiBindingDialog *openBindingDialog(HostWindow &w, MidiAction action) {
        detach(showAddMidiBindingDialog(w.host, std::move(action)));
        AddMidiBindingDialog *dialog = w.dialog<AddMidiBindingDialog>();
        test::settleEngine();
        return dialog;
    }

    // A dialog binding to a new scene "Drop", whose candidate is the last of `notes` played
    // on channel 1 of `pads`.
    QPointer<AddMidiBindingDialog> dialogWithCandidate(HostWindow &w, VirtualPort &pads, int64_t &drop,
                                                       std::vector<unsigned char> notes) {
        // The port is connected and the scene stored before the dialog opens, so the notes below
        // are the first input it has to handle. The new scene's id goes back through `drop`.
        blockOn(pads.id().connect());
        drop = test::storeScene(QStringLiteral("Drop"));
        QPointer<AddMidiBindingDialog> dialog(openBindingDialog(w, activate(drop)));
        // 0x90 is a note-on for the first channel, followed by the note and its velocity.
        for (unsigned char note : notes) pads.send({0x90, note, 100});
        // Waits for the last note only, since earlier ones may be overtaken before they become the
        // candidate. `notes` must not be empty, because back() is read. On a timeout the caller
        // gets a null pointer to check.
        if (!QTest::qWaitFor([&] { return dialog->event() && dialog->event()->note() == notes.back(); }, gl::test::kHangGuardMs)) return {};
        return dialog;
    }

private slots:
    void initTestCase() {
        test::startEngineOnJack(dataDir);
        test::installLookForScreenshots();
    }
    void init() { test::clearMidiAndScenes(); }
    // A failed check returns from the test early, so the language is put back here and not at the
    // end of the French row.
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }

    // --- add-MIDI-ports dialog ---------------------------------------------------

    void portsDialogOffersPresentPortsNotInUseAndFollowsThem() {
        GL_REQUIRE_JACK();
        VirtualPort inUse, free;
        blockOn(inUse.id().connect());
        HostWindow w;
        // One inner list per call, so the outer size tells how often the dialog handed ports over
        // and the inner list tells which ones.
        std::vector<std::vector<MidiPortId>> added;
        showAddMidiPortsDialog(w.host, [&](std::vector<MidiPortId> ports) { added.push_back(std::move(ports)); });
        AddMidiPortsDialog *dialog = w.dialog<AddMidiPortsDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->rowCount(), 0); // until the first load
        QVERIFY(!dialog->addButton()->isEnabled());
        // Asked by id and not by row count, so other ports on the JACK server do not upset the
        // test.
        QTRY_VERIFY(test::lists(dialog->newMidiPorts(), free.id()));
        // Means something only after the wait above: before the first load the list is empty and
        // would lack this port anyway.
        QVERIFY(!test::lists(dialog->newMidiPorts(), inUse.id()));
        QVERIFY(dialog->isRefreshing());

        // Plugged in while open: listed within about a second, unticked, in name order.
        VirtualPort later;
        QTRY_VERIFY_WITH_TIMEOUT(test::lists(dialog->newMidiPorts(), later.id()), test::kHangGuardMs);
        QVERIFY(!dialog->isTicked(later.id()));
        const auto rows = dialog->newMidiPorts();
        // Compares with "<", so neighbours with equal names still count as sorted.
        QVERIFY(std::is_sorted(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.name() < b.name(); }));

        // A ticked port that goes away loses its row and its tick; "Add" follows.
        dialog->setTicked(later.id(), true);
        QVERIFY(dialog->addButton()->isEnabled());
        later.close();
        QTRY_VERIFY_WITH_TIMEOUT(!test::lists(dialog->newMidiPorts(), later.id()), test::kHangGuardMs);
        // `later` was the only ticked port, so a disabled button shows that its tick went with its
        // row.
        QVERIFY(!dialog->addButton()->isEnabled());
        // The same port with the same id comes back, so a tick remembered by id would show up
        // again here.
        later.open();
        QTRY_VERIFY_WITH_TIMEOUT(test::lists(dialog->newMidiPorts(), later.id()), test::kHangGuardMs);
        QVERIFY2(!dialog->isTicked(later.id()), "it comes back unticked");

        // Two ticked: handed over once, in the order ticked, and the dialog closes at once.
        dialog->setTicked(later.id(), true);
        dialog->setTicked(free.id(), true);
        // The plain pointer dangles once the dialog is deleted; QPointer turns null at that
        // moment, which lets the test wait for the deletion.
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
        // Cancels only once the refresh is running, so closing has to cope with an active timer as
        // well.
        QTRY_VERIFY(dialog->isRefreshing());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        // Checked after the dialog is destroyed, so a call made while it was closing would be
        // counted too.
        QCOMPARE(calls, 0);
    }

    // A read still out when the next second comes: the tick is skipped, not stacked.
    void portsDialogRefreshesOneAtATime() {
        // The gate and the counter are declared before the scripted engine, whose answer refers to
        // both, so they outlive it.
        test::Gate release;
        int reads = 0;
        test::ScriptedEngineApi engine;
        engine.answer(&EngineApi::apiMidiMidiPortIdAvailable, [&]() -> QCoro::Task<std::vector<MidiPortId>> {
            // The first read answers at once and fills the list; the second and later ones wait
            // until the gate opens.
            if (++reads > 1) co_await release.wait();
            co_return std::vector<MidiPortId>{MidiPortId(QStringLiteral("Pads"), MidiPortUniqueId_Number{1})};
        });
        engine.returns(&EngineApi::apiMidiMidiPortIdConnected, std::vector<MidiPortId>{});
        HostWindow w;
        auto *dialog = new AddMidiPortsDialog([](std::vector<MidiPortId>) {}, nullptr, 20);
        openAppDialog(w.host, dialog);
        QTRY_COMPARE(dialog->readsStarted(), 2); // the first load, then one refresh held back
        QSignalSpy ticks(dialog->refreshTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 5); // skipped while the read is out
        // Two reads have started and at least five more ticks have passed. If each tick started
        // its own read, the count would be 7 or more.
        QCOMPARE(dialog->readsStarted(), 2);
        // Listens before the gate opens, so the signal of the held read cannot be missed.
        QSignalSpy read(dialog, &AddMidiPortsDialog::portsRead);
        release.open();
        QVERIFY(read.wait(gl::test::kHangGuardMs));
        // Shows that the timer starts reads again once the held one has ended, and the check after
        // it that repeated reads of the same port do not add rows.
        QTRY_VERIFY(dialog->readsStarted() > 2);
        QCOMPARE(dialog->rowCount(), 1);
    }

    // Any failure of a read, not only the engine's answer, leaves the list as it was and
    // the next tick reads again.
    void portsDialogRefreshGoesOnAfterAnyFailure_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("engine error") << 0;
        QTest::newRow("reply that does not decode") << 1;
        QTest::newRow("panic") << 2;
        QTest::newRow("other exception") << 3;
    }
    // The number of rows tells which read was shown last: read 1 gives Pads, read 2 throws, and
    // from read 3 on Keys is there too. Going from 1 row to 2 is thus possible only if reading
    // went on after the failure.
    void portsDialogRefreshGoesOnAfterAnyFailure() {
        QFETCH(int, kind);
        int reads = 0;
        test::ScriptedEngineApi engine;
        engine.answer(&EngineApi::apiMidiMidiPortIdAvailable, [&]() -> QCoro::Task<std::vector<MidiPortId>> {
            ++reads;
            // The answer is a coroutine, so the exception is kept in its task and reaches the
            // dialog where it awaits the reply. Kinds 0 to 2 throw the engine's own error types;
            // kind 3 passes all three tests and throws a plain standard exception.
            if (reads == 2) {
                const QString why = QStringLiteral("port name is not UTF-8");
                if (kind == 0) throw EngineCallError(why);
                if (kind == 1) throw EngineDecodeError(why);
                if (kind == 2) throw EnginePanic(why);
                throw std::runtime_error("failed");
            }
            std::vector<MidiPortId> ports{MidiPortId(QStringLiteral("Pads"), MidiPortUniqueId_Number{1})};
            if (reads > 2) ports.push_back(MidiPortId(QStringLiteral("Keys"), MidiPortUniqueId_Number{2}));
            co_return ports;
        });
        engine.returns(&EngineApi::apiMidiMidiPortIdConnected, std::vector<MidiPortId>{});
        HostWindow w;
        auto *dialog = new AddMidiPortsDialog([](std::vector<MidiPortId>) {}, nullptr, 20);
        openAppDialog(w.host, dialog);
        QTRY_COMPARE(dialog->rowCount(), 1);
        QTRY_COMPARE(dialog->rowCount(), 2); // a read after the failed one
        QVERIFY(dialog->isRefreshing());
    }

    // --- add-MIDI-binding dialog -------------------------------------------------

    // A lookup that fails in any way keeps the candidate; the next button is learnt.
    void bindingDialogLearningGoesOnAfterAFailedLookup() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        blockOn(pads.id().connect());
        int lookups = 0;
        test::ScriptedEngineApi engine; // the first lookup fails, the others ask the engine
        engine.answer(&EngineApi::apiMidiMidiBindingForEvent,
                      [&](const MidiEvent &event) -> QCoro::Task<std::optional<MidiBinding>> {
                          if (++lookups == 1) throw EngineDecodeError(QStringLiteral("a name that is not UTF-8"));
                          // A coroutine keeps only the reference of a reference parameter, not the
                          // object. The copy lives in this coroutine's frame, so it stays valid
                          // until the engine's own lookup has answered.
                          const MidiEvent asked = event;
                          co_return co_await engine.library().apiMidiMidiBindingForEvent(asked);
                      });
        HostWindow w;
        auto *dialog = new AddMidiBindingDialog(activate(test::storeScene(QStringLiteral("Drop"))));
        // Connected before the dialog opens, so that even the first settled lookup is seen.
        QSignalSpy settled(dialog, &AddMidiBindingDialog::candidateSettled);
        openAppDialog(w.host, dialog);
        test::settleEngine();
        pads.send({0x90, 60, 100});
        QVERIFY(settled.wait(gl::test::kHangGuardMs));
        // candidateSettled comes after a failed lookup too, which gives the test a moment to
        // check. There was no candidate before note 60, so there is still none.
        QVERIFY(!dialog->event());
        pads.send({0x90, 61, 100});
        QTRY_VERIFY(dialog->event() && dialog->event()->note() == 61);
        // One lookup for each note played: the failed one for 60 is not tried again.
        QCOMPARE(lookups, 2);
    }


    void bindingDialogPromptsUntilAnEventArrives() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        blockOn(pads.id().connect());
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(test::storeScene(QStringLiteral("Drop"))));
        QVERIFY(dialog);
        // Nothing has been played yet, so the prompt is the only line and Add has nothing to
        // store.
        QCOMPARE(dialog->messageLines(),
                 QStringList{"Press the button on your MIDI controller to bind to this action."});
        QVERIFY(!dialog->addButton()->isEnabled());

        pads.send({0x99, 36, 100});
        QTRY_VERIFY(dialog->event().has_value());
        // The low half of 0x99 is 9, and channels are shown counting from 1, hence "Channel 10";
        // the second byte is the note.
        QCOMPARE(dialog->messageLines(), (QStringList{pads.name(), "Channel 10", "Note 36"}));
        // init() removed all bindings, so this button has none to replace.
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
        // Set before the dialog is built, so its texts and the scene label come out in the row's
        // language.
        AppLocalizations::setCurrent(lang);
        VirtualPort pads;
        blockOn(pads.id().connect());
        const int64_t intro = test::storeScene(QStringLiteral("Intro"));
        // Channel 0 and note 48 are the event that the bytes 0x90, 48 produce below; if either
        // differed, the lookup would find no binding.
        blockOn(MidiBinding(MidiEvent(pads.id(), 0, 48), activate(intro)).add());
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(test::storeScene(QStringLiteral("Drop"))));
        pads.send({0x90, 48, 100});
        QTRY_VERIFY(dialog->replacedAction().has_value());
        // The warning follows the lines that describe the button, so it is the last one.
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
        // Records each candidate as it settles, because looking at the end only would miss a 40
        // that was set briefly and then replaced by 41. Lookups that leave no candidate are passed
        // over.
        connect(dialog, &AddMidiBindingDialog::candidateSettled, this, [&] {
            if (dialog->event()) candidates << dialog->event()->note();
        });
        // Two complete three-byte messages in one send, so note 41 follows 40 with no pause and
        // can arrive while the lookup for 40 is still out.
        pads.send({0x90, 40, 100, 41, 100});
        QTRY_VERIFY(dialog->event() && dialog->event()->note() == 41);
        // Gives a late answer for note 40 time to land before the checks; without this the test
        // could pass too early.
        test::settleEngine();
        QCOMPARE(dialog->event()->note(), int64_t(41));
        QVERIFY2(!candidates.contains(40), "an outdated lookup set the candidate");
        // Note 41 is unbound. A replaced action here could only be left over from the binding of
        // 40 to Intro.
        QVERIFY(!dialog->replacedAction());
    }

    void bindingDialogRebindsAButtonOfAnUnreadableScene() {
        GL_REQUIRE_JACK();
        VirtualPort pads;
        blockOn(pads.id().connect());
        // Channel 2 matches the status byte 0x92 sent below.
        const MidiEvent button(pads.id(), 2, 42);
        blockOn(MidiBinding(button, activate(987654)).add()); // no such scene
        const int64_t drop = test::storeScene(QStringLiteral("Drop"));
        HostWindow w;
        AddMidiBindingDialog *dialog = openBindingDialog(w, activate(drop));
        pads.send({0x92, 42, 100});
        QTRY_VERIFY(dialog->event().has_value());
        // The binding is found and only its scene cannot be read, so the dialog still warns,
        // without a name, and still accepts the button.
        QCOMPARE(dialog->messageLines().last(), QStringLiteral("This will replace binding to a scene that cannot be read."));
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.dialog<AddMidiBindingDialog>());
        // The same event now leads to Drop: adding replaced the old binding although its scene was
        // unreadable.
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
            // Held only within this block: taken before the click so that storing fails, and
            // released once the alert is up so that the second Add can succeed. It has to lock the
            // directory the engine was started on.
            test::LibraryLock lock(dataDir.path());
            QVERIFY(lock.isLocked());
            QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(w.dialog<AppAlert>(), test::kHangGuardMs);
        }
        QStringList shown;
        for (QLabel *label : w.dialog<AppAlert>()->findChildren<QLabel *>()) shown << label->text();
        QVERIFY2(shown.contains(QStringLiteral("Binding Not Added")), qPrintable(shown.join(u'\n')));
        QVERIFY2(shown.join(u'\n').contains(QStringLiteral("The binding could not be stored: library query failed: database is locked")),
                 qPrintable(shown.join(u'\n')));
        // Still set, so the dialog was not deleted behind the alert. The checks that follow show
        // that it kept note 60 and that nothing was stored.
        QVERIFY(dialog);
        test::saveScreenshot(w.window, QStringLiteral("midi-add-binding-failed-en"));
        QCOMPARE(dialog->event()->note(), int64_t(60));
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 60)), std::nullopt);

        // Clicks whatever buttons the alert has, so the test does not depend on their labels.
        for (AppButton *button : w.dialog<AppAlert>()->findChildren<AppButton *>()) QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!w.dialog<AppAlert>());
        // No note is played again: the second try stores the candidate kept from before the
        // failure.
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
        blockOn(pads.id().connect());
        const int64_t drop = test::storeScene(QStringLiteral("Drop"));
        test::settleEngine();
        // Counted after connecting, storing the scene and settling, so the one extra port expected
        // below can only come from the dialog.
        const size_t portsBefore = PortRegistry::instance().openCount();
        QPointer<AddMidiBindingDialog> dialog(openBindingDialog(w, activate(drop)));
        QCOMPARE(PortRegistry::instance().openCount(), portsBefore + 1); // the dialog's event stream
        pads.send({0x90, 50, 100});
        pads.send({0x90, 51, 100});
        // Waits for the second note, so that both rows press their button with 51 as the
        // candidate.
        QTRY_VERIFY(dialog->event() && dialog->event()->note() == 51);
        QTest::mouseClick(add ? dialog->addButton() : dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        // Only the Add row stores 51. Note 50 stays unbound in both rows, because a later note
        // replaces the candidate and does not add to it.
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 51)), add ? std::optional(activate(drop)) : std::nullopt);
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 50)), std::nullopt);
        // The dialog's stream is closed with it: events after it reach nobody.
        QCOMPARE(PortRegistry::instance().openCount(), portsBefore);
        // The controller is still connected, so this note does reach the engine; with the dialog
        // gone, nothing may bind it.
        pads.send({0x90, 52, 100});
        test::settleEngine();
        QCOMPARE(boundAction(MidiEvent(pads.id(), 0, 52)), std::nullopt);
    }
};

// The test class is defined in this source file and uses Q_OBJECT, so the moc file included next
// has to stay, or linking fails.
QTEST_MAIN(MidiDialogsTest)
#include "midi_dialogs_test.moc"

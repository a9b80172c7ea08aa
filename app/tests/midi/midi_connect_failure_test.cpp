// A port that does not open, on a JACK server with room for one more input only: the
// ports chosen before and after it are still connected, the list is read again and
// the failure is shown, naming the port.
#include "midi_test_support.h"

#include "pages/settings/midi_page.h"

#include <QLabel>
#include <QSignalSpy>

using namespace gl;
using test::VirtualPort;

class MidiConnectFailureTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() { test::startEngineOnJack(dataDir); }

    void aFailedConnectIsShownAndThePortsInUseAreListed() {
        GL_REQUIRE_JACK();
        VirtualPort first(QStringLiteral("first")), second(QStringLiteral("second"));
        QTRY_VERIFY(test::lists(blockOn(MidiPortId::available()), second.id()));
        test::HostWindow w;
        auto *page = new MidiPage(w.host);
        w.host->pushPage(page);
        QSignalSpy added(page, &MidiPage::portsAdded);
        detach(page->connectPorts({first.id(), second.id()}));
        QVERIFY(added.wait(gl::test::kHangGuardMs));
        QCOMPARE(page->ports(), std::vector<MidiPortId>{first.id()});
        QTRY_VERIFY(w.window.findChild<AppAlert *>());
        QStringList shown;
        for (QLabel *label : w.window.findChild<AppAlert *>()->findChildren<QLabel *>()) shown << label->text();
        QVERIFY2(shown.join(u'\n').contains(QStringLiteral("cannot open the MIDI port '%1'").arg(second.name())),
                 qPrintable(shown.join(u'\n')));
        QVERIFY(shown.contains(QStringLiteral("MIDI Ports Not Added")));
    }
};

QTEST_MAIN(MidiConnectFailureTest)
#include "midi_connect_failure_test.moc"

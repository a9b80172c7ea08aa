// The Audio tab against the real engine capturing a real sound server: the system's devices
// are listed, the meters follow a played WAV, a channel switched off falls silent, and a
// device unplugged after the list was read is refused with the engine's word.
#include "pages/settings/audio.h"
#include "shell_test_support.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"
#include "../waits.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace gl;

namespace {

constexpr auto kMonitor = "Monitor of Null Output";

// Plays a 4 s stereo tone into the test sink, in the background.
QProcess *playTone(const QTemporaryDir &dir, QObject *parent) {
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", wav, "synth", "4", "sine", "440", "vol", "0.5"});
    auto *player = new QProcess(parent);
    player->start(QStringLiteral("paplay"), {"-d", "gltest", wav});
    return player;
}

// pactl on the test server; its standard output.
QString pactl(const QStringList &arguments) {
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class AudioTabCaptureTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    bool haveServer_ = false;

private slots:
    void initTestCase() {
        const QByteArray server = qgetenv("GL_TEST_PULSE_SERVER");
        haveServer_ = !server.isEmpty();
        if (!haveServer_) QSKIP("no test sound server (GL_TEST_PULSE_SERVER)");
        qputenv("PULSE_SERVER", server); // this process only
        QVERIFY(dataDir_.isValid());
        test::initRealEngine(dataDir_);
        test::installLookForScreenshots();
    }

    void listsTheRealDevicesAndTheMetersFollowTheSound() {
        Audio page;
        page.resize(800, 400);
        page.show();
        QTRY_VERIFY(page.activeDevice().has_value());
        QCOMPARE(page.activeDevice()->name(), QString::fromLatin1(kMonitor));
        QTRY_VERIFY(!page.audioDevices().empty());
        QStringList names;
        for (const AudioConfig &d : page.audioDeviceList()) names.append(d.name());
        QVERIFY2(names.contains(kMonitor) && names.contains("Demo signal"), qPrintable(names.join(", ")));
        QCOMPARE(page.deviceDropDown()->shownLabel(), QString::fromLatin1(kMonitor));
        QTRY_COMPARE(page.channelLevels()->rowCount(), 2);

        QTemporaryDir wavDir;
        QProcess *player = playTone(wavDir, this);
        // A 440 Hz sine at half of full scale: about -9 dB, a bar 85 % full.
        QTRY_VERIFY_WITH_TIMEOUT(page.channelLevels()->meter(0)->level() > 70 &&
                                     page.channelLevels()->meter(1)->level() > 70,
                                 5000);

        page.setChannelEnabled(1, false);
        QTRY_VERIFY(!page.channelLevels()->toggle(1)->value());
        QTRY_COMPARE(page.channelLevels()->meter(1)->level(), 0.0);
        QVERIFY(page.channelLevels()->meter(0)->level() > 70);
        page.setChannelEnabled(1, true);
        QTRY_VERIFY(page.channelLevels()->toggle(1)->value());
        QTRY_VERIFY(page.channelLevels()->meter(1)->level() > 70);

        player->waitForFinished(6000);
        // Silence after the tone: the meters fall to empty.
        QTRY_COMPARE_WITH_TIMEOUT(page.channelLevels()->meter(0)->level(), 0.0, test::kHangGuardMs);
    }

    // A second sink plugged in, listed, then unplugged before it is chosen in the drop-down.
    void aDeviceUnpluggedSinceTheListWasReadIsRefusedAndSaysSo() {
        const QString module = pactl({"load-module", "module-null-sink", "sink_name=glgone",
                                      "sink_properties=device.description=Gone"});
        QVERIFY2(!module.isEmpty(), "pactl load-module failed");
        QWidget window;
        auto *host = new OverlayHost(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(host);
        auto *page = new Audio;
        host->pushPage(page);
        window.resize(800, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto listed = [page] {
            QStringList names;
            for (const AudioConfig &d : page->audioDeviceList()) names.append(d.name());
            return names;
        };
        QTRY_VERIFY(page->activeDevice().has_value());
        QTRY_VERIFY(listed().contains(QStringLiteral("Monitor of Gone")));
        const QString active = page->activeDevice()->id();
        pactl({"unload-module", module});

        test::LogCapture log;
        AppDropDown *dropDown = page->deviceDropDown();
        dropDown->toggleMenu();
        QTRY_VERIFY(dropDown->menu());
        for (QAction *action : dropDown->menu()->actions())
            if (action->text() == QStringLiteral("Monitor of Gone")) action->trigger();
        if (dropDown->isOpen()) dropDown->toggleMenu();

        QTRY_VERIFY(window.findChild<AppAlert *>());
        QStringList shown;
        for (QLabel *label : window.findChild<AppAlert *>()->findChildren<QLabel *>()) shown << label->text();
        QVERIFY2(shown.contains(QStringLiteral("Input Device Not Changed")), qPrintable(shown.join(u'\n')));
        QVERIFY2(shown.join(u'\n').contains(QStringLiteral("the audio device 'Monitor of Gone' is not connected")),
                 qPrintable(shown.join(u'\n')));
        QVERIFY(log.has(QStringLiteral("Unhandled error in setAudioDevice: ")));
        test::saveScreenshot(window, QStringLiteral("settings-audio-device-refused-en"));
        // The list is read again without it; the device in use stays shown.
        QTRY_VERIFY(!listed().contains(QStringLiteral("Monitor of Gone")));
        QCOMPARE(page->activeDevice()->id(), active);
        QCOMPARE(dropDown->value(), QVariant(active));
    }
};

QTEST_MAIN(AudioTabCaptureTest)
#include "audio_tab_capture_test.moc"

// What the MIDI page and dialog tests share: the real engine with its MIDI input on the
// session's JACK server, controllers played by virtual ports, a window with a dialog
// host, and clearing the engine's MIDI state between tests.
#pragma once

#include "core/async.h"
#include "data/app_events.h"
#include "engine/api/effect_color.h"
#include "engine/api/initialize.h"
#include "engine/api/midi.h"
#include "engine/api/scene.h"
#include "engine/engine_lib.h"
#include "widgets/app_dialog.h"
#include "widgets/overlay_host.h"

#include <RtMidi.h>

#include <QTemporaryDir>
#include "../waits.h"
#include <QVBoxLayout>

#include <memory>
#include <vector>
#include <unistd.h>

#ifndef GL_TEST_JACK_VARIABLE
#define GL_TEST_JACK_VARIABLE "GL_TEST_JACK_SERVER"
#endif

namespace gl::test {

inline QByteArray jackServer() { return qgetenv(GL_TEST_JACK_VARIABLE); }

// A session without JACK skips; one whose server did not start fails (the test service says why).
#define GL_REQUIRE_JACK()                                                                                              \
    do {                                                                                                               \
        if (!gl::test::jackServer().isEmpty()) break;                                                                  \
        if (const QByteArray failure = qgetenv(GL_TEST_JACK_VARIABLE "_FAILED"); !failure.isEmpty())                  \
            QFAIL(failure.constData());                                                                                \
        QSKIP("no JACK server in this test session (" GL_TEST_JACK_VARIABLE ")");                                      \
    } while (false)

// The engine library on a scratch data directory; only this process reads MIDI from
// the test server, and only through JACK.
inline void startEngineOnJack(QTemporaryDir &dataDir) {
    if (!jackServer().isEmpty()) {
        qputenv("JACK_DEFAULT_SERVER", jackServer());
        qputenv("GLIMMERLOOM_MIDI_API", "jack");
    }
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    blockOn(EngineLib::instance().init());
    blockOn(initializeEngine());
}

// RtMidi's JACK output frees its buffer before it closes its client, so its process thread
// can read freed memory while an output is destroyed; once its port is closed the thread no
// longer reads the buffer. A closed output is kept until the process exits, long after its
// last period, and closed then: a client that goes without closing is waited for every
// period by the server in -S mode.
inline std::vector<std::unique_ptr<RtMidiOut>> &closedOutputs() {
    static std::vector<std::unique_ptr<RtMidiOut>> kept;
    return kept;
}

// A controller: a virtual output port that the engine lists as "<client>:<port>".
class VirtualPort {
public:
    explicit VirtualPort(const QString &port = QStringLiteral("out")) : VirtualPort(uniqueClient(), port) {}
    VirtualPort(const QString &client, const QString &port) : client_(client), port_(port) { open(); }
    ~VirtualPort() {
        close();
        closedOutputs().push_back(std::move(out_));
    }
    void open() {
        if (!out_) out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client_.toStdString());
        out_->openVirtualPort(port_.toStdString());
    }
    void close() {
        if (out_) out_->closePort();
    }
    void send(std::vector<unsigned char> bytes) { out_->sendMessage(&bytes); }
    QString name() const { return client_ + u':' + port_; }
    MidiPortId id() const { return MidiPortId(name(), MidiPortUniqueId_String{name()}); }

private:
    static QString uniqueClient() {
        static int count = 0;
        return QStringLiteral("gltest-%1-%2").arg(getpid()).arg(++count);
    }
    QString client_, port_;
    std::unique_ptr<RtMidiOut> out_;
};

inline bool lists(const std::vector<MidiPortId> &ports, const MidiPortId &port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// A round trip through the engine's serial worker: calls made before it, such as a dialog's
// subscription to MIDI events, have reached the engine, so notes sent next are not missed.
inline void settleEngine() { blockOn(Scene::list()); }

// Nothing in use, no binding, no scene.
inline void clearMidiAndScenes() {
    for (const MidiPortId &p : blockOn(MidiPortId::connected())) blockOn(p.disconnect());
    for (const MidiBinding &b : blockOn(MidiBinding::list())) blockOn(b.remove());
    for (const SceneItem &item : blockOn(Scene::list())) blockOn(blockOn(Scene::read(item.id)).remove());
}

inline int64_t storeScene(const QString &name) {
    const EffectColorScheme scheme = blockOn(EffectColorScheme::readAll()).front();
    const Scene scene = blockOn(Scene::create(name, scheme));
    blockOn(scene.write());
    return scene.id();
}

// A window with a dialog host (and the app-event hub), holding one page.
struct HostWindow {
    QWidget window;
    OverlayHost *host;
    explicit HostWindow(QSize size = {1000, 600}) {
        new AppEvents(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        window.resize(size);
        window.show();
    }
    template <typename T>
    T *dialog() const {
        for (AppDialogFrame *frame : window.findChildren<AppDialogFrame *>())
            if (!frame->isClosing())
                if (auto *content = qobject_cast<T *>(frame->content())) return content;
        return nullptr;
    }
};

} // namespace gl::test

// How long a bound note takes from a JACK virtual port to the scene-changed app event
// on the application's main thread, next to how long the same note takes to reach a
// plain RtMidi callback in the same process (the MIDI system's own share).
#include "core/async.h"
#include "engine/api/app_events.h"
#include "engine/api/effect_color.h"
#include "engine/api/initialize.h"
#include "engine/api/midi.h"
#include "engine/api/scene.h"
#include "engine/engine_lib.h"

#include <RtMidi.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace gl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNotes = 400;

// Atomic because RtMidi runs the callback on its own thread while the main thread reads the value.
// Zero means that no note has been seen since the last reset.
std::atomic<int64_t> g_rawAt{0}; // steady-clock ns of the last note seen by the plain callback

// Both threads take their stamps from this one steady clock, so the stamps can be subtracted and
// clock adjustments do not disturb them.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Masks off the channel, so a note-on for any channel counts (0x93 & 0xF0 is 0x90); messages of
// other kinds or lengths are ignored.
void rawCallback(double, std::vector<unsigned char> *message, void *) {
    if (message && message->size() == 3 && (message->at(0) & 0xF0) == 0x90) g_rawAt.store(nowNs());
}

struct Stats {
    double median, p95;
};
// Works on a copy, so the caller's order is kept, and needs at least one value. With 400 values it
// takes sorted indices 200 and 380.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

int fail(const char *what) {
    std::fprintf(stderr, "midi_latency_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")) return fail("set JACK_DEFAULT_SERVER (bench/midi/run.sh does)");
    qputenv("GLIMMERLOOM_MIDI_API", "jack");
    QTemporaryDir data;
    qputenv("GLIMMERLOOM_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);

    // The process id keeps the client name distinct between runs. The same string forms the full
    // port name, such as "glbench-1234:pads", which is looked up below and given to the engine.
    const std::string client = "glbench-" + std::to_string(getpid());
    RtMidiOut out(RtMidi::UNIX_JACK, client);
    out.openVirtualPort("pads");
    const QString portName = QString::fromStdString(client + ":pads");
    RtMidiIn raw(RtMidi::UNIX_JACK, client + "-raw");
    int rawIndex = -1;
    for (unsigned i = 0; i < raw.getPortCount(); ++i)
        if (QString::fromStdString(raw.getPortName(i)) == portName) rawIndex = static_cast<int>(i);
    if (rawIndex < 0) return fail("the virtual port is not listed");
    // Set before the port is opened, so that no message lands in RtMidi's input queue instead of
    // reaching the callback.
    raw.setCallback(rawCallback);
    raw.openPort(static_cast<unsigned>(rawIndex), "raw");

    try {
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
        const EffectColorScheme scheme = blockOn(EffectColorScheme::readAll()).front();
        std::vector<int64_t> scenes;
        // Two scenes are needed because the notes alternate between them: each note then asks for
        // a scene other than the current one, so there is a change to report.
        for (const char *name : {"A", "B"}) {
            const Scene scene = blockOn(Scene::create(QString::fromLatin1(name), scheme));
            blockOn(scene.write());
            scenes.push_back(scene.id());
        }
        const MidiPortId port(portName, MidiPortUniqueId_String{portName});
        // Note 60 activates scene A and note 61 scene B, matching the index used in the send loop.
        for (int i = 0; i < 2; ++i) blockOn(MidiBinding(MidiEvent(port, 0, 60 + i), MidiAction_ActivateScene{scenes[i]}).add());
        blockOn(port.connect());

        // Filled by the listener while the wait loop below turns the event loop. The optional is
        // emptied before each note, so an answer to an earlier note is not taken for this one.
        std::optional<int64_t> changedTo;
        int64_t changedAt = 0;
        auto events = createAppEventStream().listen(&app, [&](const AppEvent &e) {
            if (auto *changed = std::get_if<AppEvent_SceneChanged>(&e)) {
                changedAt = nowNs();
                changedTo = changed->field0;
            }
        });

        std::vector<double> rawMs, appMs, beyondMs;
        for (int n = 0; n < kNotes + 20; ++n) {
            const int which = n % 2;
            changedTo.reset();
            g_rawAt.store(0);
            std::vector<unsigned char> note{0x90, static_cast<unsigned char>(60 + which), 100};
            const int64_t sentAt = nowNs();
            out.sendMessage(&note);
            QElapsedTimer waited;
            waited.start();
            // The callback and the app event come by separate paths in either order, so the loop
            // waits for both, for at most 2 s. A missing scene change ends the run; a missing
            // callback stamp only leaves that note out.
            while ((changedTo != scenes[which] || g_rawAt.load() == 0) && waited.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (changedTo != scenes[which]) return fail("no scene change within 2 s");
            // The first notes warm the engine and the MIDI path up.
            if (n >= 20 && g_rawAt.load() > 0) {
                rawMs.push_back((g_rawAt.load() - sentAt) / 1e6);
                appMs.push_back((changedAt - sentAt) / 1e6);
                // Subtracted note by note, so its median need not equal the difference of the
                // other two medians.
                beyondMs.push_back((changedAt - g_rawAt.load()) / 1e6);
            }
            // Keeps events flowing for 3 ms, so that late ones are handled before the next note
            // resets the stamps.
            const auto pause = Clock::now() + std::chrono::milliseconds(3);
            while (Clock::now() < pause) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // The listener refers to local variables, so it is cancelled once the last note is done.
        events.cancel();
        const Stats r = stats(rawMs), a = stats(appMs), b = stats(beyondMs);
        std::printf("notes measured: %zu (JACK dummy driver, 48 kHz, 256-frame periods)\n", appMs.size());
        std::printf("send -> RtMidi callback:          median %.3f ms  p95 %.3f ms\n", r.median, r.p95);
        std::printf("send -> scene-changed on UI thread: median %.3f ms  p95 %.3f ms\n", a.median, a.p95);
        std::printf("beyond the callback, note by note:  median %.3f ms  p95 %.3f ms (goal <= 5 ms)\n", b.median,
                    b.p95);
        blockOn(shutdownEngine());
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    return 0;
}

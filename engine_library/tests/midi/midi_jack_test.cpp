// MIDI through the real path: virtual ports on a JACK server, RtMidi, the engine's
// input threads, its event stream and the bindings it carries out.
#include "jack_support.hpp"

#include "midi/midi_input.hpp"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace miditest;
using libtest::call;
using libtest::ok;
namespace fs = std::filesystem;

extern char **environ;

namespace {

bool isOpen(const m::MidiPortId &port) {
    const auto open = gl::midi::MidiInput::instance().openPorts();
    return std::find(open.begin(), open.end(), port) != open.end();
}

// The stream items a sink holds (each [success, payload]), as [port name, channel, note].
struct Item {
    std::string port;
    int64_t channel, note;
    bool operator==(const Item &) const = default;
};
std::vector<Item> eventsOn(int64_t sink) {
    std::vector<Item> out;
    for (const Node &n : gltest::received(sink)) {
        const Node &e = n.payload();
        out.push_back({e.items.at(0).items.at(0).text, e.items.at(1).integer, e.items.at(2).integer});
    }
    return out;
}

// Scene ids of the scene-changed events a sink of the app-event stream holds.
std::vector<int64_t> scenesChangedOn(int64_t sink) {
    std::vector<int64_t> out;
    for (const Node &n : gltest::received(sink))
        if (n.payload().items.at(0).integer == 0) out.push_back(n.payload().items.at(1).integer);
    return out;
}

void bind(const m::MidiPortId &port, uint8_t channel, uint8_t note, int64_t scene) {
    m::MidiBinding b{m::MidiEvent{port, channel, note}, m::MidiAction_ActivateScene{scene}};
    ok(call([&](int64_t p) { engine_wire__midi__midi_binding_add(p, m::test::encode(b)); }));
}

int64_t storedScene(int64_t id, const std::string &name) {
    libtest::writeScene(libtest::scene(id, name));
    return id;
}

class JackMidi : public testing::Test {
protected:
    void SetUp() override { GL_REQUIRE_JACK(); }
};

TEST_F(JackMidi, APortIsListedConnectedAndStreamsNotesAndControllers) {
    VirtualPort pads;
    ASSERT_TRUE(waitUntil([&] { return contains(availableNames(), pads.name()); }));
    const Node listed = ok(call(engine_wire__midi__midi_port_id_available));
    for (const Node &p : listed.items) {
        if (p.items.at(0).text == pads.name()) {
            EXPECT_EQ(p.items.at(1).items.at(1).text, pads.name());
        }
    }

    ok(connect(pads.id()));
    EXPECT_TRUE(contains(connectedNames(), pads.name()));
    EXPECT_TRUE(isOpen(pads.id()));

    const int64_t sink = openStream(engine_wire__midi__create_midi_event_stream);
    pads.send({0x90, 60, 100});
    pads.send({0x80, 60, 0});
    pads.send({0xB2, 7, 127});
    pads.send({0x99, 36}); // cut off: nothing
    pads.send({0x99, 36, 1, 37, 2}); // running status
    const std::vector<Item> expected = {
        {pads.name(), 0, 60}, {pads.name(), 0, 60}, {pads.name(), 2, 7}, {pads.name(), 9, 36}, {pads.name(), 9, 37}};
    ASSERT_TRUE(waitUntil([&] { return eventsOn(sink).size() >= expected.size(); }));
    EXPECT_EQ(eventsOn(sink), expected);

    // Not in use any more: closed and no longer listed as in use.
    ok(call([&](int64_t p) { engine_wire__midi__midi_port_id_disconnect(p, m::test::encode(pads.id())); }));
    EXPECT_FALSE(contains(connectedNames(), pads.name()));
    EXPECT_FALSE(isOpen(pads.id()));
    gltest::closePort(sink);
}

TEST_F(JackMidi, ABoundPressActivatesItsSceneAsTheApplicationWould) {
    VirtualPort pads;
    ASSERT_TRUE(waitUntil([&] { return contains(availableNames(), pads.name()); }));
    const int64_t first = storedScene(7101, "First"), second = storedScene(7102, "Second");
    bind(pads.id(), 9, 36, first);
    bind(pads.id(), 9, 37, second);
    ok(connect(pads.id()));
    const int64_t appEvents = openStream(engine_wire__app_events__create_app_event_stream);
    const int64_t midiEvents = openStream(engine_wire__midi__create_midi_event_stream);

    pads.send({0x99, 37, 127});
    ASSERT_TRUE(waitUntil([&] { return scenesChangedOn(appEvents).size() == 1; }));
    EXPECT_EQ(scenesChangedOn(appEvents), std::vector<int64_t>{second});
    EXPECT_EQ(ok(call(engine_wire__scene__scene_active_scene_id)).integer, second);

    // Releases are not presses: the note off of the first scene's note and the
    // controller back at zero do nothing.
    pads.send({0x89, 36, 0});
    pads.send({0xB9, 36, 0});
    ASSERT_TRUE(waitUntil([&] { return eventsOn(midiEvents).size() == 3; }));
    gltest::drainWorker();
    EXPECT_EQ(scenesChangedOn(appEvents), std::vector<int64_t>{second});

    // A controller moving off zero presses as a note on does.
    pads.send({0xB9, 36, 127});
    ASSERT_TRUE(waitUntil([&] { return scenesChangedOn(appEvents).size() == 2; }));
    EXPECT_EQ(scenesChangedOn(appEvents).back(), first);
    gltest::closePort(appEvents);
    gltest::closePort(midiEvents);
}

TEST_F(JackMidi, APortThatGoesAwayIsOpenedAgainWhenItComesBack) {
    VirtualPort pads;
    ASSERT_TRUE(waitUntil([&] { return contains(availableNames(), pads.name()); }));
    const int64_t scene = storedScene(7201, "Back");
    bind(pads.id(), 0, 40, scene);
    ok(connect(pads.id()));
    ASSERT_TRUE(isOpen(pads.id()));

    pads.close();
    ASSERT_TRUE(waitUntil([&] { return !isOpen(pads.id()); }));
    EXPECT_TRUE(contains(connectedNames(), pads.name())) << "still in use while unplugged";

    pads.open();
    ASSERT_TRUE(waitUntil([&] { return isOpen(pads.id()); }));
    const int64_t appEvents = openStream(engine_wire__app_events__create_app_event_stream);
    // Opened again but perhaps not yet connected on the server's side: press until it arrives.
    EXPECT_TRUE(waitUntil([&] {
        pads.send({0x90, 40, 100});
        return !scenesChangedOn(appEvents).empty();
    }));
    EXPECT_EQ(scenesChangedOn(appEvents).front(), scene);
    gltest::closePort(appEvents);
}

TEST_F(JackMidi, ADeletedPortKeepsItsBindingsForWhenItIsUsedAgain) {
    VirtualPort pads;
    ASSERT_TRUE(waitUntil([&] { return contains(availableNames(), pads.name()); }));
    const int64_t scene = storedScene(7301, "Kept");
    bind(pads.id(), 1, 50, scene);
    ok(connect(pads.id()));
    ok(call([&](int64_t p) { engine_wire__midi__midi_port_id_disconnect(p, m::test::encode(pads.id())); }));

    const m::MidiEvent event{pads.id(), 1, 50};
    const Node stored = ok(call([&](int64_t p) { engine_wire__midi__midi_binding_for_event(p, m::test::encode(event)); }));
    ASSERT_EQ(stored.kind, Node::Kind::List);
    EXPECT_EQ(stored.items.at(1).items.at(1).integer, scene);

    ok(connect(pads.id()));
    const int64_t appEvents = openStream(engine_wire__app_events__create_app_event_stream);
    pads.send({0x91, 50, 100});
    ASSERT_TRUE(waitUntil([&] { return !scenesChangedOn(appEvents).empty(); }));
    EXPECT_EQ(scenesChangedOn(appEvents).front(), scene);
    gltest::closePort(appEvents);
}

// SysEx, running status, cut-off and unknown messages, then 10,000 notes in a second:
// the binding still works, every note is reported or counted as dropped, and the
// engine's worker answers meanwhile.
TEST_F(JackMidi, BadInputAndAFloodLeaveTheBindingsWorking) {
    VirtualPort pads;
    ASSERT_TRUE(waitUntil([&] { return contains(availableNames(), pads.name()); }));
    const int64_t scene = storedScene(7401, "Flood");
    bind(pads.id(), 0, 1, scene);
    ok(connect(pads.id()));
    const int64_t appEvents = openStream(engine_wire__app_events__create_app_event_stream);
    const int64_t midiEvents = openStream(engine_wire__midi__create_midi_event_stream);
    const uint64_t droppedBefore = gl::midi::MidiInput::instance().droppedEvents();

    // The note after the SysEx without an end is held by RtMidi until the next end byte.
    for (const std::vector<uint8_t> &bad : std::vector<std::vector<uint8_t>>{
             {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF0, 1, 2, 3}, {0x90, 120, 1}, {0xF0, 0x7E, 0xF7}, {0x90},
             {0x90, 2}, {0xF4, 2, 3}, {0xFD}, {0xF2, 1}, {5, 6, 7}, {0xE0, 0, 64}})
        pads.send(bad);
    ASSERT_TRUE(waitUntil([&] { return eventsOn(midiEvents).size() == 1; }));
    EXPECT_EQ(eventsOn(midiEvents).front(), (Item{pads.name(), 0, 120}));

    Listener reference(pads.name());
    constexpr int kNotes = 10000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kNotes; ++i) {
        // Paced as a controller would send them (JACK carries each period's share).
        if (i % 50 == 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * (i / 50)));
        pads.send({0x90, static_cast<uint8_t>(2 + i % 100), 100});
        if (i == kNotes / 2) {
            const Node status = call(engine_wire__engine_status__get_engine_status);
            EXPECT_TRUE(status.isMessage(GL_ACTION_SUCCESS)) << status.toString();
        }
    }
    // Polled while the engine still posts: a count, not a copy of every item under the capture's lock.
    const auto accounted = [&] {
        return gltest::receivedCount(midiEvents) - 1 + (gl::midi::MidiInput::instance().droppedEvents() - droppedBefore);
    };
    // Each reader has all it will get of the flood once a note sent after it, a marker, has come
    // (JACK keeps the order for each client); a marker lost with a full period is followed by
    // another, on a note of its own. A loaded machine's JACK skips a late client for a period, and
    // each client for periods of its own, so the engine and a plain reader beside it need not get
    // the same notes: the engine accounts for no more than was sent, and for most of it.
    const auto engineHeardMarker = [&] {
        const auto items = gltest::received(midiEvents);
        return items.size() > 1 && items.back().payload().items.at(2).integer >= 102;
    };
    int markers = 0;
    bool heard = false;
    for (int marker = 127; !heard && marker > 101; --marker, ++markers) {
        pads.send({0x90, static_cast<uint8_t>(marker), 100});
        heard = waitUntil([&] { return reference.lastNote() >= 102 && engineHeardMarker(); }, std::chrono::seconds(10));
    }
    ASSERT_TRUE(heard) << "no marker after the flood came to both readers";
    EXPECT_GT(reference.noteOns(), static_cast<size_t>(kNotes * 9 / 10)) << pads.sendFailures() << " not sent";
    EXPECT_GT(accounted(), static_cast<size_t>(kNotes * 9 / 10)) << "the reference got " << reference.noteOns();
    EXPECT_LE(accounted(), static_cast<size_t>(kNotes + markers)) << "more notes than were sent: one counted twice";
    EXPECT_TRUE(scenesChangedOn(appEvents).empty());

    pads.send({0x90, 1, 100});
    ASSERT_TRUE(waitUntil([&] { return !scenesChangedOn(appEvents).empty(); }));
    EXPECT_EQ(scenesChangedOn(appEvents).front(), scene);
    gltest::closePort(appEvents);
    gltest::closePort(midiEvents);
}

// The second process: the engine started on the first one's data directory opens the
// stored port, and the stored binding works there.
TEST_F(JackMidi, StoredPortsAndBindingsWorkAfterARestart) {
    if (const char *ready = std::getenv("GL_TEST_MIDI_READY_FILE")) {
        const int64_t appEvents = openStream(engine_wire__app_events__create_app_event_stream);
        ASSERT_FALSE(gl::midi::MidiInput::instance().openPorts().empty()) << "opened when the engine started";
        std::ofstream(ready) << "ready";
        ASSERT_TRUE(waitUntil([&] { return !scenesChangedOn(appEvents).empty(); }));
        EXPECT_EQ(scenesChangedOn(appEvents).front(), 7501);
        return;
    }
    VirtualPort pads;
    ASSERT_TRUE(waitUntil([&] { return contains(availableNames(), pads.name()); }));
    // Only this port is stored for the second process.
    for (const std::string &name : connectedNames())
        ok(call([&](int64_t p) {
            engine_wire__midi__midi_port_id_disconnect(p, m::test::encode(m::MidiPortId{name, m::MidiPortUniqueId_String{name}}));
        }));
    bind(pads.id(), 3, 70, storedScene(7501, "Restarted"));
    ok(connect(pads.id()));
    gltest::drainWorker();

    const fs::path ready = fs::path(std::getenv("GLIMMERLOOM_DATA_DIR")) / "child-ready";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=JackMidi.StoredPortsAndBindingsWorkAfterARestart";
    std::vector<std::string> env = {"GL_TEST_DATA_DIR=" + std::string(std::getenv("GLIMMERLOOM_DATA_DIR")),
                                    "GL_TEST_MIDI_READY_FILE=" + ready.string()};
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char *> envp, argv = {const_cast<char *>(self.c_str()), const_cast<char *>(filter.c_str()), nullptr};
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // One engine a data directory: this one lets go of it for the second process.
    ok(call(engine_wire__initialize__shutdown_engine));
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    // The second engine's start (a sanitizer build on a busy machine) gets the hang guard of every wait.
    int status = -1;
    const bool exited = waitUntil([&] {
        if (fs::exists(ready)) pads.send({0x93, 70, 100});
        return waitpid(child, &status, WNOHANG) == child;
    });
    if (!exited) {
        // A hang says where it is (as scripts/test_guard.sh does for a test).
        const std::string stacks = "gdb -p " + std::to_string(child) + " -batch -nx -ex 'thread apply all bt' >&2";
        [[maybe_unused]] const int shown = std::system(stacks.c_str());
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process failed";
    ok(call(engine_wire__initialize__initialize_engine));
}

} // namespace

// What the MIDI tests on a JACK server share: the server in use, virtual ports that
// play a controller, waiting for a condition, and a few calls.
#pragma once

#include "library/support.hpp"

#include <RtMidi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace miditest {

using gltest::Node;
namespace m = gl::model;

// The JACK server of this test binary, empty when the session has none.
std::string jackServer();

// Why the session's server does not serve, when it has one that did not start; empty otherwise.
std::string jackFailure();

// A session without JACK skips; one whose server did not start fails.
#define GL_REQUIRE_JACK()                                                                                              \
    if (!miditest::jackServer().empty()) {                                                                            \
    } else if (!miditest::jackFailure().empty())                                                                       \
        GTEST_FAIL() << miditest::jackFailure();                                                                       \
    else                                                                                                               \
        GTEST_SKIP() << "no JACK server in this test session (" GL_TEST_JACK_VARIABLE ")"

inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// RtMidi's JACK output frees its buffer before it closes its client, so its process thread
// can read freed memory while an output is destroyed; once its port is closed the thread no
// longer reads the buffer. A closed output is kept here until the tests end
// (JackEnvironment), long after its last period: a client left open until the process
// ends would go without closing, and the server in -S mode waits for it every period.
inline std::vector<std::unique_ptr<RtMidiOut>> &closedOutputs() {
    static std::vector<std::unique_ptr<RtMidiOut>> kept;
    return kept;
}

// A controller: a virtual output port on the JACK server, listed by the engine as
// "<client>:<port>".
class VirtualPort {
public:
    explicit VirtualPort(const std::string &port = "out") : client_(uniqueClientName()), port_(port) { open(); }
    ~VirtualPort() {
        close();
        closedOutputs().push_back(std::move(out_));
    }

    // Gone from the server, as when a controller is unplugged; open() brings it back.
    void close() {
        if (out_) out_->closePort();
    }
    void open() {
        if (!out_) {
            out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client_);
            out_->setErrorCallback(&VirtualPort::countFailure, this);
        }
        out_->openVirtualPort(port_);
    }
    // Messages the sending side could not pass on (its buffer to the server was full).
    int sendFailures() const { return failures_; }
    void send(const std::vector<uint8_t> &bytes) { out_->sendMessage(bytes.data(), bytes.size()); }

    std::string name() const { return client_ + ":" + port_; }
    m::MidiPortId id() const { return m::MidiPortId{name(), m::MidiPortUniqueId_String{name()}}; }

private:
    static std::string uniqueClientName() {
        static int count = 0;
        return "gltest-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    }
    static void countFailure(RtMidiError::Type, const std::string &, void *self) {
        ++static_cast<VirtualPort *>(self)->failures_;
    }
    std::string client_, port_;
    std::unique_ptr<RtMidiOut> out_;
    int failures_ = 0;
};

// A plain RtMidi reader of a port beside the engine: what the MIDI system delivered,
// as the reference for what the engine must account for.
class Listener {
public:
    explicit Listener(const std::string &portName) : in_(RtMidi::UNIX_JACK, "gltest-listener") {
        for (unsigned i = 0; i < in_.getPortCount(); ++i)
            if (in_.getPortName(i) == portName) {
                in_.setCallback(&Listener::onMessage, this);
                in_.openPort(i, "listener");
            }
    }
    size_t noteOns() const { return noteOns_.load(); }
    // The note of the last note-on received, -1 before the first.
    int lastNote() const { return lastNote_.load(); }

private:
    static void onMessage(double, std::vector<unsigned char> *m, void *self) {
        if (!m || m->size() != 3 || m->at(0) != 0x90 || m->at(2) == 0) return;
        auto *listener = static_cast<Listener *>(self);
        listener->noteOns_++;
        listener->lastNote_ = m->at(1); // after the count: a reader that sees the note sees it counted
    }
    RtMidiIn in_;
    std::atomic<size_t> noteOns_{0};
    std::atomic<int> lastNote_{-1};
};

inline std::vector<std::string> names(const Node &ports) {
    std::vector<std::string> out;
    for (const auto &p : ports.items) out.push_back(p.items.at(0).text);
    return out;
}

inline bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

inline std::vector<std::string> availableNames() {
    return names(libtest::ok(libtest::call(engine_wire__midi__midi_port_id_available)));
}
inline std::vector<std::string> connectedNames() {
    return names(libtest::ok(libtest::call(engine_wire__midi__midi_port_id_connected)));
}

inline Node connect(const m::MidiPortId &port) {
    return libtest::call([&](int64_t p) { engine_wire__midi__midi_port_id_connect(p, m::test::encode(port)); });
}

// Opens a stream on a fresh sink port and returns the sink.
inline int64_t openStream(void (*entry)(int64_t, gl_text *)) {
    const int64_t sink = gltest::openPort();
    libtest::ok(libtest::call([&](int64_t p) { entry(p, m::test::text(std::to_string(sink))); }));
    return sink;
}

} // namespace miditest

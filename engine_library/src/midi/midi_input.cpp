#include "midi/midi_input.hpp"

#include "core/engine.hpp"
#include "core/thread_name.hpp"
#include "midi/port_names.hpp"

#include <RtMidi.h>
#if GL_MIDI_HAVE_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace gl::midi {

namespace {

using Clock = std::chrono::steady_clock;

// How often the ports kept open are looked for while one of them is missing or open.
constexpr auto kWatchInterval = std::chrono::milliseconds(500);
// Dropped events are reported at most this often.
constexpr auto kDropReportInterval = std::chrono::seconds(1);

const char *const kClientName = "GlimmerLoom";

void logLine(const std::string &line) { std::fprintf(stderr, "glimmerloom engine: %s\n", line.c_str()); }

// The MIDI APIs to try, in order: GLIMMERLOOM_MIDI_API (a comma-separated list of
// RtMidi's API names, e.g. "jack") when set, else the platform's own API first.
std::vector<RtMidi::Api> apiOrder() {
    std::vector<RtMidi::Api> order;
    if (const char *given = std::getenv("GLIMMERLOOM_MIDI_API"); given && *given) {
        std::stringstream names(given);
        for (std::string name; std::getline(names, name, ',');) {
            const RtMidi::Api api = RtMidi::getCompiledApiByName(name);
            if (api != RtMidi::UNSPECIFIED) order.push_back(api);
            else logLine("GLIMMERLOOM_MIDI_API names an unknown MIDI API '" + name + "'");
        }
        return order;
    }
#if defined(_WIN32)
    order = {RtMidi::WINDOWS_MM};
#elif defined(__APPLE__)
    order = {RtMidi::MACOSX_CORE, RtMidi::UNIX_JACK};
#else
    order = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
#endif
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::erase_if(order, [&](RtMidi::Api api) { return std::find(compiled.begin(), compiled.end(), api) == compiled.end(); });
    return order;
}

PortNaming namingOf(RtMidi::Api api) {
    switch (api) {
    case RtMidi::LINUX_ALSA: return PortNaming::alsa;
    case RtMidi::WINDOWS_MM: return PortNaming::windowsMm;
    default: return PortNaming::plain;
    }
}

// With an error callback set, RtMidi reports failures there instead of throwing (and
// instead of printing warnings); the last failure is kept to be checked after each call.
struct ErrorSink {
    std::string failure;

    static void callback(RtMidiError::Type type, const std::string &text, void *data) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        static_cast<ErrorSink *>(data)->failure = text;
    }
    std::string take() { return std::exchange(failure, {}); }
};

#if GL_MIDI_HAVE_JACK
// JACK's client library prints every failed attempt to reach a server; while a port is
// awaited with no server running that would be a few lines every half second.
void jackMessageOnce(const char *text) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard lock(mutex);
    if (seen.size() > 64 || !seen.insert(text ? text : "").second) return;
    std::fprintf(stderr, "glimmerloom engine: JACK: %s\n", text ? text : "");
}
#endif

struct QueuedEvent {
    std::shared_ptr<const model::MidiPortId> port;
    ChannelMessage message{};
};

} // namespace

class MidiInput::Impl {
public:
    // One open input: the RtMidi object, the parser of its bytes and its id. The RtMidi
    // object goes first when it closes, so no callback runs into the rest.
    struct OpenPort {
        Impl *owner = nullptr;
        std::shared_ptr<const model::MidiPortId> id;
        MidiParser parser; // only touched by the API's callback thread
        ErrorSink errors;
        std::unique_ptr<RtMidiIn> in;
        ~OpenPort() { in.reset(); }
    };

    std::mutex handlerMutex;
    Handler handler;

    mutable std::mutex control; // the RtMidi objects, the ports kept open, the watcher's state
    std::optional<RtMidi::Api> api;
    std::unique_ptr<RtMidiIn> lister;
    ErrorSink listerErrors;
    std::map<std::string, std::unique_ptr<OpenPort>> open; // by unique id key
    std::vector<model::MidiPortId> wanted;
    std::set<std::string> failedToOpen; // present but not opening: left alone until it goes away
    bool stopping = false;
    bool threadsStarted = false;
    bool hooked = false; // the shutdown hook is registered once
    std::condition_variable watchWake;
    std::thread watcher;

    std::mutex queueMutex;
    std::condition_variable queueWake;
    std::vector<QueuedEvent> ring = std::vector<QueuedEvent>(kQueueCapacity);
    size_t head = 0, count = 0;
    bool dispatchStopping = false;
    std::thread dispatcher;
    std::atomic<uint64_t> dropped{0};

    static std::string key(const model::MidiPortId &p) { return uniqueIdKey(p.uniqueId); }

    // --- the API --------------------------------------------------------------

    void ensureApiLocked() {
        if (lister) return;
        if (stopping) throw EngineFailure("the MIDI input has been shut down");
#if GL_MIDI_HAVE_JACK
        jack_set_error_function(jackMessageOnce);
        jack_set_info_function(jackMessageOnce);
#endif
        std::string tried;
        for (RtMidi::Api candidate : apiOrder()) {
            try {
                // RtMidi's constructor without an API throws when the first one it tries is
                // missing, so each is asked for by name.
                auto in = std::make_unique<RtMidiIn>(candidate, kClientName);
                in->setErrorCallback(&ErrorSink::callback, &listerErrors);
                lister = std::move(in);
                api = candidate;
                return;
            } catch (const RtMidiError &e) {
                tried += (tried.empty() ? "" : "; ") + RtMidi::getApiDisplayName(candidate) + ": " + e.getMessage();
            }
        }
        throw EngineFailure("no MIDI system can be opened" + (tried.empty() ? std::string() : " (" + tried + ")"));
    }

    // The ports present, with the API's index of each.
    std::vector<std::pair<unsigned, model::MidiPortId>> listLocked() {
        ensureApiLocked();
        std::vector<std::string> names;
        const unsigned n = lister->getPortCount();
        for (unsigned i = 0; i < n; ++i) names.push_back(lister->getPortName(i));
        listerErrors.take();
        std::vector<std::pair<unsigned, model::MidiPortId>> out;
        auto ids = portIds(namingOf(*api), names);
        for (unsigned i = 0; i < ids.size(); ++i) out.emplace_back(i, std::move(ids[i]));
        return out;
    }

    static std::string openFailure(const model::MidiPortId &port, const std::string &reason) {
        return "cannot open the MIDI port '" + port.name + "': " + reason;
    }

    static void onMessage(double, std::vector<unsigned char> *bytes, void *data) {
        auto *port = static_cast<OpenPort *>(data);
        if (!bytes || !port) return;
        port->parser.feed(bytes->data(), bytes->size(),
                          [port](const ChannelMessage &m) { port->owner->enqueue(port->id, m); });
    }

    void openLocked(unsigned index, const model::MidiPortId &id) {
        auto port = std::make_unique<OpenPort>();
        port->owner = this;
        port->id = std::make_shared<const model::MidiPortId>(id);
        try {
            port->in = std::make_unique<RtMidiIn>(*api, kClientName);
        } catch (const RtMidiError &e) {
            throw EngineFailure(openFailure(id, e.getMessage()));
        }
        port->in->setErrorCallback(&ErrorSink::callback, &port->errors);
        // SysEx comes through to the parser: RtMidi's JACK input holds every message after
        // a SysEx that lacks its end until the next end byte and then delivers them as one,
        // which the parser reads (a status byte ends a SysEx). Ignored, they would be lost.
        port->in->ignoreTypes(false, true, true);
        port->in->setCallback(&Impl::onMessage, port.get());
        // The input is named after the port it reads, so a patchbay shows which is which.
        std::string localName = id.name;
        std::replace(localName.begin(), localName.end(), ':', '_');
        port->in->openPort(index, localName);
        std::string failure = port->errors.take();
        if (failure.empty() && !port->in->isPortOpen()) failure = "the MIDI system refused it";
        if (!failure.empty()) throw EngineFailure(openFailure(id, failure));
        failedToOpen.erase(key(id));
        open[key(id)] = std::move(port);
        startThreadsLocked();
    }

    // Opens what is wanted and present, closes what went away or is no longer wanted.
    void reconcileLocked() {
        if (wanted.empty() && open.empty()) return;
        std::vector<std::pair<unsigned, model::MidiPortId>> present;
        try {
            present = listLocked();
        } catch (const std::exception &) {
            return; // no MIDI API: nothing can open, nothing is open
        }
        auto presentIndex = [&](const std::string &k) -> std::optional<unsigned> {
            for (const auto &[i, p] : present)
                if (key(p) == k) return i;
            return std::nullopt;
        };
        for (auto it = open.begin(); it != open.end();) {
            const bool keep = presentIndex(it->first) &&
                              std::any_of(wanted.begin(), wanted.end(), [&](const auto &w) { return key(w) == it->first; });
            // A port that went away is closed, so that it is connected afresh when it comes back.
            it = keep ? std::next(it) : open.erase(it);
        }
        for (const auto &w : wanted) {
            const std::string k = key(w);
            const auto index = presentIndex(k);
            if (!index) {
                failedToOpen.erase(k);
                continue;
            }
            // One that did not open is tried again when it comes back (or is connected anew),
            // not every half second.
            if (open.count(k) || failedToOpen.count(k)) continue;
            try {
                openLocked(*index, w);
            } catch (const std::exception &e) {
                failedToOpen.insert(k);
                logLine(e.what());
            }
        }
    }

    // --- threads --------------------------------------------------------------

    void startThreadsLocked() {
        if (threadsStarted || stopping || Engine::instance().threadsStopped()) return;
        threadsStarted = true;
        dispatchStopping = false;
        dispatcher = std::thread([this] { runThread("gl-midi-events", [this] { dispatch(); }); });
        watcher = std::thread([this] { runThread("gl-midi-watch", [this] { watch(); }); });
        // Every stop of the engine closes the ports; its next start opens them again.
        if (!hooked) {
            hooked = true;
            Engine::instance().addShutdownHook([this] { shutDown(); });
        }
    }

    void watch() {
        std::unique_lock lock(control);
        while (!stopping) {
            watchWake.wait_for(lock, kWatchInterval, [this] { return stopping; });
            if (stopping) break;
            try {
                reconcileLocked();
            } catch (const std::exception &e) {
                logLine(std::string("MIDI ports: ") + e.what());
            }
        }
    }

    // Called on the API's threads: no waiting beyond a short lock, nothing allocated.
    void enqueue(const std::shared_ptr<const model::MidiPortId> &port, const ChannelMessage &message) {
        bool wasEmpty;
        {
            std::lock_guard lock(queueMutex);
            if (count == ring.size()) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            QueuedEvent &slot = ring[(head + count) % ring.size()];
            slot.port = port;
            slot.message = message;
            wasEmpty = count++ == 0;
        }
        // The dispatcher only sleeps on an empty queue and takes everything when it wakes.
        if (wasEmpty) queueWake.notify_one();
    }

    void dispatch() {
        std::vector<QueuedEvent> batch;
        batch.reserve(ring.size());
        uint64_t reported = 0;
        auto lastReport = Clock::now() - kDropReportInterval;
        for (;;) {
            {
                std::unique_lock lock(queueMutex);
                queueWake.wait_for(lock, kDropReportInterval, [this] { return count > 0 || dispatchStopping; });
                if (dispatchStopping) return;
                while (count > 0) {
                    batch.push_back(std::move(ring[head]));
                    head = (head + 1) % ring.size();
                    --count;
                }
            }
            Handler handle;
            {
                std::lock_guard lock(handlerMutex);
                handle = handler;
            }
            for (const auto &event : batch) {
                try {
                    if (handle) handle(*event.port, event.message);
                } catch (const std::exception &e) {
                    logLine(std::string("MIDI event: ") + e.what());
                }
            }
            batch.clear();
            const uint64_t total = dropped.load(std::memory_order_relaxed);
            if (total != reported && Clock::now() - lastReport >= kDropReportInterval) {
                logLine("MIDI input faster than it can be handled: " + std::to_string(total - reported) +
                        " events dropped (" + std::to_string(total) + " in all)");
                reported = total;
                lastReport = Clock::now();
            }
        }
    }

    void shutDown() {
        {
            std::lock_guard lock(control);
            if (stopping) return;
            if (!threadsStarted) {
                open.clear();
                lister.reset();
                return;
            }
            stopping = true;
        }
        watchWake.notify_all();
        if (watcher.joinable()) watcher.join();
        {
            std::lock_guard lock(control);
            open.clear();
            lister.reset();
        }
        {
            std::lock_guard lock(queueMutex);
            dispatchStopping = true;
        }
        queueWake.notify_all();
        if (dispatcher.joinable()) dispatcher.join();
        std::lock_guard lock(control);
        wanted.clear();
        failedToOpen.clear();
        threadsStarted = false;
        stopping = false; // a later start opens the ports again (unless the engine stopped for good)
    }
};

MidiInput::MidiInput() : impl_(std::make_unique<Impl>()) {}

MidiInput &MidiInput::instance() {
    // Never destroyed: the API's threads are joined by the engine's shutdown, not at exit.
    static MidiInput *input = new MidiInput();
    return *input;
}

void MidiInput::setHandler(Handler handler) {
    std::lock_guard lock(impl_->handlerMutex);
    impl_->handler = std::move(handler);
}

std::vector<model::MidiPortId> MidiInput::available() {
    std::lock_guard lock(impl_->control);
    std::vector<model::MidiPortId> out;
    for (auto &[index, id] : impl_->listLocked()) out.push_back(std::move(id));
    return out;
}

void MidiInput::keepOpen(std::vector<model::MidiPortId> ports) {
    std::lock_guard lock(impl_->control);
    if (impl_->stopping) return;
    impl_->wanted = std::move(ports);
    if (!impl_->wanted.empty()) impl_->startThreadsLocked();
    impl_->reconcileLocked();
}

bool MidiInput::open(const model::MidiPortId &port) {
    std::lock_guard lock(impl_->control);
    const std::string k = Impl::key(port);
    if (impl_->open.count(k)) return true;
    for (const auto &[index, id] : impl_->listLocked()) {
        if (Impl::key(id) != k) continue;
        impl_->openLocked(index, port);
        return true;
    }
    return false;
}

void MidiInput::close(const model::MidiPortId &port) {
    std::lock_guard lock(impl_->control);
    impl_->open.erase(Impl::key(port));
}

std::vector<model::MidiPortId> MidiInput::openPorts() const {
    std::lock_guard lock(impl_->control);
    std::vector<model::MidiPortId> out;
    for (const auto &[k, p] : impl_->open) out.push_back(*p->id);
    return out;
}

uint64_t MidiInput::droppedEvents() const { return impl_->dropped.load(); }

void MidiInput::shutDown() { impl_->shutDown(); }

} // namespace gl::midi

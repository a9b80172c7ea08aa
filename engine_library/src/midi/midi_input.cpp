#include "midi/midi_input.hpp"

#include "core/engine.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "midi/midi_module.hpp"
#include "midi/port_names.hpp"
#include "core/runtime_library.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

constexpr const char *kModuleFileName = "libglimmerloom_midi.so";
constexpr const char *kModuleOverride = "GLIMMERLOOM_MIDI_MODULE";

struct CloseClient {
    void operator()(MidiClient *client) const;
};
using ClientPtr = std::unique_ptr<MidiClient, CloseClient>;

struct QueuedEvent {
    std::shared_ptr<const model::MidiPortId> port;
    ChannelMessage message{};
};

} // namespace

const MidiModule *midiModule(std::string &error) {
    // Opened at the first use of MIDI, from whichever thread; never closed.
    static const std::pair<const MidiModule *, std::string> loaded = [] {
        std::pair<const MidiModule *, std::string> l;
        l.first = static_cast<const MidiModule *>(render::openRuntimeModule(
            render::libraryCandidates(kModuleOverride, kModuleFileName), "the MIDI module", kMidiModuleEntry,
            [](void *entry) -> const void * { return reinterpret_cast<MidiModuleEntry>(entry)(kMidiModuleLayout); },
            l.second));
        return l;
    }();
    error = loaded.second;
    return loaded.first;
}

namespace {

void CloseClient::operator()(MidiClient *client) const {
    std::string unused;
    if (client) midiModule(unused)->close(client);
}

} // namespace

class MidiInput::Impl {
public:
    // One open input: the module's client, the parser of its bytes and its id. The client
    // goes first when it closes, so no callback runs into the rest.
    struct OpenPort {
        Impl *owner = nullptr;
        std::shared_ptr<const model::MidiPortId> id;
        MidiParser parser; // only touched by the API's callback thread
        ClientPtr in;
        ~OpenPort() { in.reset(); }
    };

    std::mutex handlerMutex;
    Handler handler;

    mutable std::mutex control; // the module's clients, the ports kept open, the watcher's state
    const MidiModule *module = nullptr;
    PortNaming naming = PortNaming::plain;
    ClientPtr lister;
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
        std::string error;
        if (!module && !(module = midiModule(error))) throw EngineFailure("no MIDI input: " + error);
        lister.reset(module->openSystem(kClientName, naming, error));
        if (!lister)
            throw EngineFailure("no MIDI system can be opened" + (error.empty() ? std::string() : " (" + error + ")"));
    }

    // The ports present, with the API's index of each.
    std::vector<std::pair<unsigned, model::MidiPortId>> listLocked() {
        ensureApiLocked();
        std::vector<std::pair<unsigned, model::MidiPortId>> out;
        auto ids = portIds(naming, module->portNames(lister.get()));
        for (unsigned i = 0; i < ids.size(); ++i) out.emplace_back(i, std::move(ids[i]));
        return out;
    }

    static std::string openFailure(const model::MidiPortId &port, const std::string &reason) {
        return "cannot open the MIDI port '" + port.name + "': " + reason;
    }

    static void onMessage(void *data, const unsigned char *bytes, size_t size) {
        auto *port = static_cast<OpenPort *>(data);
        port->parser.feed(bytes, size, [port](const ChannelMessage &m) { port->owner->enqueue(port->id, m); });
    }

    void openLocked(unsigned index, const model::MidiPortId &id) {
        auto port = std::make_unique<OpenPort>();
        port->owner = this;
        port->id = std::make_shared<const model::MidiPortId>(id);
        // The input is named after the port it reads, so a patchbay shows which is which.
        std::string localName = id.name;
        std::replace(localName.begin(), localName.end(), ':', '_');
        try {
            port->in.reset(module->openInput(lister.get(), kClientName, index, localName, &Impl::onMessage, port.get()));
        } catch (const std::exception &e) {
            throw EngineFailure(openFailure(id, e.what()));
        }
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
                logWarning(e.what());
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
                logWarning({"MIDI ports: ", e.what()});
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
                    logWarning({"MIDI event: ", e.what()});
                }
            }
            batch.clear();
            const uint64_t total = dropped.load(std::memory_order_relaxed);
            if (total != reported && Clock::now() - lastReport >= kDropReportInterval) {
                logWarning({"MIDI input faster than it can be handled: ", std::to_string(total - reported),
                            " events dropped (", std::to_string(total), " in all)"});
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

// MIDI ports in use, the live event stream and the stored bindings, carried out by the
// engine: a press bound to a scene activates it just as Scene.activateById does.
#include "core/engine.hpp"
#include "core/log.hpp"
#include "core/stream_hub.hpp"
#include "midi/midi_input.hpp"
#include "midi/port_names.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "modules/library_documents.hpp"
#include "modules/midi_bindings.hpp"
#include "playback/scene_state.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_map>

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;
using gl::midi::MidiInput;

namespace {

gl::StreamHub &midiEvents() {
    static gl::StreamHub *hub = [] {
        auto *h = new gl::StreamHub();
        // A stop of the engine ends the event streams.
        gl::Engine::instance().addShutdownHook([h] { h->closeAll(); });
        return h;
    }();
    return *hub;
}

// A stable key for a binding's event: one stored binding per event.
std::string eventKey(const model::MidiPortId &port, unsigned channel, unsigned note) {
    return port.name + "\x1f" + gl::midi::uniqueIdKey(port.uniqueId) + "\x1f" + std::to_string(channel) + "\x1f" +
           std::to_string(note);
}
std::string eventKey(const model::MidiEvent &e) { return eventKey(e.port, e.channel, e.note); }
std::string portKey(const model::MidiPortId &p) { return eventKey(p, 0, 0); }

// The stored bindings as the MIDI thread reads them: the scene of each bound event.
class BindingTable {
public:
    static BindingTable &instance() {
        static BindingTable *table = new BindingTable();
        return *table;
    }
    void replace(std::unordered_map<std::string, int64_t> scenes) {
        std::lock_guard lock(mutex_);
        scenes_ = std::move(scenes);
    }
    std::optional<int64_t> sceneFor(const std::string &key) const {
        std::lock_guard lock(mutex_);
        auto it = scenes_.find(key);
        return it == scenes_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, int64_t> scenes_;
};

// Activations asked for by bindings, run on the worker. While one waits there, a newer
// press replaces its scene instead of queueing behind it, so a flood of presses costs
// the worker one job at a time.
class Activations {
public:
    static Activations &instance() {
        static Activations *a = new Activations();
        return *a;
    }
    void request(int64_t sceneId) {
        {
            std::lock_guard lock(mutex_);
            pending_ = sceneId;
            if (queued_) return;
            queued_ = true;
        }
        if (!gl::Engine::instance().worker().submit([this] { run(); })) {
            std::lock_guard lock(mutex_);
            queued_ = false;
        }
    }

private:
    void run() {
        std::optional<int64_t> id;
        {
            std::lock_guard lock(mutex_);
            id = std::exchange(pending_, std::nullopt);
            queued_ = false;
        }
        if (!id) return;
        try {
            lib::activateScene(*id);
        } catch (const std::exception &e) {
            gl::logWarning({"a MIDI binding cannot activate scene ", std::to_string(*id), ": ", e.what()});
        }
    }

    std::mutex mutex_;
    std::optional<int64_t> pending_;
    bool queued_ = false;
};

// On the MIDI dispatch thread: every note and controller message goes to the event
// streams, and a press bound to a scene activates it.
void handleMidiMessage(const model::MidiPortId &port, const gl::midi::ChannelMessage &message) {
    auto &hub = midiEvents();
    if (!hub.empty()) hub.post(Reply::success(model::toReply(model::MidiEvent{port, message.channel, message.number})));
    if (!message.isPress()) return;
    if (auto scene = BindingTable::instance().sceneFor(eventKey(port, message.channel, message.number)))
        Activations::instance().request(*scene);
}

std::vector<model::MidiPortId> storedPorts() { return lib::all<model::MidiPortId>(lib::kMidiPorts); }


} // namespace

namespace gl::library {

void reloadMidiBindings() {
    std::unordered_map<std::string, int64_t> scenes;
    for (const auto &b : all<model::MidiBinding>(kMidiBindings))
        scenes[eventKey(b.event)] = std::get<model::MidiAction_ActivateScene>(b.action).field0;
    BindingTable::instance().replace(std::move(scenes));
}

void startMidi() {
    try {
        MidiInput::instance().setHandler(handleMidiMessage);
        reloadMidiBindings();
        MidiInput::instance().keepOpen(storedPorts());
    } catch (const std::exception &e) {
        // The engine runs without MIDI rather than not at all.
        logWarning({"MIDI input not started: ", e.what()});
    }
}

} // namespace gl::library

extern "C" {

void engine_wire__midi__create_midi_event_stream(int64_t port, gl_text *sink) {
    gl::entry(port, [&] {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            midiEvents().add(*sinkPort);
            return Reply::unit();
        });
    });
}

void engine_wire__midi__midi_binding_for_event(int64_t port, gl_midi_event *event) {
    gl::entry(port, [&] {
        auto e = model::takeMidiEvent(event);
        gl::runAsync(port, [e] {
            auto b = lib::find<model::MidiBinding>(lib::kMidiBindings, eventKey(e));
            return Reply::success(b ? model::toReply(*b) : Reply::null());
        });
    });
}

void engine_wire__midi__midi_port_id_connected(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> ports;
        for (const auto &p : storedPorts()) ports.push_back(model::toReply(p));
        return Reply::success(Reply::list(std::move(ports)));
    });
}

void engine_wire__midi__midi_port_id_available(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> ports;
        for (const auto &p : MidiInput::instance().available()) ports.push_back(model::toReply(p));
        return Reply::success(Reply::list(std::move(ports)));
    });
}

void engine_wire__midi__midi_binding_list(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> bindings;
        for (const auto &b : lib::all<model::MidiBinding>(lib::kMidiBindings)) bindings.push_back(model::toReply(b));
        return Reply::success(Reply::list(std::move(bindings)));
    });
}

void engine_wire__midi__midi_binding_add(int64_t port, gl_midi_binding *binding) {
    gl::entry(port, [&] {
        auto b = model::takeMidiBinding(binding);
        gl::runAsync(port, [b] {
            // Keyed by its event, so adding replaces the binding of the same event.
            lib::put(lib::kMidiBindings, eventKey(b.event), b);
            lib::reloadMidiBindings();
            return Reply::unit();
        });
    });
}

void engine_wire__midi__midi_binding_remove(int64_t port, gl_midi_binding *binding) {
    gl::entry(port, [&] {
        auto b = model::takeMidiBinding(binding);
        gl::runAsync(port, [b] {
            auto stored = lib::find<model::MidiBinding>(lib::kMidiBindings, eventKey(b.event));
            if (stored && *stored == b) lib::store().remove(lib::kMidiBindings, eventKey(b.event));
            lib::reloadMidiBindings();
            return Reply::unit();
        });
    });
}

void engine_wire__midi__midi_port_id_connect(int64_t port, gl_midi_port_id *portId) {
    gl::entry(port, [&] {
        auto p = model::takeMidiPortId(portId);
        gl::runAsync(port, [p] {
            // A present port that does not open is an error and is not kept; one that is
            // not present now is kept and opened when it appears.
            MidiInput::instance().open(p);
            lib::put(lib::kMidiPorts, portKey(p), p);
            MidiInput::instance().keepOpen(storedPorts());
            return Reply::unit();
        });
    });
}

void engine_wire__midi__midi_port_id_disconnect(int64_t port, gl_midi_port_id *portId) {
    gl::entry(port, [&] {
        auto p = model::takeMidiPortId(portId);
        gl::runAsync(port, [p] {
            // The port's bindings stay stored: they work again when the port is used again.
            lib::store().remove(lib::kMidiPorts, portKey(p));
            MidiInput::instance().keepOpen(storedPorts());
            return Reply::unit();
        });
    });
}

} // extern "C"

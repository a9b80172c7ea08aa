// MIDI ports in use and the stored bindings. Stand-in: no MIDI layer is wired in
// yet, so no port is present and the event stream stays silent.
#include "core/engine.hpp"
#include "core/stream_hub.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "modules/library_documents.hpp"

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;

namespace {

gl::StreamHub &midiEvents() {
    static gl::StreamHub *hub = [] {
        auto *h = new gl::StreamHub();
        gl::Engine::instance().addShutdownHook([h] { h->closeAll(); });
        return h;
    }();
    return *hub;
}

// A stable key for a binding's event: one stored binding per event.
std::string eventKey(const model::MidiEvent &e) {
    std::string id = std::visit(
        [](const auto &u) {
            using T = std::decay_t<decltype(u)>;
            if constexpr (std::is_same_v<T, model::MidiPortUniqueId_String>) return "s:" + u.field0;
            else return "n:" + std::to_string(u.field0);
        },
        e.port.uniqueId);
    return e.port.name + "\x1f" + id + "\x1f" + std::to_string(e.channel) + "\x1f" + std::to_string(e.note);
}

std::string portKey(const model::MidiPortId &p) {
    return eventKey(model::MidiEvent{p, 0, 0});
}

Reply unit() { return Reply::success(Reply::null()); }

} // namespace

extern "C" {

void engine_wire__midi__create_midi_event_stream(int64_t port, gl_text *sink) {
    gl::entry(port, [&] {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            midiEvents().add(*sinkPort);
            return unit();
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
        for (const auto &p : lib::all<model::MidiPortId>(lib::kMidiPorts)) ports.push_back(model::toReply(p));
        return Reply::success(Reply::list(std::move(ports)));
    });
}

void engine_wire__midi__midi_port_id_available(int64_t port) {
    gl::runAsync(port, [] { return Reply::success(Reply::list({})); });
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
            return unit();
        });
    });
}

void engine_wire__midi__midi_binding_remove(int64_t port, gl_midi_binding *binding) {
    gl::entry(port, [&] {
        auto b = model::takeMidiBinding(binding);
        gl::runAsync(port, [b] {
            auto stored = lib::find<model::MidiBinding>(lib::kMidiBindings, eventKey(b.event));
            if (stored && *stored == b) lib::store().remove(lib::kMidiBindings, eventKey(b.event));
            return unit();
        });
    });
}

void engine_wire__midi__midi_port_id_connect(int64_t port, gl_midi_port_id *portId) {
    gl::entry(port, [&] {
        auto p = model::takeMidiPortId(portId);
        gl::runAsync(port, [p] {
            lib::put(lib::kMidiPorts, portKey(p), p);
            return unit();
        });
    });
}

void engine_wire__midi__midi_port_id_disconnect(int64_t port, gl_midi_port_id *portId) {
    gl::entry(port, [&] {
        auto p = model::takeMidiPortId(portId);
        gl::runAsync(port, [p] {
            lib::store().remove(lib::kMidiPorts, portKey(p));
            return unit();
        });
    });
}

} // extern "C"

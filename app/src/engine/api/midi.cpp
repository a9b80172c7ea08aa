/*
 * Translates MIDI ports, events and bindings between the engine's replies, the application's
 * records and the structs sent to the engine. Both directions follow the same nesting: a binding
 * holds an event and an action, an event holds a port, and a port holds its unique id. The methods
 * that talk to the engine only forward to engineCalls(), and the api definitions behind them are
 * generated by the macro include at the end. Union tags are written out by hand in the decoders
 * and the encoders, so the two sides must be changed together.
 */
#include "engine/api/midi.h"

#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// --- MidiPortUniqueId, MidiAction ---

QString toString(const MidiPortUniqueId &value) {
    const QString field0 = QStringLiteral("field0");
    if (auto *s = std::get_if<MidiPortUniqueId_String>(&value))
        return recordText(QStringLiteral("MidiPortUniqueId.string"), {{field0, s->field0}});
    return recordText(QStringLiteral("MidiPortUniqueId.number"),
                      {{field0, QString::number(std::get<MidiPortUniqueId_Number>(value).field0)}});
}

size_t hashValue(const MidiPortUniqueId &value) {
    // Mixing in the index keeps the two alternatives apart even when their payloads happen to hash
    // alike.
    const size_t h = hashCombine(0x4d55, value.index());
    if (auto *s = std::get_if<MidiPortUniqueId_String>(&value)) return hashCombine(h, hashText(s->field0));
    return hashCombine(h, std::hash<uint64_t>{}(std::get<MidiPortUniqueId_Number>(value).field0));
}

MidiPortUniqueId decodeMidiPortUniqueId(const ReplyValue &value) {
    // Tags 0 and 1 must match those written by cst_api_fill_to_wire_midi_port_unique_id.
    switch (decode::unionTag(value)) {
    case 0: return MidiPortUniqueId_String{decode::text(decode::unionField(value, 0))};
    case 1: return MidiPortUniqueId_Number{decode::u64(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

QString toString(const MidiAction &value) {
    // The variant has a single alternative, so std::get finds it without a check. With a second
    // alternative it would throw std::bad_variant_access for the new one, here as well as in
    // hashValue and the encoder.
    return recordText(QStringLiteral("MidiAction.activateScene"),
                      {{QStringLiteral("field0"), QString::number(std::get<MidiAction_ActivateScene>(value).field0)}});
}

size_t hashValue(const MidiAction &value) {
    return hashCombine(hashCombine(0x4d41, value.index()),
                       std::hash<int64_t>{}(std::get<MidiAction_ActivateScene>(value).field0));
}

MidiAction decodeMidiAction(const ReplyValue &value) {
    // Tag 0 is the one that cst_api_fill_to_wire_midi_action writes.
    switch (decode::unionTag(value)) {
    case 0: return MidiAction_ActivateScene{decode::int64(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

// --- records ---

size_t MidiPortId::hash() const { return plain::hashOf(name_) ^ hashValue(uniqueId_); }

MidiPortId MidiPortId::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 2);
    return MidiPortId(decode::text(f[0]), decodeMidiPortUniqueId(f[1]));
}

// Exclusive or ignores order, so channel 1 with note 60 hashes like channel 60 with note 1, and
// equal channel and note cancel out. Equal events still hash alike, and operator== separates the
// rest.
size_t MidiEvent::hash() const { return port_.hash() ^ plain::hashOf(channel_) ^ plain::hashOf(note_); }

MidiEvent MidiEvent::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    return MidiEvent(MidiPortId::decode(f[0]), decode::int64(f[1]), decode::int64(f[2]));
}

// Built from the same parts that operator== compares, so equal bindings have equal hashes.
size_t MidiBinding::hash() const { return event_.hash() ^ hashValue(action_); }

MidiBinding MidiBinding::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 2);
    return MidiBinding(MidiEvent::decode(f[0]), decodeMidiAction(f[1]));
}

std::vector<MidiPortId> decodeMidiPortIdList(const ReplyValue &value) { return decode::list(value, MidiPortId::decode); }

std::vector<MidiBinding> decodeMidiBindingList(const ReplyValue &value) {
    return decode::list(value, MidiBinding::decode);
}

std::optional<MidiBinding> decodeOptionalMidiBinding(const ReplyValue &value) {
    return decode::optional(value, MidiBinding::decode);
}

// --- call functions ---

EngineStream<MidiEvent> createMidiEventStream() { return engineCalls().apiMidiCreateMidiEventStream(); }

QCoro::Task<std::vector<MidiPortId>> MidiPortId::connected() {
    return engineCalls().apiMidiMidiPortIdConnected();
}
QCoro::Task<std::vector<MidiPortId>> MidiPortId::available() {
    return engineCalls().apiMidiMidiPortIdAvailable();
}
QCoro::Task<void> MidiPortId::connect() const { return engineCalls().apiMidiMidiPortIdConnect(*this); }
QCoro::Task<void> MidiPortId::disconnect() const {
    return engineCalls().apiMidiMidiPortIdDisconnect(*this);
}

QCoro::Task<std::optional<MidiBinding>> MidiBinding::forEvent(const MidiEvent &event) {
    return engineCalls().apiMidiMidiBindingForEvent(event);
}
QCoro::Task<std::vector<MidiBinding>> MidiBinding::list() { return engineCalls().apiMidiMidiBindingList(); }
QCoro::Task<void> MidiBinding::add() const { return engineCalls().apiMidiMidiBindingAdd(*this); }
QCoro::Task<void> MidiBinding::remove() const { return engineCalls().apiMidiMidiBindingRemove(*this); }

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_midi_port_id(const MidiPortId &value, gl_midi_port_id *wire) {
    wire->name = cst_encode_String(value.name());
    // The unique id is embedded in the port struct, so it is filled in place through its address.
    cst_api_fill_to_wire_midi_port_unique_id(value.uniqueId(), &wire->unique_id);
}

// Writes one member of field0 and the tag that says which one; the other member is not set. A
// number above the int64 range goes out negative, for example 18446744073709551615 as -1, and
// keeps its bits.
void EngineApiImplPlatform::cst_api_fill_to_wire_midi_port_unique_id(const MidiPortUniqueId &value,
                                                                     gl_midi_port_unique_id *wire) {
    if (auto *s = std::get_if<MidiPortUniqueId_String>(&value)) {
        wire->field0.string = cst_encode_String(s->field0);
        wire->tag = 0;
    } else {
        // The engine reads the unsigned number's 64 bits as an int64.
        wire->field0.number = static_cast<int64_t>(std::get<MidiPortUniqueId_Number>(value).field0);
        wire->tag = 1;
    }
}

void EngineApiImplPlatform::cst_api_fill_to_wire_midi_event(const MidiEvent &value, gl_midi_event *wire) {
    cst_api_fill_to_wire_midi_port_id(value.port(), &wire->port);
    // Only the low 8 bits travel, so 300 would arrive as 44; callers have to keep channel and note
    // within 0 to 255.
    wire->channel = cst_encode_u_8(value.channel());
    wire->note = cst_encode_u_8(value.note());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_midi_action(const MidiAction &value, gl_midi_action *wire) {
    // Fixed, because MidiAction has one alternative. A new one needs its own tag here and a
    // matching case in decodeMidiAction.
    wire->tag = 0;
    wire->scene_id = std::get<MidiAction_ActivateScene>(value).field0;
}

void EngineApiImplPlatform::cst_api_fill_to_wire_midi_binding(const MidiBinding &value, gl_midi_binding *wire) {
    cst_api_fill_to_wire_midi_event(value.event(), &wire->event);
    cst_api_fill_to_wire_midi_action(value.action(), &wire->action);
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/midi.calls.inc"
#undef GL_API_METHOD

} // namespace gl

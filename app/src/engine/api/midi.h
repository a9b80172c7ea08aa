// Records and calls of the engine module midi: the MIDI input ports, the live event
// stream and the stored bindings from an event to an action.
#pragma once

#include "engine/engine_stream.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace gl {

// The identity of a port beside its name.
struct MidiPortUniqueId_String {
    QString field0;
    friend bool operator==(const MidiPortUniqueId_String &, const MidiPortUniqueId_String &) = default;
};
struct MidiPortUniqueId_Number {
    uint64_t field0;
    friend bool operator==(const MidiPortUniqueId_Number &, const MidiPortUniqueId_Number &) = default;
};
using MidiPortUniqueId = std::variant<MidiPortUniqueId_String, MidiPortUniqueId_Number>;

QString toString(const MidiPortUniqueId &value);
size_t hashValue(const MidiPortUniqueId &value);
MidiPortUniqueId decodeMidiPortUniqueId(const ReplyValue &value);

// What the engine does when a bound event arrives.
struct MidiAction_ActivateScene {
    int64_t field0; // the scene id
    friend bool operator==(const MidiAction_ActivateScene &, const MidiAction_ActivateScene &) = default;
};
using MidiAction = std::variant<MidiAction_ActivateScene>;

QString toString(const MidiAction &value);
size_t hashValue(const MidiAction &value);
MidiAction decodeMidiAction(const ReplyValue &value);

// One MIDI input port. Equality and hash agree: the MIDI pages key maps by it.
class MidiPortId {
public:
    MidiPortId(QString name, MidiPortUniqueId uniqueId) : name_(std::move(name)), uniqueId_(std::move(uniqueId)) {}

    const QString &name() const { return name_; }
    const MidiPortUniqueId &uniqueId() const { return uniqueId_; }

    friend bool operator==(const MidiPortId &a, const MidiPortId &b) {
        return a.name_ == b.name_ && a.uniqueId_ == b.uniqueId_;
    }
    size_t hash() const;

    static MidiPortId decode(const ReplyValue &value);

    // All four fail with EngineCallError carrying the engine's message.
    static QCoro::Task<std::vector<MidiPortId>> connected(); // the ports in use
    static QCoro::Task<std::vector<MidiPortId>> available(); // the ports present
    QCoro::Task<void> connect() const;
    QCoro::Task<void> disconnect() const;

private:
    QString name_;
    MidiPortUniqueId uniqueId_;
};

class MidiEvent {
public:
    // channel counts from 0; channel and note travel as their low 8 bits.
    MidiEvent(MidiPortId port, int64_t channel, int64_t note) : port_(std::move(port)), channel_(channel), note_(note) {}

    const MidiPortId &port() const { return port_; }
    int64_t channel() const { return channel_; }
    int64_t note() const { return note_; }

    friend bool operator==(const MidiEvent &a, const MidiEvent &b) {
        return a.port_ == b.port_ && a.channel_ == b.channel_ && a.note_ == b.note_;
    }
    size_t hash() const;

    static MidiEvent decode(const ReplyValue &value);

private:
    MidiPortId port_;
    int64_t channel_;
    int64_t note_;
};

class MidiBinding {
public:
    MidiBinding(MidiEvent event, MidiAction action) : event_(std::move(event)), action_(std::move(action)) {}

    const MidiEvent &event() const { return event_; }
    const MidiAction &action() const { return action_; }

    friend bool operator==(const MidiBinding &a, const MidiBinding &b) {
        return a.event_ == b.event_ && a.action_ == b.action_;
    }
    size_t hash() const;

    static MidiBinding decode(const ReplyValue &value);

    // All fail with EngineCallError carrying the engine's message.
    static QCoro::Task<std::optional<MidiBinding>> forEvent(const MidiEvent &event); // the stored one, if any
    static QCoro::Task<std::vector<MidiBinding>> list();
    QCoro::Task<void> add() const; // replaces a binding of the same event
    QCoro::Task<void> remove() const;

private:
    MidiEvent event_;
    MidiAction action_;
};

std::vector<MidiPortId> decodeMidiPortIdList(const ReplyValue &value);
std::vector<MidiBinding> decodeMidiBindingList(const ReplyValue &value);
std::optional<MidiBinding> decodeOptionalMidiBinding(const ReplyValue &value);

// Every event received on a port in use, until the engine ends the stream.
EngineStream<MidiEvent> createMidiEventStream();

} // namespace gl

template <>
struct std::hash<gl::MidiPortId> {
    size_t operator()(const gl::MidiPortId &id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<gl::MidiEvent> {
    size_t operator()(const gl::MidiEvent &event) const noexcept { return event.hash(); }
};

namespace gl {
inline size_t qHash(const MidiPortId &id, size_t seed = 0) noexcept { return id.hash() ^ seed; }
} // namespace gl

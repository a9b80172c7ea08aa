// The engine's MIDI inputs through RtMidi: which ports are present, the ports kept open
// (re-opened whenever they come back), and the messages read from them, handed to one
// handler on a thread of their own so that neither a flood of messages nor a slow
// handler holds up the MIDI API's threads or the engine's worker.
#pragma once

#include "midi/midi_parser.hpp"
#include "model/types.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gl::midi {

class MidiInput {
public:
    // Runs on the dispatch thread, one call per message, in arrival order per port.
    using Handler = std::function<void(const model::MidiPortId &port, const ChannelMessage &message)>;

    // Events queued beyond this many are dropped (and counted) until the handler catches up.
    static constexpr size_t kQueueCapacity = 4096;

    static MidiInput &instance();

    // Messages read before a handler is set are dropped.
    void setHandler(Handler handler);

    // The ports present now. Fails (EngineFailure) when no MIDI API can be opened.
    std::vector<model::MidiPortId> available();
    // The ports to keep open: each is opened now when present, and again whenever it
    // comes back; any other port is closed.
    void keepOpen(std::vector<model::MidiPortId> ports);
    // Opens a port now. False when it is not present; an EngineFailure naming the port
    // when it is present but does not open.
    bool open(const model::MidiPortId &port);
    void close(const model::MidiPortId &port);

    std::vector<model::MidiPortId> openPorts() const;
    uint64_t droppedEvents() const;

    // Closes every port and joins the threads; nothing opens afterwards.
    void shutDown();

    class Impl;

private:
    MidiInput();
    std::unique_ptr<Impl> impl_;
};

} // namespace gl::midi

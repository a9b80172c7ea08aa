// Display texts of MIDI records.
#pragma once

#include "engine/api/midi.h"

#include <qcoro/qcorotask.h>

namespace gl {

class AppLocalizations;

struct MidiActionDisplay {
    // "Scene " + the scene's name (French "Scène "); the scene read's EngineCallError propagates.
    static QCoro::Task<QString> localString(MidiAction action, const AppLocalizations &texts);
};

struct MidiEventDisplay {
    // Channels are 0-based on the wire and shown from 1.
    static QString channelString(const MidiEvent &event) { return QString::number(event.channel() + 1); }
};

} // namespace gl

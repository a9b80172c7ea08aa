// The add-MIDI-binding dialog: binds a MIDI control to an action.
#pragma once

#include "engine/api/midi.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace gl {

// Completes when the dialog closes. Not built yet: it opens nothing and completes at once.
QCoro::Task<void> showAddMidiBindingDialog(QWidget *context, MidiAction action);

} // namespace gl

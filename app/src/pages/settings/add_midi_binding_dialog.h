// The add-MIDI-binding dialog, which the scene list opens, lives with the MIDI pages.
#pragma once

#include "pages/midi/add_midi_binding_dialog.h"

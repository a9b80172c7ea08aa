// The MIDI tab of the Settings page lives with the MIDI pages.
#pragma once

#include "pages/midi/midi_page.h"

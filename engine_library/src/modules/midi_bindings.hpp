// The engine's side of MIDI bindings: started with the engine, told when the stored
// bindings change. Used on the serial worker.
#pragma once

namespace gl::library {

// At engine start: the stored bindings are carried out and the stored ports opened.
void startMidi();
// After the stored bindings changed (added, removed, or gone with their scene).
void reloadMidiBindings();

} // namespace gl::library

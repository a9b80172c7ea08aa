# MIDI input through RtMidi; JACK's client library too where it is installed, only to
# keep its messages about a missing server from repeating (RtMidi links it anyway).
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(JACK IMPORTED_TARGET jack)

# RtMidi and the MIDI systems' libraries are a module of their own beside the engine library,
# opened at the first use of MIDI (midi/midi_input.cpp): an engine without stored ports never
# loads them. It needs none of the engine's symbols (--no-undefined).
gl_engine_module(glimmerloom_midi "${CMAKE_CURRENT_SOURCE_DIR}/midi_module.map"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/midi/midi_module.cpp" KEEP "${CMAKE_CURRENT_SOURCE_DIR}/src/core/log.cpp")
target_link_libraries(glimmerloom_midi PRIVATE PkgConfig::RTMIDI Threads::Threads)
if(JACK_FOUND)
  target_link_libraries(glimmerloom_midi PRIVATE PkgConfig::JACK)
  target_compile_definitions(glimmerloom_midi PRIVATE GL_MIDI_HAVE_JACK=1)
else()
  target_compile_definitions(glimmerloom_midi PRIVATE GL_MIDI_HAVE_JACK=0)
endif()

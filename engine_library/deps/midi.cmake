# MIDI input through RtMidi; JACK's client library too where it is installed, only to
# keep its messages about a missing server from repeating (RtMidi links it anyway).
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(JACK IMPORTED_TARGET jack)
target_link_libraries(gl_engine_objects PUBLIC PkgConfig::RTMIDI)
if(JACK_FOUND)
  target_link_libraries(gl_engine_objects PUBLIC PkgConfig::JACK)
  target_compile_definitions(gl_engine_objects PRIVATE GL_MIDI_HAVE_JACK=1)
else()
  target_compile_definitions(gl_engine_objects PRIVATE GL_MIDI_HAVE_JACK=0)
endif()

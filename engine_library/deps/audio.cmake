# Audio input: capture through RtAudio (PulseAudio/ALSA here, WASAPI on Windows), spectra through kissfft.
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(gl_engine_objects PUBLIC PkgConfig::RTAUDIO PkgConfig::KISSFFT)
# RtAudio's PulseAudio probing crashes on a server without a default source or sink (its last
# device just went away); the engine asks the server itself first.
pkg_check_modules(LIBPULSE IMPORTED_TARGET libpulse)
if(LIBPULSE_FOUND)
  target_link_libraries(gl_engine_objects PUBLIC PkgConfig::LIBPULSE)
  target_compile_definitions(gl_engine_objects PUBLIC GL_HAVE_LIBPULSE)
endif()

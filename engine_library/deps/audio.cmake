# Audio input: capture through RtAudio (PulseAudio/ALSA here, WASAPI on Windows), spectra through kissfft.
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET GLOBAL rtaudio)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(gl_engine_objects PUBLIC PkgConfig::KISSFFT)
# RtAudio's PulseAudio probing crashes on a server without a default source or sink (its last
# device just went away); the engine asks the server itself first.
pkg_check_modules(LIBPULSE IMPORTED_TARGET libpulse)

# The sound systems' libraries are a module of their own beside the engine library, opened at the
# first use of audio (audio/capture.cpp): a start loads them after the engine, off its start-up.
# Like the JavaScript module it needs none of the engine's symbols (--no-undefined).
gl_engine_module(glimmerloom_audio "${CMAKE_CURRENT_SOURCE_DIR}/audio_module.map"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/audio/capture_module.cpp" KEEP "${CMAKE_CURRENT_SOURCE_DIR}/src/core/outside_name.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/core/log.cpp")
target_link_libraries(glimmerloom_audio PRIVATE PkgConfig::RTAUDIO Threads::Threads)
if(LIBPULSE_FOUND)
  target_link_libraries(glimmerloom_audio PRIVATE PkgConfig::LIBPULSE)
  target_compile_definitions(glimmerloom_audio PRIVATE GL_HAVE_LIBPULSE)
endif()

# Audio input: capture through RtAudio (PulseAudio/ALSA here, WASAPI on Windows), spectra through kissfft.
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(gl_engine_objects PUBLIC PkgConfig::RTAUDIO PkgConfig::KISSFFT)

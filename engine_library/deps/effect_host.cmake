# The effect host: the executable the engine runs its JavaScript and WGSL effects in (render/effect_host.*),
# built beside the engine library, where the engine looks for it. It is the one process that opens the
# runtimes' libraries; libseccomp (LGPL-2.1) confines it.
pkg_check_modules(GL_SECCOMP REQUIRED IMPORTED_TARGET libseccomp)

# It lies beside the runtimes' libraries, built or installed, so it looks for them beside itself only.
add_executable(glimmerloom_effect_host
  "${CMAKE_CURRENT_SOURCE_DIR}/effect_host/main.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/effect_host/confine.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/render/runtime_library.cpp")
target_include_directories(glimmerloom_effect_host PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/effect_host")
target_link_libraries(glimmerloom_effect_host PRIVATE gl_engine_objects PkgConfig::GL_SECCOMP)
set_target_properties(glimmerloom_effect_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${GL_ENGINE_OUTPUT_DIR}")
gl_warnings(glimmerloom_effect_host)

# Installed beside the engine library (engine_library/CMakeLists.txt).

# The effect host: the executable the engine runs its JavaScript and WGSL effects in (render/effect_host.*),
# built beside the engine library, where the engine looks for it. It is the one process that opens the
# runtimes' libraries; libseccomp (LGPL-2.1) confines it.
pkg_check_modules(GL_SECCOMP REQUIRED IMPORTED_TARGET libseccomp)

# It holds the runtimes and what they need only (none of the engine's stores, devices or network code),
# compiled again for it. It lies beside the runtimes' libraries, built or installed, so it looks for them
# beside itself only.
set(_gl_src "${CMAKE_CURRENT_SOURCE_DIR}/src")
add_executable(glimmerloom_effect_host
  "${CMAKE_CURRENT_SOURCE_DIR}/effect_host/main.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/effect_host/confine.cpp"
  "${_gl_src}/render/runtime_library.cpp" "${_gl_src}/render/js_loader.cpp" "${_gl_src}/render/wgsl_runtime.cpp"
  "${_gl_src}/render/wgsl_program.cpp" "${_gl_src}/render/webgpu_api.cpp" "${_gl_src}/render/effect_runtime.cpp"
  "${_gl_src}/render/effect_host.cpp" "${_gl_src}/render/effect_host_channel.cpp" "${_gl_src}/render/colors.cpp"
  "${_gl_src}/model/json.cpp")
target_include_directories(glimmerloom_effect_host PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/effect_host" "${_gl_src}")
target_compile_definitions(glimmerloom_effect_host PRIVATE GL_ENGINE_BUILDING GL_VERSION="${PROJECT_VERSION}")
target_link_libraries(glimmerloom_effect_host PRIVATE gl_abi nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS}
  PkgConfig::GL_SECCOMP)
# Its runtimes' libraries are beside it when it runs.
add_dependencies(glimmerloom_effect_host glimmerloom_js_module gl_dawn_library)
set_target_properties(glimmerloom_effect_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${GL_ENGINE_OUTPUT_DIR}")
gl_warnings(glimmerloom_effect_host)

# Installed beside the engine library (engine_library/CMakeLists.txt).

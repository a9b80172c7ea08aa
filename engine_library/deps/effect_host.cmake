# The effect host: the executable the engine runs its JavaScript and WGSL effects in (render/effect_host.*),
# built beside the engine library, where the engine looks for it. It is the one process that opens the
# runtimes' libraries; libseccomp (LGPL-2.1) confines it.
pkg_check_modules(GL_SECCOMP REQUIRED IMPORTED_TARGET libseccomp)

# It holds the runtimes and what they need only (none of the engine's stores, devices or network code),
# compiled again for it. It lies beside the runtimes' libraries, built or installed, so it looks for them
# beside itself only.
# gl_add_effect_host(<target>): such an executable in the engine library's folder (where it finds the
# runtimes); tests build one more with hooks of their own.
function(gl_add_effect_host target)
  set(src "${PROJECT_SOURCE_DIR}/engine_library/src")
  set(dir "${PROJECT_SOURCE_DIR}/engine_library/effect_host")
  add_executable(${target}
    "${dir}/main.cpp" "${dir}/confine.cpp"
    "${src}/render/runtime_library.cpp" "${src}/render/js_loader.cpp" "${src}/render/wgsl_runtime.cpp"
    "${src}/render/wgsl_program.cpp" "${src}/render/webgpu_api.cpp" "${src}/render/effect_runtime.cpp"
    "${src}/render/effect_host.cpp" "${src}/render/effect_host_channel.cpp" "${src}/render/colors.cpp"
    "${src}/model/json.cpp")
  target_include_directories(${target} PRIVATE "${dir}" "${src}")
  target_compile_definitions(${target} PRIVATE GL_ENGINE_BUILDING GL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${target} PRIVATE gl_abi nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS}
    PkgConfig::GL_SECCOMP)
  # Its runtimes' libraries are beside it when it runs.
  add_dependencies(${target} glimmerloom_js_module gl_dawn_library)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${GL_ENGINE_OUTPUT_DIR}")
  gl_warnings(${target})
endfunction()
gl_add_effect_host(glimmerloom_effect_host)

# Installed beside the engine library (engine_library/CMakeLists.txt).

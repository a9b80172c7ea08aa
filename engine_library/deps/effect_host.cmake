# The effect host: the executable the engine runs its JavaScript and WGSL effects in (host/effect_host.*),
# built beside the engine library, where the engine looks for it. It is the one process that opens the
# runtimes' libraries; libseccomp (LGPL-2.1) confines it.
pkg_check_modules(GL_SECCOMP REQUIRED IMPORTED_TARGET libseccomp)

if(GL_BUILD_FUZZ)
  return()
endif()

# It holds the runtimes and what they need only (none of the engine's stores, devices or network code).
# Those sources are compiled once, into a library that the engine's objects and every host link.
set(GL_EFFECT_RUNTIME_SOURCES render/js_loader.cpp render/wgsl_runtime.cpp render/wgsl_program.cpp
  render/webgpu_api.cpp render/effect_runtime.cpp host/effect_host.cpp host/effect_host_channel.cpp
  render/colors.cpp model/json.cpp core/log.cpp core/clock.cpp core/thread_priority.cpp)
list(TRANSFORM GL_EFFECT_RUNTIME_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/src/")
get_target_property(_gl_engine_sources gl_engine_objects SOURCES)
list(REMOVE_ITEM _gl_engine_sources ${GL_EFFECT_RUNTIME_SOURCES})
set_property(TARGET gl_engine_objects PROPERTY SOURCES ${_gl_engine_sources})
add_library(gl_effect_runtimes STATIC ${GL_EFFECT_RUNTIME_SOURCES})
target_include_directories(gl_effect_runtimes PUBLIC src)
target_compile_definitions(gl_effect_runtimes PUBLIC GL_ENGINE_BUILDING GL_VERSION="${PROJECT_VERSION}")
target_link_libraries(gl_effect_runtimes PUBLIC gl_abi nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS})
# One unity batch: eight and one would parse the shared headers twice for a single source.
set_target_properties(gl_effect_runtimes PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  UNITY_BUILD_BATCH_SIZE 0)
gl_warnings(gl_effect_runtimes)
target_link_libraries(gl_engine_objects PUBLIC gl_effect_runtimes)

# It lies beside the runtimes' libraries, built or installed, so it looks for them beside itself only.
# gl_add_effect_host(<target>): such an executable in the engine library's folder (where it finds the
# runtimes); tests build one more with hooks of their own.
function(gl_add_effect_host target)
  set(dir "${PROJECT_SOURCE_DIR}/engine_library/effect_host")
  add_executable(${target} "${dir}/main.cpp" "${dir}/confine.cpp" "${dir}/egl_name.cpp"
    "${PROJECT_SOURCE_DIR}/engine_library/src/core/runtime_library.cpp")
  # Dawn, loaded later, binds its dlopen to the host's (egl_name.cpp).
  target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=dlopen")
  target_include_directories(${target} PRIVATE "${dir}")
  target_link_libraries(${target} PRIVATE gl_effect_runtimes PkgConfig::GL_SECCOMP)
  # Its runtimes' libraries are beside it when it runs.
  add_dependencies(${target} glimmerloom_js_module gl_dawn_library)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${GL_ENGINE_OUTPUT_DIR}")
  gl_warnings(${target})
endfunction()
gl_add_effect_host(glimmerloom_effect_host)

# Installed beside the engine library (engine_library/CMakeLists.txt).

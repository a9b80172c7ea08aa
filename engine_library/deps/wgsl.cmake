# Dawn for the WGSL effect runtime: scripts/setup.d/wgsl.sh unpacks its prebuilt library into a prefix
# of the build tree that every preset shares. It is not linked: the engine opens it with dlopen beside
# itself when a WGSL effect first runs, so it is copied next to the engine library here.
set(GL_DAWN_PREFIX "${PROJECT_SOURCE_DIR}/build/third_party/dawn" CACHE PATH
    "Where scripts/setup.d/wgsl.sh unpacked libwebgpu_wrapper.so")
set(_gl_dawn_library "${GL_DAWN_PREFIX}/libwebgpu_wrapper.so")
if(NOT EXISTS "${_gl_dawn_library}")
  message(FATAL_ERROR "Dawn (libwebgpu_wrapper.so) is missing from ${GL_DAWN_PREFIX}: run scripts/setup.sh")
endif()

gl_copy_beside_engine(gl_dawn_library "${_gl_dawn_library}" libwebgpu_wrapper.so)
add_dependencies(gl_engine_objects gl_dawn_library)

target_link_libraries(gl_engine_objects PUBLIC ${CMAKE_DL_LIBS})

# V8 for the JavaScript effect runtime, from Debian 12's libnode (Node 18, V8 10.2), unpacked by
# scripts/setup.d/javascript.sh into a prefix of the build tree that every preset shares. Only the
# prefix's headers are used: a nodejs from outside Debian may put other V8 headers in /usr/include/node.
set(GL_LIBNODE_PREFIX "${PROJECT_SOURCE_DIR}/build/third_party/libnode" CACHE PATH
    "Where scripts/setup.d/javascript.sh unpacked Debian's libnode108 and libnode-dev")
set(_gl_libnode_include "${GL_LIBNODE_PREFIX}/usr/include/node")
set(_gl_libnode_library "${GL_LIBNODE_PREFIX}/usr/lib/x86_64-linux-gnu/libnode.so.108")
if(NOT EXISTS "${_gl_libnode_include}/v8.h" OR NOT EXISTS "${_gl_libnode_library}")
  message(FATAL_ERROR "libnode (V8) is missing from ${GL_LIBNODE_PREFIX}: run scripts/setup.sh")
endif()

set(GL_LIBNODE_FILE_NAME "libnode.so.108")
add_library(gl_libnode SHARED IMPORTED)
set_target_properties(gl_libnode PROPERTIES
  IMPORTED_LOCATION "${_gl_libnode_library}"
  IMPORTED_SONAME "libnode.so.108"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_gl_libnode_include}"
  INTERFACE_INCLUDE_DIRECTORIES "${_gl_libnode_include}")

# The runtime is a module of its own beside the engine library, the only one linked to libnode:
# the engine opens it with dlopen when the first JavaScript effect starts (render/js_loader.cpp),
# so a start of the application loads no V8. Its sources are the only ones that include V8; they
# leave the engine's objects, and the module needs none of the engine's symbols (--no-undefined):
# what it needs of the engine comes as function pointers (render/js_module.hpp).
gl_engine_module(glimmerloom_js "${CMAKE_CURRENT_SOURCE_DIR}/js_module.map"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/render/js_runtime.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/render/js_allocator.cpp"
  KEEP "${CMAKE_CURRENT_SOURCE_DIR}/src/core/log.cpp")
target_link_libraries(glimmerloom_js PRIVATE gl_libnode Threads::Threads)
# libnode is copied beside it, where it finds it relative to itself, built or installed.
set_target_properties(glimmerloom_js PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
gl_copy_beside_engine(gl_libnode_library "${_gl_libnode_library}" ${GL_LIBNODE_FILE_NAME})
add_dependencies(glimmerloom_js gl_libnode_library)

# V8 is built without RTTI and ships no type information. The source that subclasses its classes is
# built without RTTI too; the runtime, which only holds them by their polymorphic types, keeps RTTI (its
# own types are shared with the rest of the engine) but leaves out UBSan's vptr check, the one check
# that would ask for V8's type information. Mixing both in one source gives false vptr reports.
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/src/render/js_allocator.cpp" PROPERTIES COMPILE_OPTIONS -fno-rtti)
if(GL_SANITIZE MATCHES "undefined")
  set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/src/render/js_runtime.cpp" PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()

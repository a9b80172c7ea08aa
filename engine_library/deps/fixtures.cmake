# Fixture devices: device tokens go to the Secret Service through libsecret (LGPL-2.1+), opened
# with dlopen at the first token (fixtures/secrets.cpp): only its headers are used here.
if(NOT WIN32)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_include_directories(gl_engine_objects SYSTEM PRIVATE ${LIBSECRET_INCLUDE_DIRS})
  target_link_libraries(gl_engine_objects PUBLIC ${CMAKE_DL_LIBS})
  target_compile_definitions(gl_engine_objects PRIVATE GL_HAVE_LIBSECRET GL_LIBSECRET_FILE_NAME="libsecret-1.so.0")
endif()

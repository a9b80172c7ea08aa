# Fixture devices: device tokens go to the Secret Service through libsecret (LGPL-2.1+,
# linked dynamically).
if(NOT WIN32)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(gl_engine_objects PUBLIC PkgConfig::LIBSECRET)
  target_compile_definitions(gl_engine_objects PRIVATE GL_HAVE_LIBSECRET)
endif()

# Run at install time (desktop.cmake): writes the desktop entry with the Exec line of this install's prefix,
# then installs it. In: GL_ENTRY_TEMPLATE, GL_ENTRY_WORK_DIR, GL_ENTRY_NAME, and, relative to the prefix,
# GL_ENTRY_EXECUTABLE and GL_ENTRY_DESTINATION.
block()
  set(exec "${CMAKE_INSTALL_PREFIX}/${GL_ENTRY_EXECUTABLE}")
  # Characters the Exec line would have to escape are refused rather than written wrong.
  if(exec MATCHES "[\"`$\\\\%]")
    message(FATAL_ERROR "The desktop entry cannot start ${exec}: the path holds a character its Exec line reserves")
  endif()
  # One copy for each prefix and DESTDIR: installs side by side do not meet.
  string(SHA1 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(entry "${GL_ENTRY_WORK_DIR}/${key}/${GL_ENTRY_NAME}")
  file(READ "${GL_ENTRY_TEMPLATE}" text)
  string(REPLACE "@GL_DESKTOP_EXEC@" "\"${exec}\"" text "${text}")
  file(WRITE "${entry}" "${text}")
  file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${GL_ENTRY_DESTINATION}")
endblock()

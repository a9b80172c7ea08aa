# The installed copy as a desktop application: the entry that puts it in menus and launchers, its icon
# in the hicolor theme's sizes (rendered from icon.svg at build time, so no picture can drift from it),
# the AppStream metainfo and a copyright file in Debian's format. The window takes the same icon and
# the entry's id (startup.cpp), so shells match window and entry. Included by app/CMakeLists.txt.

# The id of the entry, the icon and the metainfo; also the window's desktop file name.
set(GL_DESKTOP_ID "app.glimmerloom.GlimmerLoom")
# Qt's X11 window class is the application name (main.cpp); the entry's StartupWMClass names it.
set(GL_WINDOW_CLASS "GlimmerLoom")
set(GL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
# Those the window itself carries (every one of them travels to the X server with each window).
set(GL_WINDOW_ICON_SIZES 16 24 32 48 64 128)
set(GL_SCREENSHOT_URL "https://downloads.glimmerloom.app/screenshots/effect-mix-app-beat-en.png")

target_compile_definitions(gl_ui PRIVATE GL_DESKTOP_ID="${GL_DESKTOP_ID}")

find_program(GL_RSVG_CONVERT rsvg-convert REQUIRED)
set(_gl_icon_svg "${CMAKE_CURRENT_SOURCE_DIR}/desktop/icon.svg")
set(_gl_icons)
set(_gl_window_icons)
foreach(size IN LISTS GL_ICON_SIZES)
  set(png "${CMAKE_CURRENT_BINARY_DIR}/app_icon/${size}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${GL_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${_gl_icon_svg}"
    DEPENDS "${_gl_icon_svg}"
    COMMENT "The application's icon at ${size} px")
  list(APPEND _gl_icons "${png}")
  if(size IN_LIST GL_WINDOW_ICON_SIZES)
    list(APPEND _gl_window_icons "${png}")
  endif()
  install(FILES "${png}" DESTINATION ${GL_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${GL_DESKTOP_ID}.png)
endforeach()
install(FILES "${_gl_icon_svg}" DESTINATION ${GL_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${GL_DESKTOP_ID}.svg)
# The window's icon, reachable as :/app_icon/<size>.png.
qt_add_resources(gl_ui "gl_app_icon" PREFIX "/" BASE "${CMAKE_CURRENT_BINARY_DIR}" FILES ${_gl_window_icons})

# The copyright file: ours, then each licence text the application shows (assets/licenses/).
set(_gl_copyright "${CMAKE_CURRENT_BINARY_DIR}/copyright")
add_custom_command(OUTPUT "${_gl_copyright}"
  COMMAND ${CMAKE_COMMAND} -DLICENSES=${CMAKE_CURRENT_SOURCE_DIR}/assets/licenses -DOUTPUT=${_gl_copyright}
          -P "${CMAKE_CURRENT_SOURCE_DIR}/desktop/copyright.cmake"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/desktop/copyright.cmake" ${GL_LICENSE_ASSETS}
  WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
  COMMENT "The copyright file")
add_custom_target(gl_desktop_files ALL DEPENDS ${_gl_icons} "${_gl_copyright}")
add_dependencies(glimmerloom gl_desktop_files)
install(FILES "${_gl_copyright}" DESTINATION ${GL_INSTALL_DOCDIR})

configure_file(desktop/metainfo.xml.in "${CMAKE_CURRENT_BINARY_DIR}/${GL_DESKTOP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${GL_DESKTOP_ID}.metainfo.xml" DESTINATION ${GL_INSTALL_DATADIR}/metainfo)

# The entry starts the executable where it was installed: its Exec line is written at install time, when
# the prefix is known (cmake --install --prefix, or the package's).
set(GL_DESKTOP_EXEC "@GL_DESKTOP_EXEC@")
configure_file(desktop/entry.desktop.in "${CMAKE_CURRENT_BINARY_DIR}/entry.desktop.in" @ONLY)
install(CODE "
  set(GL_ENTRY_TEMPLATE \"${CMAKE_CURRENT_BINARY_DIR}/entry.desktop.in\")
  set(GL_ENTRY_WORK_DIR \"${CMAKE_CURRENT_BINARY_DIR}/installed_entries\")
  set(GL_ENTRY_NAME \"${GL_DESKTOP_ID}.desktop\")
  set(GL_ENTRY_EXECUTABLE \"${GL_INSTALL_BINDIR}/$<TARGET_FILE_NAME:glimmerloom>\")
  set(GL_ENTRY_DESTINATION \"${GL_INSTALL_DATADIR}/applications\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/desktop/install_entry.cmake\")")

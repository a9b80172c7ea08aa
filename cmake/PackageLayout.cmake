# Run by CPack on the staging tree before it makes the Debian package (Package.cmake): what the install
# rules put below the prefix's share/ moves to /usr/share, where desktops look for entries, icons and
# metainfo, and where dpkg wants the copyright file; then the Depends of what is there.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(share "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
if(NOT IS_DIRECTORY "${share}/applications")
  message(FATAL_ERROR "No desktop entry in ${share}: the install rules and the package layout differ")
endif()
file(MAKE_DIRECTORY "${root}/usr/share/doc")
foreach(dir applications icons metainfo doc/glimmerloom)
  file(RENAME "${share}/${dir}" "${root}/usr/share/${dir}")
endforeach()
file(GLOB_RECURSE left LIST_DIRECTORIES false "${share}/*")
if(left)
  message(FATAL_ERROR "The package has no place for ${left}")
endif()
file(REMOVE_RECURSE "${share}")

execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/package_depends.sh" "${CPACK_DEBIAN_PACKAGE_DEPENDS}"
  WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT depends)
  message(FATAL_ERROR "The package's Depends could not be found")
endif()
# CPack reads this after the pre-build scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")

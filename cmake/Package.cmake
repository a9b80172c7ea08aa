# The Debian package (cpack -G DEB, scripts/package.sh), made by the install rules: the installed tree
# under /opt/glimmerloom, where the application finds its engine beside it as in any prefix, and the
# desktop entry, icons, metainfo and documentation moved to /usr/share, where desktops and dpkg look
# (PackageLayout.cmake). Depends: what dpkg-shlibdeps finds the binaries link, and the libraries the
# engine and Dawn open by name; Recommends: the services the application talks to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimmerloom)
set(CPACK_PACKAGE_VENDOR GlimmerLoom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop lighting controller")
set(CPACK_PACKAGE_DESCRIPTION "GlimmerLoom drives network light fixtures with effects that react live\nto sound, and switches scenes from MIDI controllers.")
set(GL_PACKAGE_MAINTAINER "GlimmerLoom <support@glimmerloom.app>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# zstd: a fifth of gzip's time for much the same size (dpkg reads it since Debian 12).
set(CPACK_DEBIAN_COMPRESSION_TYPE zstd)
set(CPACK_THREADS 0)
# The build's line tables stay out of the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/glimmerloom)
# The install rules see the real prefix (the desktop entry names the executable by it), DESTDIR the staging tree.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageLayout.cmake")
# Depends: dpkg-shlibdeps over the binaries, side by side (package_depends.sh, from PackageLayout.cmake;
# CPack's own run takes them one after another), and what is opened by name at run time, which no binary
# lists: libsecret (fixtures/secrets.cpp); for Dawn EGL (libEGL.so.1: the effect host gives Dawn that name,
# egl_name.cpp) with Mesa's EGL; for Qt's OpenGL Mesa's GLX; Mesa's drivers for both.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libegl1, libegl-mesa0, libglx-mesa0, libgl1-mesa-dri")
# A Secret Service for the hub login and device tokens, a sound server for audio capture, and Qt's own
# texts in French.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin, pulseaudio | pipewire-pulse, qt6-translations-l10n")
# CPack builds the preinstall target first: only what the install rules need, never every test (the
# application's target brings it all, scripts/package.sh builds it).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)

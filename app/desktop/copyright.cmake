# Writes the copyright file in Debian's machine-readable format: GlimmerLoom's own notice, then one
# stand-alone License paragraph for each licence text the application shows, named after its file.
#   cmake -DLICENSES=<assets/licenses> -DOUTPUT=<file> -P copyright.cmake
string(ASCII 12 form_feed)
file(GLOB texts "${LICENSES}/*.license.txt")
list(SORT texts)
set(out [=[Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: GlimmerLoom
Comment: GlimmerLoom is closed source. The open-source components it is built with, links or ships follow,
 each in a License paragraph named after it that holds the component's licence text (for most of them the
 copyright file of the Debian package it comes from); Settings, Licenses in the application shows the same.

Files: *
Copyright: GlimmerLoom
License: LicenseRef-proprietary
 All rights reserved.
]=])
foreach(path IN LISTS texts)
  get_filename_component(stem "${path}" NAME)
  string(REGEX REPLACE "\\.license\\.txt$" "" stem "${stem}")
  string(REPLACE "_" "-" short "${stem}")
  file(READ "${LICENSES}/${stem}.pkg.txt" name)
  string(STRIP "${name}" name)
  file(READ "${path}" text)
  # Page breaks of the GNU licences mean nothing here.
  string(REPLACE "${form_feed}" "" text "${text}")
  string(STRIP "${text}" text)
  # Continuation lines: each begins with a space, an empty (or blank) line is a full stop. Twice, as
  # neighbouring empty lines share the newline between them.
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  string(APPEND out "\nLicense: ${short}\n ${name}\n .\n ${text}\n")
endforeach()
file(WRITE "${OUTPUT}" "${out}")

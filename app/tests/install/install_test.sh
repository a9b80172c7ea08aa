#!/usr/bin/env bash
# Installs the build into a scratch prefix, then uses the installed copy as a user would (installed_copy.sh):
# its binaries, its desktop entry, icons and metainfo, its window started from an unrelated folder, and a
# JavaScript effect through its engine library.
#   install_test.sh BUILD_DIR INSTALL_CHECK WINDOW_CHECK
set -euo pipefail
build=$(cd "$1" && pwd)
check=$2
window_check=$3
GL_TEST_NAME="install test"
GL_TEST_WORK=$(mktemp -d)
trap 'rm -rf "$GL_TEST_WORK"' EXIT
source "$(dirname "$0")/installed_copy.sh"
prefix=$GL_TEST_WORK/prefix

cmake --install "$build" --prefix "$prefix" >"$GL_TEST_WORK/install.log" ||
  { cat "$GL_TEST_WORK/install.log" >&2; fail "cmake --install failed"; }
check_binaries "$prefix" "$build"
for f in licenses/libnode.license.txt licenses/dawn.license.txt licenses/qt.license.txt copyright; do
  [ -s "$prefix/share/doc/glimmerloom/$f" ] || fail "share/doc/glimmerloom/$f is not installed"
done
check_desktop_files "$prefix/share" "$prefix/bin/glimmerloom"
check_window "$window_check" "$prefix"
play_effect "$check" "$prefix"

#!/bin/sh
# Runs a command as on a desktop without EGL's development package: in a mount namespace of its own, the
# library folder LIB_DIR under an overlay that hides the development name libEGL.so (libEGL.so.1 stays).
# Exits 77 (skipped) where mount namespaces or overlays are not permitted.
#   without_egl_dev.sh LIB_DIR COMMAND...
set -eu
lib=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/upper" "$work/work"
mknod "$work/upper/libEGL.so" c 0 0 2>/dev/null || exit 77
unshare -m sh -c '
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$1" 2>/dev/null || exit 77
  [ ! -e "$1/libEGL.so" ] || { echo "libEGL.so is still there" >&2; exit 1; }
  shift 2
  exec "$@"' sh "$lib" "$work" "$@" || exit $?

#!/usr/bin/env bash
# Builds the Debian package from the release build: what `cmake --install` installs, under /opt/glimmerloom,
# with the desktop entry, icons and metainfo in /usr/share (cmake/Package.cmake). Prints the package's path.
#   bash scripts/package.sh [--no-build] [BUILD_DIR [OUT_DIR]]
# BUILD_DIR defaults to build/release (configured and built here first unless --no-build), OUT_DIR to
# BUILD_DIR/packages.
set -euo pipefail
cd "$(dirname "$0")/.."
build_first=1
if [ "${1:-}" = "--no-build" ]; then build_first=0; shift; fi
build=${1:-build/release}
out=${2:-$build/packages}

if ((build_first)); then
  bash scripts/setup.sh
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  if [ ! -f "$build/CMakeCache.txt" ] && [ "$build" = build/release ]; then cmake --preset release >/dev/null; fi
  # The application's target brings everything that is installed.
  cmake --build "$build" --target glimmerloom
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$out/cpack.log"

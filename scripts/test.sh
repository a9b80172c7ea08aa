#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds GlimmerLoom and runs the whole test suite:
# the release build's tests, the engine library and bridge under AddressSanitizer and
# UBSan, and a bounded run of every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Hits across clones of the repository in other directories.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

# The engine's and the bridge's tests run in the sanitizer build only, but for those that judge
# timing; the benchmarks, demos and other programs run by hand are not built.
# The three configurations are written side by side (each mostly waits on one process at a time).
cmake --preset release -DGL_SANITIZER_RUNS_ENGINE_TESTS=ON -DGL_BUILD_BENCH=OFF -DGL_BUILD_DEMOS=OFF >/dev/null &
release=$!
cmake --preset asan >/dev/null &
asan=$!
cmake --preset fuzz >/dev/null &
fuzz=$!
wait "$release"
wait "$asan"
wait "$fuzz"
cmake --build --preset release -j "$jobs"
cmake --build --preset asan -j "$jobs"
# Only the fuzz targets (gl_fuzz): nothing else of this configuration is needed.
cmake --build --preset fuzz -j "$jobs" --target gl_fuzz

# Tests run in a private D-Bus session with an unlocked keyring, on a virtual X display.
dbus-run-session -- bash scripts/ctest_session.sh "$jobs"

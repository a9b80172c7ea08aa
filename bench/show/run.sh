#!/usr/bin/env bash
# The show benchmark: bench_show of the first build runs every build given (in turns) inside a private
# network namespace, with a PulseAudio null sink of its own for the sound-to-light measure.
#   bench/show/run.sh [--seconds S] [--rounds R] [--strips 8,32] [--sound S] [--kills K] build/release [OTHER_BUILD...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${GL_SHOW_INSIDE:-}" ]; then
  export GL_SHOW_INSIDE=1 GLIMMERLOOM_UPDATE_FEED=off
  exec "$root/engine_library/tests/fixtures/isolated.sh" bash "$root/bench/show/run.sh" "$@"
fi
cd "$root"
GL_CLEANUP=()
gl_on_exit() { GL_CLEANUP+=("$1"); }
gl_cleanup() { local i; for ((i=${#GL_CLEANUP[@]}-1; i>=0; i--)); do eval "${GL_CLEANUP[i]}" || true; done; }
trap gl_cleanup EXIT
# shellcheck source=/dev/null
source scripts/test_services/audio.sh
build=""
for a in "$@"; do [ -d "$a" ] && { build="$a"; break; }; done
[ -n "$build" ] || { echo "usage: bench/show/run.sh [options] BUILD_DIR [OTHER_BUILD_DIR...]" >&2; exit 2; }
PULSE_SERVER="${GL_TEST_PULSE_SERVER:-}" "$build/bench/show/bench_show" "$@"

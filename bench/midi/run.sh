#!/usr/bin/env bash
# Runs the MIDI latency benchmark on a JACK server of its own (dummy driver), stopped
# and cleaned up afterwards. Usage: bench/midi/run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
cmake --build "$build" --target midi_latency_bench glimmerloom_engine
GL_CLEANUP=()
gl_on_exit() { GL_CLEANUP+=("$1"); }
gl_cleanup() { local i; for ((i=${#GL_CLEANUP[@]}-1; i>=0; i--)); do eval "${GL_CLEANUP[i]}" || true; done; }
trap gl_cleanup EXIT
# shellcheck source=/dev/null
source scripts/test_services/midi.sh
[[ -n "${GL_TEST_JACK_SERVER:-}" ]] || { echo "no JACK server" >&2; exit 1; }
JACK_DEFAULT_SERVER="$GL_TEST_JACK_SERVER" GLIMMERLOOM_ENGINE_DIR="$PWD/$build/lib" GLIMMERLOOM_UPDATE_FEED=off \
  "$build/bench/midi/midi_latency_bench"

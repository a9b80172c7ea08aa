#!/usr/bin/env bash
# Runs the audio benchmarks; the latency one against a sound server of its own (the tests' recipe).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
GL_CLEANUP=()
gl_on_exit() { GL_CLEANUP+=("$1"); }
gl_cleanup() { local i; for ((i=${#GL_CLEANUP[@]}-1; i>=0; i--)); do eval "${GL_CLEANUP[i]}" || true; done; }
trap gl_cleanup EXIT
"$build/bench/audio/bench_audio_analysis"
"$build/bench/audio/bench_audio_accuracy"
"$build/bench/audio/bench_audio_music_accuracy" "${GL_AUDIO_MUSIC_SECONDS:-30}" "$build/bench/audio/music"
"$build/bench/audio/bench_audio_corpus_accuracy" "$build/bench/audio/music"
# shellcheck source=/dev/null
source scripts/test_services/audio.sh
PULSE_SERVER="$GL_TEST_PULSE_SERVER" "$build/bench/audio/bench_audio_latency" "${GL_AUDIO_BENCH_SECONDS:-20}"
PULSE_SERVER="$GL_TEST_PULSE_SERVER" "$build/bench/audio/bench_audio_live_accuracy" "${GL_AUDIO_TRACK_SECONDS:-16}"
PULSE_SERVER="$GL_TEST_PULSE_SERVER" "$build/bench/audio/bench_audio_live_corpus" "$build/bench/audio/music"

#!/usr/bin/env bash
# Runs inside dbus-run-session: unlock a throw-away keyring, then run every test suite
# under a virtual X display. Arguments after the job count go to ctest (`-R audio`);
# GL_TEST_PRESETS picks the presets ("release", "asan"; both by default, with the fuzz run).
#   dbus-run-session -- bash scripts/ctest_session.sh 4 -R scene_editor
set -euo pipefail
jobs="${1:-$(nproc)}"
shift || true
presets="${GL_TEST_PRESETS:-release asan fuzz}"
export XDG_DATA_HOME="$(mktemp -d)"
export GLIMMERLOOM_TEST_TMP="$XDG_DATA_HOME"
# An empty password creates no login keyring: a throw-away one for a throw-away keyring.
printf 'glimmerloom-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Test services (sound server, MIDI server, ...): each file of scripts/test_services/ is sourced here, starts
# what it serves, exports how to reach it and registers its clean-up with gl_on_exit.
GL_CLEANUP=()
gl_on_exit() { GL_CLEANUP+=("$1"); }
gl_cleanup() { local i; for ((i=${#GL_CLEANUP[@]}-1; i>=0; i--)); do eval "${GL_CLEANUP[i]}" || true; done; }
trap gl_cleanup EXIT
for service in scripts/test_services/*.sh; do
  [ -e "$service" ] || continue
  # shellcheck source=/dev/null
  source "$service"
done

status=0
# Each test runs once: a failure fails the run. A test that hangs has its processes' stacks printed
# (scripts/test_guard.sh, cmake/Testing.cmake).
has() { [[ " $presets " == *" $1 "* ]]; }
if has release; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset release -j "$jobs" "$@" || status=1
fi
if has asan; then
  ctest --preset asan -j "$jobs" "$@" || status=1
fi
if has fuzz && [ -f build/fuzz/fuzz_targets.tsv ]; then
  # Every fuzz target, side by side on the processors: 40 s of fuzzing a processor, 160 s at most
  # (a 2-core machine spends 40 s of its run on it instead of 80).
  processors=$(nproc)
  bash scripts/fuzz.sh $(( processors < 4 ? 40 * processors : 160 )) || status=1
fi
exit $status

#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. Tests run side by side: without a window
# manager, a window shown by one test takes the input focus from another's, so every test
# that shows windows gets its own display.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/display"
# The server's own output goes to its log, not to the test's: ctest reads the test's output until
# every process holding it has ended, and a server that is still starting puts off a SIGTERM.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
# A busy machine may take long to start it; the wait only guards against a server that never comes.
if ! read -r -t 120 number <"$dir/display"; then
  echo "with_display.sh: Xvfb did not start within 120 s" >&2
  cat "$dir/xvfb.log" >&2
  kill -KILL "$server" 2>/dev/null || true
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit "$status"

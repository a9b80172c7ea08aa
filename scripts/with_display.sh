#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. Tests run side by side: without a window
# manager, a window shown by one test takes the input focus from another's, so every test
# that shows windows gets its own display.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
if ! read -r -t 20 number <"$dir/display"; then
  echo "with_display.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  kill "$server" 2>/dev/null || true
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit "$status"

#!/usr/bin/env bash
# Runs the start-up benchmark on a virtual display.
# Usage: bench/shell/run.sh [build-dir] [benchmark flags, e.g. --benchmark_filter=Versus]
# A desktop session has a D-Bus session bus (Qt's accessibility bridge connects to it at
# the first widget text); without one every first start on a display launches a bus.
set -euo pipefail
build="${1:-build/release}"
shift || true
cmake --build "$build" --target shell_startup_bench shell_hello_window
bench=(xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/shell/shell_startup_bench" "$@")
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "${bench[@]}"
fi
exec "${bench[@]}"

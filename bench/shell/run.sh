#!/usr/bin/env bash
# Runs the start-up benchmark on a virtual display. Usage: bench/shell/run.sh [build-dir]
set -euo pipefail
build="${1:-build/release}"
cmake --build "$build" --target shell_startup_bench
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/shell/shell_startup_bench"

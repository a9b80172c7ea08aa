#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds GlimmerLoom and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
# The application and the engine library it loads; tests and benchmarks are left to scripts/test.sh.
cmake --build --preset release --target glimmerloom
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/release/app/glimmerloom "$@"
fi
exec ./build/release/app/glimmerloom "$@"

#!/usr/bin/env bash
# The idle application thread by thread: its window shown, the status graph live over the
# engine's demo signal. Reads each thread's time on the CPU and times scheduled
# (/proc/<pid>/task/*/schedstat) and its waits and preemptions (voluntary and nonvoluntary
# context switches in .../status) twice, some seconds apart, and prints the threads that ran:
# % of one core, waits a second (voluntary), preemptions a second (involuntary). The engine
# names its own threads (gl-analysis, gl-render, gl-output, ...).
# Usage: bench/idle/threads.sh [build-dir] [seconds]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-10}"
app="$build/app/glimmerloom"
[[ -x "$app" ]] || { echo "no $app: build the glimmerloom target first" >&2; exit 1; }
version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -1)"

look() {
  local data; data="$(mktemp -d)"
  printf '{"acknowledged":"%s"}' "$version" > "$data/releases.json"
  GLIMMERLOOM_UPDATE_FEED=off GLIMMERLOOM_ENGINE_DIR="$build/lib" GLIMMERLOOM_DATA_DIR="$data" "$app" >/dev/null 2>&1 &
  local pid=$!
  sleep 4 # started, the graph live
  snap() { # "tid nanoseconds voluntary involuntary name" per thread
    for t in /proc/"$pid"/task/*; do
      echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)" \
        "$(awk '/^voluntary_ctxt/ { v = $2 } /^nonvoluntary_ctxt/ { n = $2 } END { print v + 0, n + 0 }' "$t/status" 2>/dev/null || echo 0 0)" \
        "$(tr ' ' _ < "$t/comm" 2>/dev/null || echo gone)"
    done | sort
  }
  local before after
  before="$(snap)"
  sleep "$seconds"
  after="$(snap)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
  join <(echo "$before") <(echo "$after") | awk -v pid="$pid" -v s="$seconds" '
    { cpu = ($6 - $2) / s / 1e7; waits = ($7 - $3) / s; pre = ($8 - $4) / s; total += cpu
      if (cpu >= 0.005 || waits >= 0.5)
        printf "%-8s %-16s %6.2f %%  %6.1f waits/s  %6.1f preemptions/s\n", ($1 == pid ? "ui" : $1), $5, cpu, waits, pre }
    END { printf "process %.2f %% of one core over %d s\n", total, s }'
}
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -f look); app='$app' build='$build' version='$version' seconds='$seconds' look"

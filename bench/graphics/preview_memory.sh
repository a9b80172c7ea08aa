#!/usr/bin/env bash
# The application's memory with the effect editor's preview playing, against the same build idle
# (its window shown on the Scenes page, the status graph live): the PSS of its process
# (/proc/PID/smaps_rollup) some seconds after each is set up, for every glimmerloom binary given,
# taking turns round by round so that all see the same load. The goal: with the preview at most
# 1.5 times the idle figure. The editor is reached by clicks at window positions (the Library rail
# button, the Effects tab, the first effect) in the default 1280 x 800 window.
# Usage: bench/graphics/preview_memory.sh [seconds] [rounds] glimmerloom [other glimmerloom...]
set -euo pipefail
seconds="${1:-8}"
rounds="${2:-3}"
shift 2 || true
apps=("$@")
[[ ${#apps[@]} -gt 0 ]] || apps=(build/release/app/glimmerloom)
version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -1)"

# One process under its own display; prints its PSS in MiB after `seconds` (clicks first when asked).
one() {
  local data; data="$(mktemp -d)"
  printf '{"acknowledged":"%s"}' "$version" > "$data/releases.json"
  local clicks=()
  [[ "$mode" == editor ]] && clicks=(--screenshot-click 40,150 --screenshot-click 677,57 --screenshot-click 140,153)
  GLIMMERLOOM_UPDATE_FEED=off GLIMMERLOOM_ENGINE_DIR="$(dirname "$app")/../lib" GLIMMERLOOM_DATA_DIR="$data" \
    "$app" --screenshot "$data/shot.png" --screenshot-delay 600000 "${clicks[@]}" >/dev/null 2>&1 &
  local pid=$!
  sleep $((seconds + 3)) # started, the clicks done (one every 400 ms), then the given time
  awk '/^Pss:/ { printf "%.1f\n", $2 / 1024 }' "/proc/$pid/smaps_rollup"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}

declare -A results
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < rounds; ++i)); do
  for app in "${apps[@]}"; do
    for mode in idle editor; do
      r="$(xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -f one); app='$app' mode='$mode' seconds='$seconds' version='$version' one")"
      echo "round $((i + 1)) $app $mode: PSS $r MiB (load $(cut -d' ' -f1 /proc/loadavg))"
      results["$app $mode"]+="$r"$'\n'
    done
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for app in "${apps[@]}"; do
  idle="$(printf '%s' "${results["$app idle"]}" | median)"
  editor="$(printf '%s' "${results["$app editor"]}" | median)"
  awk -v a="$app" -v i="$idle" -v e="$editor" 'BEGIN { printf "%s: idle %.1f MiB, editor with its preview %.1f MiB: %.2f x idle (goal <= 1.5)\n", a, i, e, e / i }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

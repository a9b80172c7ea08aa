#!/usr/bin/env bash
# The idle cost of the application: its window shown (the current release acknowledged, so
# no dialog), the status graph live over the engine's demo signal, nothing else happening;
# against the hello-world window of the start-up benchmark (bench/shell), left open, in the
# same run: the two take turns round by round, so both see the same load on a shared machine.
# Reads each thread's time on the CPU (/proc/<pid>/task/*/schedstat, nanoseconds) over a
# window of seconds, in several rounds of fresh processes, each on its own virtual display,
# and prints the medians in % of one core: the whole process, the UI thread, the others;
# and the process as the tick counts of /proc/<pid>/task/*/stat give it (coarser: a tick
# is charged to whichever thread runs at the timer interrupt, so short wake-ups are missed).
# A second glimmerloom binary (an earlier build, say) takes its turn in each round too.
# The goal: the application's whole process at most 2 % of a core.
# Usage: bench/idle/run.sh [build-dir] [seconds per round] [rounds] [other glimmerloom binary]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-10}"
rounds="${3:-5}"
hello="$build/bench/shell/shell_hello_window"
apps=("$build/app/glimmerloom")
[[ -n "${4:-}" ]] && apps+=("$4")
cmake --build "$build" --target shell_hello_window >/dev/null
for a in "${apps[@]}" "$hello"; do [[ -x "$a" ]] || { echo "no $a: build the glimmerloom target first" >&2; exit 1; }; done
version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -1)"

# One round inside the current display; prints "total ui others ticks-total" in % of a core.
round() {
  local data; data="$(mktemp -d)"
  printf '{"acknowledged":"%s"}' "$version" > "$data/releases.json"
  local args=()
  [[ "$app" == "$hello" ]] && args=(--stay)
  GLIMMERLOOM_UPDATE_FEED=off GLIMMERLOOM_ENGINE_DIR="$engine_dir" GLIMMERLOOM_DATA_DIR="$data" \
    "$app" "${args[@]}" >/dev/null 2>&1 &
  local pid=$!
  sleep 4 # started, the graph live
  ns() { # "tid nanoseconds ticks" per thread
    for t in /proc/"$pid"/task/*; do
      echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0) $(awk '{ sub(/^[^)]*\) /, ""); print $12 + $13 }' "$t/stat" 2>/dev/null || echo 0)"
    done | sort
  }
  local before after
  before="$(ns)"
  sleep "$seconds"
  after="$(ns)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
  local hz; hz="$(getconf CLK_TCK)"
  join <(echo "$before") <(echo "$after") | awk -v pid="$pid" -v s="$seconds" -v hz="$hz" '
    { d = $4 - $2; total += d; if ($1 == pid) ui += d; ticks += $5 - $3 }
    END { printf "%.2f %.2f %.2f %.2f\n", total / s / 1e7, ui / s / 1e7, (total - ui) / s / 1e7, 100 * ticks / hz / s }'
}

declare -A results
echo "load before: $(uptime)"
for ((i = 0; i < rounds; ++i)); do
  for app in "${apps[@]}" "$hello"; do
    engine_dir="$(dirname "$app")/../lib" # each binary with the engine library of its own build
    r="$(xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -f round); app='$app' hello='$hello' engine_dir='$engine_dir' version='$version' seconds='$seconds' round")"
    echo "round $((i + 1)) $app: process $r" | awk '{ print $1, $2, $3, "process", $5, "% ui", $6, "% others", $7, "% (ticks:", $8, "%)" }'
    results[$app]+="$r"$'\n'
  done
done
echo "load after: $(uptime)"
median() { # column of the results of a binary
  printf '%s' "${results[$1]}" | awk -v c="$2" '{ v[NR] = $c }
    END { for (i = 1; i <= NR; ++i) for (j = i + 1; j <= NR; ++j) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
          printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
helloTotal="$(median "$hello" 1)"
for app in "${apps[@]}" "$hello"; do
  total="$(median "$app" 1)"
  printf '%s idle cpu, median of %d (%% of one core): process %s  ui thread %s  other threads %s  (process by ticks %s)' \
    "$app" "$rounds" "$total" "$(median "$app" 2)" "$(median "$app" 3)" "$(median "$app" 4)"
  if [[ "$app" != "$hello" ]]; then
    awk -v t="$total" -v h="$helloTotal" 'BEGIN { printf "  = hello + %.2f; goal <= 2.00: %s", t - h, (t <= 2.0 ? "met" : "missed") }'
  fi
  echo
done

#!/usr/bin/env bash
# The idle cost of the application: its window shown (the current release acknowledged, so
# no dialog), the status graph live over the engine's demo signal, nothing else happening.
# Measures each thread's CPU from /proc/<pid>/task/*/stat over a window of seconds, several
# rounds of fresh processes, and prints the medians: the whole process, the UI thread, the
# rest; percentages of one core.
# Usage: bench/idle/run.sh [build-dir] [seconds per round] [rounds]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-10}"
rounds="${3:-3}"
app="$build/app/glimmerloom"
engine_dir="$build/lib"
[[ -x "$app" ]] || { echo "no $app: build the glimmerloom target first" >&2; exit 1; }
version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -1)"

# One round, inside its own X server; prints "total ui rest" in % of a core.
round() {
  local data; data="$(mktemp -d)"
  printf '{"acknowledged":"%s"}' "$version" > "$data/releases.json"
  GLIMMERLOOM_UPDATE_FEED=off GLIMMERLOOM_ENGINE_DIR="$engine_dir" GLIMMERLOOM_DATA_DIR="$data" \
    "$app" >/dev/null 2>&1 &
  local pid=$!
  sleep 4 # started, the graph live
  local hz; hz="$(getconf CLK_TCK)"
  ticks() { # utime+stime per thread: "tid ticks"
    for s in /proc/"$pid"/task/*/stat; do
      awk '{ sub(/^[^)]*\) /, ""); print FILENAME, $12 + $13 }' "$s" 2>/dev/null || true
    done
  }
  local before after
  before="$(ticks)"
  sleep "$seconds"
  after="$(ticks)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
  join <(sort <<<"$before") <(sort <<<"$after") | awk -v pid="$pid" -v hz="$hz" -v s="$seconds" '
    { d = $3 - $2; total += d; if ($1 == "/proc/" pid "/task/" pid "/stat") ui += d }
    END { printf "%.2f %.2f %.2f\n", 100 * total / hz / s, 100 * ui / hz / s, 100 * (total - ui) / hz / s }'
}
results=()
for ((i = 0; i < rounds; ++i)); do
  r="$(xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -f round); app='$app' engine_dir='$engine_dir' version='$version' seconds='$seconds' round")"
  echo "round $((i + 1)): total ${r%% *} %  (ui, rest: ${r#* })"
  results+=("$r")
done
printf '%s\n' "${results[@]}" | awk '
  { t[NR] = $1; u[NR] = $2; r[NR] = $3 }
  function med(a, n,   i, j, x) { for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
                                   return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END { printf "idle cpu (median of %d, %% of one core): process %.2f  ui thread %.2f  other threads %.2f\n", NR, med(t, NR), med(u, NR), med(r, NR) }'

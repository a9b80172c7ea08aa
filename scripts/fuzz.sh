#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build (build/fuzz/fuzz_targets.tsv) within one shared budget of
# fuzzing seconds: first each target's kept regression inputs, once each, then fuzzing from its seed corpus
# for an equal share of the budget. Targets run side by side, one a processor (GL_FUZZ_JOBS, default nproc),
# so the run takes about budget / jobs. Prints each target's inputs per second; fails when any target crashes.
#   bash scripts/fuzz.sh [budget seconds, default 160]      GL_FUZZ_ONLY=midi_parser bash scripts/fuzz.sh 30
# New inputs are kept in build/fuzz/corpus/<name>/, crash inputs land in build/fuzz/artifacts/<name>/:
# a crash found becomes a regression input (copy it to the target's fuzz/regressions/<name>/) or a test.
set -uo pipefail
cd "$(dirname "$0")/.."
budget="${1:-160}"
build=build/fuzz
list="$build/fuzz_targets.tsv"
[ -f "$list" ] || { echo "fuzz: $list is missing: cmake --preset fuzz && cmake --build --preset fuzz --target gl_fuzz" >&2; exit 1; }

names=() binaries=() seeds=() regressions=()
while IFS=$'\t' read -r name binary seed regression; do
  [ -n "$name" ] || continue
  [ -z "${GL_FUZZ_ONLY:-}" ] || [[ " $GL_FUZZ_ONLY " == *" $name "* ]] || continue
  if [ ! -x "$binary" ]; then echo "fuzz: $name is not built ($binary)" >&2; exit 1; fi
  names+=("$name") binaries+=("$binary") seeds+=("$seed") regressions+=("$regression")
done <"$list"
count=${#names[@]}
[ "$count" -gt 0 ] || { echo "fuzz: no targets" >&2; exit 1; }
share=$(( budget / count ))
[ "$share" -ge 1 ] || share=1

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="${GL_FUZZ_JOBS:-$(nproc)}"
[ "$jobs" -ge 1 ] || jobs=1

# One target: its regressions, then its share of fuzzing. Output goes to its own file, printed when it ends.
fuzz_one() {
  local i=$1
  name=${names[i]} binary=${binaries[i]}
  corpus="$build/corpus/$name" artifacts="$build/artifacts/$name" log="$build/logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  # Each kept crash input once: a fault that comes back fails here, whatever the fuzzing finds.
  if [ -d "${regressions[i]}" ] && [ -n "$(ls -A "${regressions[i]}")" ]; then
    if ! "$binary" -rss_limit_mb=2048 -timeout=10 "${regressions[i]}"/* >"$log.regressions" 2>&1; then
      tail -30 "$log.regressions"
      echo "fuzz: $name: a kept regression input fails again (${regressions[i]})"
      return 1
    fi
  fi
  dirs=("$corpus")
  [ -d "${seeds[i]}" ] && dirs+=("${seeds[i]}")
  "$binary" -max_total_time="$share" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    tail -40 "$log"
    echo "fuzz: $name: FAILED (exit $rc) after ${runs:-?} inputs; input kept in $artifacts/"
    return 1
  fi
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf 'fuzz: %-22s %9s inputs in %3ss, %7s inputs/s, corpus %s files\n' \
    "$name" "${runs:-?}" "${seconds:-?}" "${rate:-?}" "$(ls "$corpus" | wc -l)"
}

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
status=0
running=0
finished() { # waits for one target, prints what it said
  local rc=0
  wait -n || rc=$?
  [ "$rc" -eq 0 ] || status=1
  running=$((running - 1))
}
for i in "${!names[@]}"; do
  [ "$running" -lt "$jobs" ] || finished
  ( fuzz_one "$i" >"$results/$i" 2>&1; rc=$?; cat "$results/$i"; exit $rc ) &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do finished; done
exit $status

#!/usr/bin/env bash
# Runs one test under a guard against a hang: a test still running after LIMIT seconds gets the
# stacks of its processes (the test and everything it started, by gdb) printed, is killed and
# fails with 124. ctest's own time-out, set a minute later, would kill it without a word.
#   scripts/test_guard.sh LIMIT command...
set -u
limit=$1
shift
"$@" &
test=$!
sleep "$limit" >/dev/null 2>&1 </dev/null &
timer=$!
wait -n -p ended "$test" "$timer"
status=$?
if [ "${ended:-}" = "$test" ]; then
  kill "$timer" 2>/dev/null
  wait "$timer" 2>/dev/null
  exit "$status"
fi

# The test and its descendants, parents first.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do tree "$child"; done
}
processes=$(tree "$test")
echo "test_guard.sh: '$*' still runs after $limit s; the stacks of its processes:" >&2
for pid in $processes; do
  [ -d "/proc/$pid" ] || continue
  echo "--- process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-300)" >&2
  if command -v gdb >/dev/null; then
    timeout 60 gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 2>&1 |
      grep -v "^\[New LWP\|^\[Thread debugging\|^Using host libthread_db\|No such file or directory\.$" >&2
  else
    echo "(gdb is not installed: no stacks)" >&2
  fi
done
for pid in $processes; do kill -KILL "$pid" 2>/dev/null; done
wait "$test" 2>/dev/null
exit 124

# Sourced by ctest_session.sh: JACK servers with the dummy driver for the MIDI tests,
# which make virtual MIDI ports on them. Only those tests talk to them: the servers'
# names are exported and each MIDI test sets JACK_DEFAULT_SERVER itself, so every other
# test sees no MIDI port.
#   GL_TEST_JACK_SERVER       the server of the MIDI tests
#   GL_TEST_JACK_FULL_SERVER  a server with room for 7 ports (-p 8: JACK keeps one): the dummy driver's 4, two
#                             virtual ports of a test and one input, so that opening a
#                             second input fails as it does on a server out of ports
#   <variable>_FAILED         why that server does not serve (jackd is installed but did not start)
# Usage: gl_midi_start_jack <variable> <name> [jackd options before -d]
gl_midi_start_jack() {
  local variable=$1 name=$2
  shift 2
  if ! command -v jackd >/dev/null; then
    echo "midi test service: jackd is missing (scripts/setup.sh installs it); MIDI tests will skip" >&2
    return 0
  fi
  local log
  log="$(mktemp -t gl-jackd-XXXXXX.log)"
  # -S: the server waits for every client each period, so a test process held up on a
  # loaded machine does not miss periods (and their events). A longer client timeout (-t) made
  # the server wait seconds a period for every client that had gone, and a test took minutes.
  JACK_NO_AUDIO_RESERVATION=1 jackd -n "$name" -S "$@" -r -d dummy -r 48000 -p 256 >"$log" 2>&1 &
  local pid=$!
  gl_on_exit "gl_midi_stop_jack $pid $name $log"
  # Served once a client can list its ports; a busy machine may take long to get there, so the
  # wait only guards against a server that never comes. Without it the MIDI tests fail, not skip:
  # they read <variable>_FAILED.
  local deadline=$((SECONDS + 60))
  until JACK_DEFAULT_SERVER="$name" jack_lsp >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= deadline)); then
      local why="the JACK server $name did not serve within 60 s"
      kill -0 "$pid" 2>/dev/null || why="the JACK server $name ended at its start"
      echo "midi test service: $why; the MIDI tests will fail" >&2
      cat "$log" >&2
      export "${variable}_FAILED=$why"
      return 0
    fi
    sleep 0.05
  done
  export "$variable=$name"
}

gl_midi_stop_jack() {
  local pid=$1 name=$2 log=$3
  kill "$pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f /dev/shm/jack_"$name"_* /dev/shm/jack_sem.*_"$name"_* "$log"
  # The registry is shared by every JACK server of the machine: only the last one leaves it.
  pgrep -x jackd >/dev/null || rm -f /dev/shm/jack-shm-registry
}

gl_midi_start_jack GL_TEST_JACK_SERVER "gltest-midi-$$"
gl_midi_start_jack GL_TEST_JACK_FULL_SERVER "gltest-midi-full-$$" -p 8

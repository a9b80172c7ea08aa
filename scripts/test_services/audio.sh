# A PulseAudio sound server with one null sink ("gltest") for the audio tests, in a folder of its own.
# Sourced by scripts/ctest_session.sh. PULSE_SERVER is not exported here: only the audio tests set it
# (from GL_TEST_PULSE_SERVER), so every other test keeps the engine's Demo signal.
# Usable alone too: `source scripts/test_services/audio.sh` in a shell that defines gl_on_exit.
gl_audio_service_start() {
  command -v pulseaudio >/dev/null || { echo "audio tests: pulseaudio is not installed (scripts/setup.sh)" >&2; return 0; }
  local dir pid reader i
  dir="$(mktemp -d /tmp/gl-pulse-XXXXXX)"
  mkdir -p "$dir/run" "$dir/home"
  XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disallow-exit --log-target=file:"$dir/pulse.log" \
    -L "module-native-protocol-unix socket=$dir/run/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=gltest rate=48000 channels=2" >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 1 100); do
    PULSE_SERVER="unix:$dir/run/pulse.sock" pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  # A null sink that never played delivers its first sound late (0.7 to 2 s); after one short sound it runs on.
  { sox -n -r 48000 -c 2 "$dir/wake.wav" trim 0 0.05 2>/dev/null &&
    PULSE_SERVER="unix:$dir/run/pulse.sock" paplay -d gltest "$dir/wake.wav" 2>/dev/null; } || true
  export GL_TEST_PULSE_WAKE="$dir/wake.wav"
  # Without a low-latency reader the null sink runs in 2-second blocks. The reader comes back after a test
  # took the sink away and brought it back; it ends with the server.
  (while kill -0 "$pid" 2>/dev/null; do
     PULSE_SERVER="unix:$dir/run/pulse.sock" parec --latency-msec=10 -d gltest.monitor --raw >/dev/null 2>&1
     sleep 0.2
   done) &
  reader=$!
  export GL_TEST_PULSE_SERVER="unix:$dir/run/pulse.sock"
  export GL_TEST_PULSE_DIR="$dir"
  # No client of the tests may start a sound server of its own.
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  gl_on_exit "gl_audio_service_stop $pid $reader '$dir'"
}
gl_audio_service_stop() {
  local pid=$1 reader=$2 dir=$3 i
  # The server first: its reader then ends with it, and so does the reader's loop.
  kill "$pid" 2>/dev/null
  for i in $(seq 1 100); do [ -d "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  for i in $(seq 1 40); do kill -0 "$reader" 2>/dev/null || break; sleep 0.05; done
  kill "$reader" 2>/dev/null
  wait "$reader" 2>/dev/null
  rm -rf "$dir"
}
gl_audio_service_start

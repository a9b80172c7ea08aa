# Checks of an installed copy, used as a user would use it; sourced by install_test.sh and package_test.sh.
# Each function fails the test (fail) with what it found.

fail() { echo "${GL_TEST_NAME:-install test}: $*" >&2; exit 1; }
# Without a process of its own: the package's hundreds of files are asked one by one.
is_elf() {
  local LC_ALL=C magic
  IFS= read -r -N 4 magic <"$1" 2>/dev/null && [ "$magic" = $'\x7fELF' ]
}

# check_binaries PREFIX BUILD_DIR: everything installed below PREFIX's bin/ and lib/ is there, every
# binary finds its neighbours relative to itself and names no folder of the build.
check_binaries() {
  local prefix=$1 build=$2 f path
  for f in bin/glimmerloom lib/libglimmerloom_engine.so lib/libglimmerloom_js.so lib/libglimmerloom_audio.so \
           lib/libglimmerloom_midi.so lib/libnode.so.108 lib/libwebgpu_wrapper.so lib/glimmerloom_effect_host; do
    [ -s "$prefix/$f" ] || fail "$f is not installed"
  done
  while IFS= read -r -d '' f; do
    is_elf "$f" || continue
    while read -r path; do
      case "$path" in
        '$ORIGIN'|'$ORIGIN/'*) ;;
        *) fail "${f#"$prefix"/} has the search path $path" ;;
      esac
    done < <(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p' | tr ':' '\n')
    if readelf -p .rodata "$f" 2>/dev/null | grep -qF "$build"; then fail "${f#"$prefix"/} names $build"; fi
  done < <(find "$prefix" -type f -print0)
}

# check_desktop_files DATA_DIR EXECUTABLE: below DATA_DIR (a share/ folder) the desktop entry and the
# metainfo validate, the entry starts EXECUTABLE (the path it has once installed) and every icon size is
# there. Sets DESKTOP_ID, WINDOW_CLASS (the entry's StartupWMClass) and ICON_DIR for check_window.
check_desktop_files() {
  local data=$1 executable=$2 entry exec
  entry=$(find "$data/applications" -name '*.desktop' -print -quit)
  [ -n "$entry" ] || fail "no desktop entry in $data/applications"
  DESKTOP_ID=$(basename "$entry" .desktop)
  desktop-file-validate "$entry" || fail "the desktop entry does not validate"
  appstreamcli validate --no-net "$data/metainfo/$DESKTOP_ID.metainfo.xml" >"$GL_TEST_WORK/metainfo.log" 2>&1 ||
    { cat "$GL_TEST_WORK/metainfo.log" >&2; fail "the metainfo does not validate"; }
  exec=$(sed -n 's/^Exec=//p' "$entry")
  [ "$exec" = "\"$executable\"" ] || fail "the desktop entry starts $exec, not $executable"
  [ "$(sed -n 's/^Icon=//p' "$entry")" = "$DESKTOP_ID" ] || fail "the desktop entry's icon is not $DESKTOP_ID"
  WINDOW_CLASS=$(sed -n 's/^StartupWMClass=//p' "$entry")
  ICON_DIR=$data/icons/hicolor
  [ -s "$ICON_DIR/scalable/apps/$DESKTOP_ID.svg" ] || fail "no scalable icon"
  for size in 16 32 48 64 128 256; do
    [ -s "$ICON_DIR/${size}x${size}/apps/$DESKTOP_ID.png" ] || fail "no icon of $size px"
  done
}

# check_window WINDOW_CHECK PREFIX: started from an unrelated folder with a clean environment, the
# application shows a window of at least 500 x 400 whose class is the entry's StartupWMClass and whose
# icon sizes are all among the installed ones, and ends when the window is closed.
check_window() {
  local window_check=$1 prefix=$2 size width height class icons
  mkdir -p "$GL_TEST_WORK/elsewhere"
  (cd "$GL_TEST_WORK/elsewhere" &&
    env -u GLIMMERLOOM_ENGINE_DIR -u LD_LIBRARY_PATH GLIMMERLOOM_DATA_DIR="$GL_TEST_WORK/data" \
      GLIMMERLOOM_UPDATE_FEED=off QT_QPA_PLATFORM=xcb "$window_check" "$prefix/bin/glimmerloom") \
    >"$GL_TEST_WORK/window.log" 2>&1 || { cat "$GL_TEST_WORK/window.log" >&2; fail "the installed application did not run"; }
  read -r width height < <(sed -n 's/^size //p' "$GL_TEST_WORK/window.log")
  [ "${width:-0}" -ge 500 ] && [ "${height:-0}" -ge 400 ] || fail "the window is ${width:-?} x ${height:-?}"
  class=$(sed -n 's/^class [^ ]* //p' "$GL_TEST_WORK/window.log")
  [ "$class" = "$WINDOW_CLASS" ] || fail "the window's class is '$class', the entry's StartupWMClass '$WINDOW_CLASS'"
  icons=$(sed -n 's/^icon//p' "$GL_TEST_WORK/window.log")
  [ -n "$icons" ] || fail "the window has no icon"
  for size in $icons; do
    [ -s "$ICON_DIR/$size/apps/$DESKTOP_ID.png" ] || fail "the window's icon of $size is not installed"
  done
}

# play_effect INSTALL_CHECK PREFIX: a JavaScript effect plays through the engine library below PREFIX.
play_effect() {
  local check=$1 prefix=$2
  mkdir -p "$GL_TEST_WORK/elsewhere"
  (cd "$GL_TEST_WORK/elsewhere" &&
    env -u LD_LIBRARY_PATH GLIMMERLOOM_ENGINE_DIR="$prefix/lib" GLIMMERLOOM_DATA_DIR="$GL_TEST_WORK/data2" \
      GLIMMERLOOM_UPDATE_FEED=off timeout 120 "$check" "$prefix")
}

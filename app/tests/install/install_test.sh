#!/usr/bin/env bash
# Installs the build into a scratch prefix, then uses the installed copy as a user would: no
# build-tree path in its binaries, its window comes up when started from an unrelated folder,
# and a JavaScript effect plays through its engine library with the runtimes beside it.
#   install_test.sh BUILD_DIR INSTALL_CHECK
set -euo pipefail
build=$(cd "$1" && pwd)
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for f in bin/glimmerloom lib/libglimmerloom_engine.so lib/libglimmerloom_js.so lib/libglimmerloom_audio.so lib/libglimmerloom_midi.so lib/libnode.so.108 \
         lib/libwebgpu_wrapper.so lib/glimmerloom_effect_host share/doc/glimmerloom/licenses/libnode.license.txt \
         share/doc/glimmerloom/licenses/dawn.license.txt share/doc/glimmerloom/licenses/qt.license.txt; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done

# Every binary finds its neighbours relative to itself, and names no folder of the build.
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  while read -r path; do
    case "$path" in
      '$ORIGIN'|'$ORIGIN/'*) ;;
      *) fail "${f#"$prefix"/} has the search path $path" ;;
    esac
  done < <(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p' | tr ':' '\n')
  if readelf -p .rodata "$f" 2>/dev/null | grep -qF "$build"; then fail "${f#"$prefix"/} names $build"; fi
done < <(find "$prefix" -type f -print0)

# Started from an unrelated folder with a clean environment, the window comes up.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" &&
  env -u GLIMMERLOOM_ENGINE_DIR -u LD_LIBRARY_PATH GLIMMERLOOM_DATA_DIR="$work/data" GLIMMERLOOM_UPDATE_FEED=off \
    QT_QPA_PLATFORM=xcb timeout 120 "$prefix/bin/glimmerloom" --screenshot "$work/window.png" --screenshot-delay 300) \
  >"$work/app.log" 2>&1 || { cat "$work/app.log" >&2; fail "the installed application did not run"; }
[ -s "$work/window.png" ] || { cat "$work/app.log" >&2; fail "no window"; }
read -r width height < <(od -An -tu1 -j16 -N8 "$work/window.png" |
  awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
[ "$width" -ge 500 ] && [ "$height" -ge 400 ] || fail "the window is $width x $height"

# A JavaScript effect plays through the installed engine library.
(cd "$work/elsewhere" &&
  env -u LD_LIBRARY_PATH GLIMMERLOOM_ENGINE_DIR="$prefix/lib" GLIMMERLOOM_DATA_DIR="$work/data2" \
    GLIMMERLOOM_UPDATE_FEED=off timeout 120 "$check" "$prefix")

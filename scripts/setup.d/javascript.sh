#!/usr/bin/env bash
# V8 for the JavaScript effect runtime, from Debian 12's libnode (Node 18, V8 10.2), unpacked into
# build/third_party/libnode, the prefix every build preset compiles and links against.
# `apt-get install libnode-dev` works on a plain Debian 12, but apt refuses it where a nodejs from
# outside Debian is installed (Debian's libnode108 wants Debian's node-* packages), so the two
# packages are downloaded and unpacked instead; their runtime libraries are in PACKAGES_JAVASCRIPT.
# Idempotent: nothing happens when the prefix already holds this version.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="$root/build/third_party/libnode"
stamp="$prefix/.debian-version"

candidate() { apt-cache policy libnode108 2>/dev/null | sed -n 's/^ *Candidate: *//p'; }
version="$(candidate)"
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  # A machine whose package lists were never read (everything else already installed).
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  version="$(candidate)"
fi
case "$version" in
  18.*) ;;
  *) echo "javascript: Debian's libnode108 18.x is not available (candidate: '${version:-none}')" >&2; exit 1 ;;
esac

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] &&
   [ -f "$prefix/usr/include/node/v8.h" ] && [ -e "$prefix/usr/lib/x86_64-linux-gnu/libnode.so.108" ]; then
  exit 0
fi

echo "javascript: unpacking libnode108 and libnode-dev $version into $prefix"
work="$(mktemp -d)"
chmod 755 "$work" # apt hands the download to its own user
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq "libnode108=$version" "libnode-dev=$version")
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial"
for deb in "$work"/*.deb; do
  dpkg-deb --info "$deb" >/dev/null # a truncated download fails here, before anything is unpacked
  dpkg -x "$deb" "$prefix.partial"
done
echo "$version" > "$prefix.partial/.debian-version"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"

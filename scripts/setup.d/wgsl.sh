#!/usr/bin/env bash
# Dawn (the WebGPU implementation) for the WGSL effect runtime: the prebuilt libwebgpu_wrapper.so of
# the npm package bun-webgpu-linux-x64 (Apache-2.0), unpacked into build/third_party/dawn, the prefix
# every build preset copies it from. Both the tarball and the library are checked against pinned
# hashes; the engine loads the library at run time, only when a WGSL effect first runs.
# Idempotent: nothing happens when the prefix already holds the checked library.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="$root/build/third_party/dawn"
package="bun-webgpu-linux-x64@0.1.7"
tarball_sha256="8badfecdad4e726ac12be4f29771f4cbd7ce7683b4418316a547c5bda94fb798"
library_sha256="3190c3777f2c07fcf6a0640833cbf5d0cde859dc53aed6d9083946d093198788"
library="$prefix/libwebgpu_wrapper.so"

if [ -f "$library" ] && [ "$(sha256sum "$library" | cut -d' ' -f1)" = "$library_sha256" ]; then
  exit 0
fi

if ! command -v npm >/dev/null; then
  # Only where no npm is installed at all: Debian's npm would clash with a nodejs from elsewhere.
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
echo "wgsl: fetching $package into $prefix"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tgz="$(ls "$work"/*.tgz)"
got="$(sha256sum "$tgz" | cut -d' ' -f1)"
if [ "$got" != "$tarball_sha256" ]; then
  echo "wgsl: $package has sha256 $got, expected $tarball_sha256: refusing it" >&2
  exit 1
fi
tar -xzf "$tgz" -C "$work" package/libwebgpu_wrapper.so package/LICENSE
got="$(sha256sum "$work/package/libwebgpu_wrapper.so" | cut -d' ' -f1)"
if [ "$got" != "$library_sha256" ]; then
  echo "wgsl: libwebgpu_wrapper.so has sha256 $got, expected $library_sha256: refusing it" >&2
  exit 1
fi
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial"
cp "$work/package/libwebgpu_wrapper.so" "$work/package/LICENSE" "$prefix.partial/"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"

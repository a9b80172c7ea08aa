#!/usr/bin/env bash
# Installs what building, running and testing GlimmerLoom needs on Debian 12.
# Idempotent: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev libqt6svg6
  qcoro-qt6-dev qtkeychain-qt6-dev libqt6keychain1 libsecret-1-0
  libicu-dev libsqlite3-dev nlohmann-json3-dev librtmidi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libxcb1-dev libfontconfig-dev xvfb xauth dbus dbus-x11 gnome-keyring
  libgl1-mesa-dri libglx-mesa0 libegl1 libegl-mesa0
  fonts-material-design-icons-iconfont qt6-translations-l10n
)

# What each hardware or runtime area adds; one array an area, kept apart so changes do not collide.
PACKAGES_AUDIO=(
  librtaudio-dev libkissfft-dev
  pulseaudio pulseaudio-utils libasound2-plugins sox
  fluidsynth fluid-soundfont-gm
)

# The JACK server of the MIDI tests. Its development package is named too: RtMidi depends on
# "libjack-dev | libjack-jackd2-dev", and apt's first choice (JACK 1) would remove the server.
PACKAGES_MIDI=(jackd2 libjack-jackd2-dev)

PACKAGES_FIXTURES=(libsecret-1-dev iproute2 python3-zeroconf python3-dnspython)

PACKAGES_HUB=()

# V8 comes from Debian's libnode108/libnode-dev, unpacked by setup.d/javascript.sh; these are the
# libraries libnode108 links (its node-* dependencies serve Node's own modules, which effects never load).
PACKAGES_JAVASCRIPT=(libbrotli1 libc-ares2 libicu72 libnghttp2-14 libssl3 libuv1 zlib1g)

# Dawn runs on Mesa through EGL where no Vulkan driver serves (llvmpipe, headless). It opens libEGL.so, a
# name that only libegl-dev installs: the tests that run Dawn in their own process need it; the effect host
# falls back to libEGL.so.1 (effect_host/egl_name.cpp), so the package does not.
PACKAGES_WGSL=(libegl1 libegl-dev libegl-mesa0 libgl1-mesa-dri libgles2)

# The effect host's confinement: a seccomp filter (libseccomp, LGPL-2.1).
PACKAGES_EFFECT_HOST=(libseccomp-dev)
PACKAGES+=("${PACKAGES_EFFECT_HOST[@]}")

# The desktop entry, icons, metainfo and the Debian package: the icon's PNG sizes are rendered from its SVG
# at build time (rsvg-convert); the package test validates the entry and metainfo, and CPack's dpkg-shlibdeps
# (dpkg-dev) reads what the binaries link (with file).
PACKAGES_PACKAGING=(librsvg2-bin desktop-file-utils appstream dpkg-dev file)

PACKAGES+=("${PACKAGES_AUDIO[@]}" "${PACKAGES_MIDI[@]}" "${PACKAGES_FIXTURES[@]}" "${PACKAGES_HUB[@]}"
  "${PACKAGES_JAVASCRIPT[@]}" "${PACKAGES_WGSL[@]}" "${PACKAGES_PACKAGING[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Set-up steps that are more than a package (prebuilt libraries unpacked into the build tree), one file a step.
for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done

#!/usr/bin/env bash
# Builds the Debian package from the build (scripts/package.sh), unpacks it into a scratch folder and
# checks it as apt and a desktop would: its Depends resolve on this system, every library its binaries
# link or open is named by them or shipped in it, the desktop files validate, and the unpacked copy
# shows its window and plays a JavaScript effect (installed_copy.sh).
#   package_test.sh SOURCE_DIR BUILD_DIR INSTALL_CHECK WINDOW_CHECK LIBRARIES_OPENED...
# LIBRARIES_OPENED: the file names that the binaries open with dlopen rather than link.
set -euo pipefail
source_dir=$1
build=$(cd "$2" && pwd)
check=$3
window_check=$4
shift 4
opened=("$@")
GL_TEST_NAME="package test"
GL_TEST_WORK=$(mktemp -d)
trap 'rm -rf "$GL_TEST_WORK"' EXIT
source "$(dirname "$0")/installed_copy.sh"
root=$GL_TEST_WORK/root

deb=$(bash "$source_dir/scripts/package.sh" --no-build "$build" "$GL_TEST_WORK/out") || fail "the package was not built"
[ -f "$deb" ] || fail "scripts/package.sh named no package ($deb)"
dpkg-deb -x "$deb" "$root"
prefix_in_package=/opt/glimmerloom
prefix=$root$prefix_in_package
[ -s "$root/usr/share/doc/glimmerloom/copyright" ] || fail "no /usr/share/doc/glimmerloom/copyright"
[ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name opt ! -name usr)" ] || fail "the package installs outside /opt and /usr"

# apt finds everything the package depends on.
apt-get install --simulate "$deb" >"$GL_TEST_WORK/apt.log" 2>&1 ||
  { cat "$GL_TEST_WORK/apt.log" >&2; fail "apt cannot install the package"; }
depends=$(dpkg-deb -f "$deb" Depends)
# The names of the packages Depends allows (alternatives included, versions and architectures left off).
mapfile -t allowed < <(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:.*//; s/[[:space:]]//g' | sed '/^$/d' | sort -u)
# Every package Recommends names is one apt knows (it would leave out an unknown one in silence).
mapfile -t recommended < <(dpkg-deb -f "$deb" Recommends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sed '/^$/d' | sort -u)
known=$(apt-cache show --no-all-versions "${recommended[@]}" 2>/dev/null | sed -n 's/^Package: //p' | sort -u)
missing=$(comm -23 <(printf '%s\n' "${recommended[@]}") <(printf '%s\n' "$known"))
[ -z "$missing" ] || fail "Recommends names packages apt does not know: $missing"

# Every library a binary of the package needs is in the package, or comes from a package Depends names.
# Few processes: on a busy machine each one costs more than its work.
elves=()
while IFS= read -r -d '' f; do
  if is_elf "$f"; then elves+=("$f"); fi
done < <(find "$root" -type f -print0)
needed=()
while read -r soname; do
  [ -e "$prefix/lib/$soname" ] || needed+=("$soname")
done < <(readelf -d "${elves[@]}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
mapfile -t needed < <(printf '%s\n' "${needed[@]}" "${opened[@]}" | sort -u)
# One query for all of them (dpkg reads its whole database each time), by file name, so /lib and /usr/lib
# alike; a library that no package holds is an error here.
dpkg -S "${needed[@]/#/*/}" >"$GL_TEST_WORK/owners" 2>"$GL_TEST_WORK/owners.err" ||
  { cat "$GL_TEST_WORK/owners.err" >&2; fail "a library the package needs is neither shipped nor in a package of this system"; }
# Each line "package, package: /path"; a library is covered when one of its packages is allowed.
unowned=$(awk -v allowed="${allowed[*]}" -v wanted="${needed[*]}" '
  BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok[a[i]] = 1
          n = split(wanted, w, " "); for (i = 1; i <= n; i++) want[w[i]] = 1 }
  { at = index($0, ": /"); lib = substr($0, at + 2); sub(/.*\//, "", lib)
    if (!at || !(lib in want)) next
    n = split(substr($0, 1, at - 1), pkgs, ",")
    for (i = 1; i <= n; i++) { p = pkgs[i]; sub(/:.*/, "", p); gsub(/[[:space:]]/, "", p)
                               owners[lib] = owners[lib] " " p; if (p in ok) good[lib] = 1 } }
  END { for (lib in want) if (!(lib in good)) print lib " (of" owners[lib] ")" }' "$GL_TEST_WORK/owners")
[ -z "$unowned" ] || fail "needed, but Depends ($depends) names none of their packages: $(echo $unowned)"

check_binaries "$prefix" "$build"
check_desktop_files "$root/usr/share" "$prefix_in_package/bin/glimmerloom"
check_window "$window_check" "$prefix"
play_effect "$check" "$prefix"

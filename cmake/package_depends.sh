#!/usr/bin/env bash
# Prints the package's Depends (PackageLayout.cmake runs it in the staging tree): what dpkg-shlibdeps finds
# each ELF file needs, one process a file side by side (one run over all of them takes as long as the
# files one after another), joined with the dependencies given as arguments, the stronger of two version
# bounds kept. Libraries shipped in the package itself are found through $ORIGIN.
#   package_depends.sh [DEPENDS...]
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work" debian DEBIAN' EXIT
# dpkg-shlibdeps wants a source package's control file, and DEBIAN/ marks the package's root for $ORIGIN.
mkdir -p debian DEBIAN
: >debian/control
# Largest first, so that the slowest (libnode) does not start last.
find . -path ./DEBIAN -prune -o -type f -printf '%s %p\n' | sort -rn | cut -d' ' -f2- | while IFS= read -r f; do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ]; then printf '%s\0' "$f"; fi
done >"$work/binaries"
[ -s "$work/binaries" ] || { echo "package_depends.sh: no binaries in $PWD" >&2; exit 1; }
export work
# Paths stay as ./opt/...: dpkg-shlibdeps finds the package's root (DEBIAN/) by walking up from them.
xargs -0 -P "$(nproc)" -n 1 sh -c 'out="$work/$(echo "${1#./}" | tr / _)"
  dpkg-shlibdeps --ignore-missing-info -O "$1" >"$out.deps" 2>"$out.err" || { cat "$out.err" >&2; exit 255; }' sh \
  <"$work/binaries"
{ cat "$work"/*.deps; printf '%s\n' "$@"; } | perl -MDpkg::Deps -e '
  my @lists = grep { length } map { chomp; s/^shlibs:Depends=//r } <STDIN>;
  my $deps = deps_parse(join(", ", @lists)) or die "package_depends.sh: dpkg-shlibdeps gave what is no Depends\n";
  $deps->simplify_deps(Dpkg::Deps::KnownFacts->new());
  $deps->sort();
  print $deps->output(), "\n";'

#!/bin/sh
# The debian_package fixture: makes the Debian package of the build tree as ./dev package does
# (cpack in the tree), into <build tree>/package/, and links it as <build tree>/package/morvexvpn.deb
# for the tests that read or install it. It needs nothing but the build: the bundle's programs,
# each signed, are checked to be there first (a full build makes them), so that a package without
# them is never made.
#   make-package.sh <cpack> <build tree> <bundle program>...
set -eu
cpack=$1 build=$2
shift 2
out=$build/package
fail() { printf 'make-package: %s\n' "$*" >&2; exit 1; }

for program in "$@"; do
  [ -f "$program" ] || fail "$program is not built: build the tree first (cmake --build)"
  [ -f "$program.sig" ] || fail "$program is not signed: build the tree first (cmake --build)"
done

mkdir -p "$out"
# A package of an earlier run is never taken for this one's.
rm -rf "$out/_CPack_Packages" "$out"/*.deb "$out/morvexvpn.deb"
start=$(date +%s)
(cd "$build" && "$cpack" -G DEB -B "$out") >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
set -- "$out"/morvexvpn_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack did not make one package: $*"; fi
ln -s "${1##*/}" "$out/morvexvpn.deb"
echo "make-package: $1 ($(( $(date +%s) - start )) s), linked as $out/morvexvpn.deb"

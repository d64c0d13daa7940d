#!/bin/sh
# PackagedProgramsVerify: the programs in the package are the build's, stripped before they were
# signed (cmake/Bundle.cmake). Each program in a bin/ folder of the packaged bundle verifies against
# its own signature with the build's signing tool (the check the helper makes of its callers), all
# are signed by the key that signed the build's helper (the one a caller must share with the
# helper), and no program or library of the bundle keeps a symbol table or a debug file.
#   signatures-test.sh <morvex-codesign> <readelf> <package> <the build's helper>
set -eu
codesign=$1 readelf=$2 deb=$3 build_helper=$4
fail() { printf 'signatures-test: %s\n' "$*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb (the debian_package fixture makes it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
bundle=$work/root/usr/lib/morvexvpn/MorvexVPN.app
[ -d "$bundle" ] || fail "no bundle in the package"

key_of() { sed -n 's/^key //p' "$1"; }
build_key=$(key_of "$build_helper.sig")
[ -n "$build_key" ] || fail "the build's helper signature $build_helper.sig names no key"

find "$bundle" -path '*/bin/*' -type f ! -name '*.sig' >"$work/programs"
[ "$(wc -l <"$work/programs")" -ge 4 ] || fail "fewer programs in the package than the bundle's four: $(cat "$work/programs")"
while read -r program; do
  name=${program#"$work/root"}
  report=$("$codesign" verify "$program" 2>&1) || fail "$name does not verify against its signature: $report"
  [ "$(key_of "$program.sig")" = "$build_key" ] || fail "$name is signed by another key than the build's helper"
done <"$work/programs"

find "$bundle" -type f \( -path '*/bin/*' ! -name '*.sig' -o -name '*.so' \) >"$work/binaries"
while read -r binary; do
  if "$readelf" -S -W "$binary" | grep -qE ' \.(symtab|debug_info) '; then
    fail "${binary#"$work/root"} is not stripped"
  fi
done <"$work/binaries"
left=$(find "$work/root" -name '.debug' -o -name '*.debug')
[ -z "$left" ] || fail "the package holds debug files: $left"
echo "signatures-test: $(wc -l <"$work/programs") programs verify, $(wc -l <"$work/binaries") files stripped"

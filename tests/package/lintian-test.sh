#!/bin/sh
# PackageIsLintianClean: every error lintian finds in the package (an "E:" tag) fails the test and is
# printed; its warnings are printed too but pass (the ones kept on purpose are overridden in
# resources/debian/lintian-overrides, with their reasons).
#   lintian-test.sh <lintian> <package>
set -eu
lintian=$1 deb=$2
fail() { printf 'lintian-test: %s\n' "$*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb (the debian_package fixture makes it)"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# Tags never fail lintian itself here (--fail-on none): a failure is lintian's own (an unreadable
# package, a broken installation).
start=$(date +%s)
report=$("$lintian" --fail-on none --tag-display-limit 0 "$deb" 2>"$errors") ||
  fail "lintian failed: $(cat "$errors")"
echo "lintian-test: lintian took $(( $(date +%s) - start )) s"
printf '%s\n' "$report" | grep '^W: ' || true
found=$(printf '%s\n' "$report" | grep '^E: ' || true)
[ -z "$found" ] || fail "lintian finds errors in the package:
$found"
echo "lintian-test: passed"

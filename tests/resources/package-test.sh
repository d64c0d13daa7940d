#!/bin/sh
# Makes the Debian package of the build (as ./dev package does), installs its files into a scratch
# root and checks that the kill switch it installs can start: the helper's unit names a program that
# is there, its socket is enabled by the package's own maintainer script, nothing runs pkexec, and
# the package depends on what the programs load by name and run; the sign-in window is unreadable.
#   package-test.sh <cpack> <build tree> <systemd-analyze>
set -eu
cpack=$1 build=$2 analyze=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { printf 'package-test: %s\n' "$*" >&2; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
set -- "$work"/out/*.deb
[ -f "$1" ] || fail "no package was made"
deb=$1
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"

units=$root/usr/lib/systemd/system
service=$units/com.morvex.mac.vpn.helpertool.service
[ -f "$service" ] || fail "no helper service in the package"
[ -f "$units/com.morvex.mac.vpn.helpertool.socket" ] || fail "no helper socket in the package"
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
[ "$exec_start" = /usr/lib/morvexvpn/MorvexVPN.app/bin/com.morvex.mac.vpn.helpertool ] ||
  fail "the service starts $exec_start, not the packaged helper"
[ -x "$root$exec_start" ] || fail "the service's program $exec_start is not in the package"
# systemd's own reading of the units inside the scratch root, with the targets and slices systemd
# (a dependency) brings: the program the service starts must be there.
for unit in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice; do
  [ -e "$units/${unit##*/}" ] || cp "$unit" "$units/"
done
report=$("$analyze" verify --root="$root" --man=no "$service" "$units/com.morvex.mac.vpn.helpertool.socket" 2>&1) ||
  fail "systemd-analyze refuses the units: $report"

# The postinst enables the socket (with systemctl, which works on a system not running systemd too).
mkdir "$work/bin"
cat >"$work/bin/systemctl" <<'FAKE'
#!/bin/sh
echo "$*" >>"$SYSTEMCTL_CALLS"
FAKE
chmod +x "$work/bin/systemctl"
[ -x "$work/control/postinst" ] || fail "the package has no postinst"
SYSTEMCTL_CALLS=$work/calls PATH="$work/bin:$PATH" "$work/control/postinst" configure ||
  fail "the postinst failed"
grep -qx 'enable com.morvex.mac.vpn.helpertool.socket' "$work/calls" ||
  fail "the postinst does not enable the helper's socket: $(cat "$work/calls" 2>/dev/null)"
: >"$work/calls"
SYSTEMCTL_CALLS=$work/calls PATH="$work/bin:$PATH" "$work/control/prerm" remove || fail "the prerm failed"
grep -qx 'disable com.morvex.mac.vpn.helpertool.socket' "$work/calls" ||
  fail "the prerm leaves the helper's socket enabled: $(cat "$work/calls")"

# The sign-in window may be run but not read by its users, so it is undumpable from its start.
signin=$root/usr/lib/morvexvpn/MorvexVPN.app/bin/MorvexVPNSignIn
[ -f "$signin" ] || fail "no sign-in window program in the package"
[ "$(stat -c %a "$signin")" = 711 ] || fail "the sign-in window program is mode $(stat -c %a "$signin"), not 711"

if grep -rlq pkexec "$root" "$work/control"; then
  fail "the package still names pkexec: $(grep -rl pkexec "$root" "$work/control")"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsqlite3-0 libsecret-1-0 nftables systemd wireguard-go openvpn strongswan-charon libssl3; do
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$needed" ||
    fail "the package does not depend on $needed: $depends"
done
echo "package-test: passed"

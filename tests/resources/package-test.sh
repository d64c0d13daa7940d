#!/bin/sh
# Takes the Debian package of the build (made as ./dev package does, by the debian_package fixture
# of tests/package), installs its files into a scratch root and checks that the kill switch it
# installs can start: the helper's unit names a program that is there, systemd accepts the units,
# the package's own maintainer scripts make the engines' user and enable the socket (and keep an administrator's choice across
# an upgrade), nothing runs pkexec, and the package depends on what its programs load by name and
# run; the sign-in window is unreadable to its users.
#   package-test.sh <package> <systemd-analyze>
set -eu
deb=$1 analyze=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { printf 'package-test: %s\n' "$*" >&2; exit 1; }

[ -f "$deb" ] || fail "no package at $deb (the debian_package fixture makes it)"
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"

socket=com.morvex.mac.vpn.helpertool.socket
units=$root/usr/lib/systemd/system
service=$units/com.morvex.mac.vpn.helpertool.service
[ -f "$service" ] || fail "no helper service in the package"
[ -f "$units/$socket" ] || fail "no helper socket in the package"
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
[ "$exec_start" = /usr/lib/morvexvpn/MorvexVPN.app/bin/com.morvex.mac.vpn.helpertool ] ||
  fail "the service starts $exec_start, not the packaged helper"
helper=$root$exec_start
[ -x "$helper" ] || fail "the service's program $exec_start is not in the package"
# systemd's own reading of the units inside the scratch root, with the targets and slices systemd
# (a dependency) brings: the program the service starts must be there.
for unit in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice; do
  [ -e "$units/${unit##*/}" ] || cp "$unit" "$units/"
done
report=$("$analyze" verify --root="$root" --man=no "$service" "$units/$socket" 2>&1) ||
  fail "systemd-analyze refuses the units: $report"

# The maintainer scripts as dpkg runs them for a root other than / (DPKG_ROOT): the real
# deb-systemd-helper acts inside the scratch root, and systemctl reads the state it left there.
for script in postinst prerm postrm; do [ -x "$work/control/$script" ] || fail "the package has no $script"; done
maint() {
  DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=morvexvpn DPKG_MAINTSCRIPT_NAME=$1 "$work/control/$1" "$2" ${3:+"$3"} \
    >>"$work/maint.log" 2>&1 || fail "the $1 failed ($2): $(cat "$work/maint.log")"
}
state() { systemctl --root="$root" is-enabled "$socket" 2>/dev/null || true; }
[ -f "$root/usr/lib/sysusers.d/morvexvpn.conf" ] || fail "no sysusers file for the engines' user in the package"
mkdir -p "$root/etc"  # a system's root has one: the user database goes there
maint postinst configure
[ "$(state)" = enabled ] || fail "a first installation leaves the helper's socket $(state), not enabled"
# The engines' system user, made by the postinst from the package's sysusers file: no login, no home.
grep -q '^morvexvpn-engine:x:[0-9]*:[0-9]*:[^:]*:/nonexistent:/usr/sbin/nologin$' "$root/etc/passwd" ||
  fail "the postinst did not make the engines' system user: $(cat "$root/etc/passwd" 2>/dev/null)"
# An administrator disables it; an upgrade keeps that.
systemctl --root="$root" disable "$socket" >/dev/null 2>&1
maint postinst configure 0.9.0
[ "$(state)" = disabled ] || fail "an upgrade turned the disabled socket $(state)"
systemctl --root="$root" enable "$socket" >/dev/null 2>&1
maint postinst configure 0.9.0
[ "$(state)" = enabled ] || fail "an upgrade turned the enabled socket $(state)"
# Removed (units gone, socket masked), then installed again: enabled as it was.
maint prerm remove
rm -f "$units/$socket" "$service"
maint postrm remove
[ "$(state)" = masked ] || fail "after a removal the socket is $(state), not masked"
dpkg-deb -x "$deb" "$root"
maint postinst configure
[ "$(state)" = enabled ] || fail "installed again, the socket is $(state), not enabled"
# A purge leaves no trace of the socket's state.
maint prerm remove
rm -f "$units/$socket" "$service"
maint postrm remove
maint postrm purge
left=$(find "$root/etc/systemd" "$root/var/lib/systemd" -name "$socket*" 2>/dev/null)
[ -z "$left" ] || fail "a purge leaves the socket's state: $left"
dpkg-deb -x "$deb" "$root"

# The sign-in window may be run but not read by its users, so it is undumpable from its start.
signin=$root/usr/lib/morvexvpn/MorvexVPN.app/bin/MorvexVPNSignIn
[ -f "$signin" ] || fail "no sign-in window program in the package"
[ "$(stat -c %a "$signin")" = 711 ] || fail "the sign-in window program is mode $(stat -c %a "$signin"), not 711"

if grep -rlq pkexec "$root" "$work/control"; then
  fail "the package still names pkexec: $(grep -rl pkexec "$root" "$work/control")"
fi

# Dependencies: every package that owns (on this machine, which ./dev setup equipped) a file the
# programs open or run must be a dependency of the package, or one of a dependency's own.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
covered=$depends
for d in $depends; do
  covered="$covered
$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$d" 2>/dev/null | tr ',|' '\n\n' | sed 's/^ *//; s/[ (:].*//')"
done
owner() { dpkg -S "$1" 2>/dev/null | sed -n '1s/:.*//p' | sed 's/,.*//'; }
needs() {
  what=$1 file=$2
  pkg=$(owner "$file")
  [ -n "$pkg" ] || fail "no installed package has $file ($what): run ./dev setup"
  printf '%s\n' "$covered" | grep -qx "$pkg" || fail "the package does not depend on $pkg, which has $file ($what): $depends"
}
# The engines and tools the helper runs (the defaults of its packet filter and engines).
for program in /usr/sbin/nft /usr/bin/wireguard-go /usr/sbin/openvpn /usr/lib/ipsec/charon; do
  needs "run by the helper" "$program"
done
# The charon plugins the helper's charon loads: the load line of the settings it writes for charon,
# read from the helper program itself (the plugins' own "load = yes" lines aside).
plugins=$(grep -ao 'load = [a-z0-9 -]*' "$helper" | awk 'NF > 3 { for (i = 3; i <= NF; i++) print $i }' | sort -u)
[ -n "$plugins" ] || fail "no charon load line found in the helper"
for plugin in $plugins; do
  needs "charon plugin $plugin" "/usr/lib/ipsec/plugins/libstrongswan-$plugin.so"
done
# Libraries the bundle's programs open by name at their first use (no linker entry to scan).
for library in libsqlite3.so.0 libsecret-1.so.0 libcrypto.so.3; do
  grep -rlaq "$library" "$root/usr/lib/morvexvpn" || fail "no program names $library any more: update this list"
  needs "opened by name" "*/$library"
done
# The bundle's images are SVG files, read through Qt's image plugin.
images=$root/usr/lib/morvexvpn/MorvexVPN.app/Resources/Images
set -- "$images"/*.svg
[ -f "$1" ] || fail "no SVG image in $images: is the SVG plugin still needed?"
needs "reads the bundle's SVG images" "*/qt6/plugins/imageformats/libqsvg.so"
dpkg-deb -f "$deb" Recommends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -qx qt6-wayland ||
  fail "the package does not recommend qt6-wayland (the window on a Wayland session)"
echo "package-test: passed"

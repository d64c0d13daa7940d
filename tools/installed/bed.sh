#!/usr/bin/env bash
# The product as a user gets it: this machine's own operating system booted under systemd in a
# container, inside the client namespace of a local data centre (tools/datacentre), with the
# Debian package installed by dpkg so that its maintainer scripts run under the real systemd.
# Root only.
#   bed.sh up NAME STATE_DIR DEB     boots the container and installs DEB (first removing a bed of
#                                    the same NAME); STATE_DIR/env then holds what a caller sources
#   bed.sh down NAME STATE_DIR       removes it: quiet, and successful when there is nothing
#   bed.sh in NAME STATE_DIR CMD...  runs CMD inside the booted container as root (all namespaces)
#
# The container's root is an overlay of the host's / (nothing downloaded, nothing written to the
# host): its upper layer lives on a tmpfs under STATE_DIR/root. The host's own changes for
# developers' machines are undone there (./dev setup masks the system strongSwan; an installed
# system has no such step), so the starter's charon runs as it does on a user's machine. The
# container gets /dev/net/tun and CAP_NET_ADMIN; its network is NAME-client's, the desktop's side
# of the data centre, whose internet side (NAME-inet) runs the fake service on 203.0.113.2:80.
#
# Names resolve as on most desktops: systemd-resolved runs in the container (/etc/resolv.conf its
# stub, 127.0.0.53), with the data centre's home router (198.51.100.129) as the link's upstream, as
# a network manager hands it from DHCP. The host does not have it installed and must not (its package
# replaces the host's /etc/resolv.conf), so its package, the one built for the host's systemd, is
# fetched with `apt-get download` into MORVEX_BED_PACKAGES (a folder the caller keeps between
# runs; downloaded once) and installed by dpkg inside the container, on the overlay alone.
set -euo pipefail

die() { echo "bed: $*" >&2; exit 1; }
usage() { echo "usage: bed.sh up NAME STATE_DIR DEB | down NAME STATE_DIR | in NAME STATE_DIR CMD..." >&2; exit 2; }

[ $# -ge 3 ] || usage
action=$1 NAME=$2 STATE_DIR=$3
shift 3
[[ $NAME =~ ^[a-z][a-z0-9]{0,9}$ ]] || die "bad NAME '$NAME': a letter, then letters or digits, at most 10 in all"
[ "$(id -u)" -eq 0 ] || die "must run as root: it boots a container and makes network namespaces"

here=$(cd "$(dirname "$0")" && pwd)
readonly DATACENTRE=$here/../datacentre/datacentre.sh
# shellcheck source=../lib/processes.sh
. "$here/../lib/processes.sh"
readonly ROOT_DIR=$STATE_DIR/root MERGED=$STATE_DIR/root/merged ENV_FILE=$STATE_DIR/env
readonly CONSOLE_LOG=$STATE_DIR/console.log SERVICE_LOG=$STATE_DIR/fake-service.log

value() { sed -n "s/^$1=//p" "$ENV_FILE" 2>/dev/null || true; }

# The container's systemd: the child of the systemd-nspawn process this bed started.
container_pid() {
  local nspawn
  nspawn=$(value BED_NSPAWN_PID)
  [ -n "$nspawn" ] && [ "$(cat "/proc/$nspawn/comm" 2>/dev/null)" = systemd-nspawn ] || return 1
  pgrep -P "$nspawn" | head -n 1
}

in_container() {
  local pid
  pid=$(container_pid) || die "the container of '$NAME' is not running"
  nsenter -t "$pid" -a "$@"
}

remove() {
  local pid
  # The container: its nspawn ends it (a TERM asks systemd inside to power off; a KILL after).
  pid=$(value BED_NSPAWN_PID)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = systemd-nspawn ]; then stop_processes "$pid"; fi
  pid=$(value BED_SERVICE_PID)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = morvex-fake-ser ]; then stop_processes "$pid"; fi
  # Whatever still runs in the container's namespaces dies with the data centre's namespaces.
  "$DATACENTRE" down "$NAME" "$STATE_DIR/dc" >/dev/null 2>&1 || true
  if mountpoint -q "$MERGED" 2>/dev/null; then umount "$MERGED" || umount -l "$MERGED"; fi
  if mountpoint -q "$ROOT_DIR" 2>/dev/null; then umount "$ROOT_DIR" || umount -l "$ROOT_DIR"; fi
  if [ -d "$STATE_DIR" ]; then
    rmdir "$ROOT_DIR" 2>/dev/null || true
    rm -f "$ENV_FILE" "$CONSOLE_LOG" "$SERVICE_LOG" "$STATE_DIR/dpkg.log" "$STATE_DIR/apt.log"
    rmdir "$STATE_DIR" 2>/dev/null || true
  fi
}

case "$action" in
  down) remove; exit 0 ;;
  in) [ $# -gt 0 ] || usage; in_container "$@"; exit ;;
  up) [ $# -eq 1 ] || usage ;;
  *) usage ;;
esac

DEB=$1
[ -f "$DEB" ] || die "no package at '$DEB' (./dev package builds one)"
command -v systemd-nspawn >/dev/null || die "systemd-nspawn is missing: run ./dev setup (systemd-container)"
FAKE=${MORVEX_FAKE_SERVICE:-}
[ -x "$FAKE" ] || die "MORVEX_FAKE_SERVICE must name the fake service's program"
PACKAGES=${MORVEX_BED_PACKAGES:-}
[ -n "$PACKAGES" ] || die "MORVEX_BED_PACKAGES must name a folder for the packages the container adds"

remove

step=start
finished=0

on_exit() {
  [ "$finished" -eq 1 ] && return
  echo "bed: set-up of '$NAME' failed while it was to $step; removing what was made" >&2
  [ -s "$CONSOLE_LOG" ] && tail -n 20 "$CONSOLE_LOG" | sed 's/^/bed: console: /' >&2
  remove
}
trap on_exit EXIT

umask 077
mkdir -p "$STATE_DIR"
chmod 700 "$STATE_DIR"

step="fetch systemd-resolved for the container"
# The version of the host's own systemd, which the package depends on exactly.
# shellcheck disable=SC2016
systemd_version=$(dpkg-query -W -f='${Version}' systemd)
resolved_deb=$PACKAGES/systemd-resolved_${systemd_version//:/%3a}_$(dpkg --print-architecture).deb
if [ ! -f "$resolved_deb" ]; then
  mkdir -p "$PACKAGES"
  (cd "$PACKAGES" && apt-get download -q "systemd-resolved=$systemd_version") >"$STATE_DIR/apt.log" 2>&1 ||
    { cat "$STATE_DIR/apt.log" >&2; die "cannot download systemd-resolved $systemd_version (apt-get update first?)"; }
  rm -f "$STATE_DIR/apt.log"
fi
[ -f "$resolved_deb" ] || die "apt-get download left no $resolved_deb"

step="make the data centre"
"$DATACENTRE" up "$NAME" "$STATE_DIR/dc" >"$STATE_DIR/dc.log" 2>&1 || { cat "$STATE_DIR/dc.log" >&2; false; }
rm -f "$STATE_DIR/dc.log"
# shellcheck disable=SC1091
. "$STATE_DIR/dc/env"

step="start the fake service on the data centre's internet side"
# In a session of its own, with none of the caller's descriptors.
(
  close_descriptors
  exec setsid ip netns exec "$DC_INET_NS" "$FAKE" --listen "$DC_SERVICE_ADDRESS" --port 80 \
    --wireguard-uapi "$DC_WG_UAPI" --wireguard-public-key "$DC_WG_PUBLIC_KEY" \
    --openvpn-server-name "$DC_OVPN_SERVER_NAME" --openvpn-ca "$DC_OVPN_CA" --openvpn-tls-crypt "$DC_OVPN_TLS_CRYPT" \
    --ipsec-server-name "$DC_IKE_SERVER_NAME" --ipsec-ca "$DC_IKE_CA" --ipsec-psk "$DC_IPSEC_PSK" \
    --tunnel-resolver "$DC_DNS_TUNNEL" \
    </dev/null >"$SERVICE_LOG" 2>&1
) &
service_pid=$!
# setsid and ip netns exec each exec the next program, so the subshell's pid is the service's.
why=$(wait_for_line "$SERVICE_LOG" "listening on" "$service_pid" "the fake service") || die "$why"

step="lay the overlay of / on a tmpfs"
mkdir -p "$ROOT_DIR"
mount -t tmpfs -o mode=0700,size=8g "bed-$NAME" "$ROOT_DIR"
mkdir -p "$ROOT_DIR/up" "$ROOT_DIR/work" "$MERGED"
# The upper layer's top is the container's "/": as open as the host's (the tmpfs keeps others out).
chmod "$(stat -c %a /)" "$ROOT_DIR/up"
mount -t overlay "bed-$NAME" -o "lowerdir=/,upperdir=$ROOT_DIR/up,workdir=$ROOT_DIR/work" "$MERGED"

step="undo the developers' machine's own settings in the container"
# ./dev setup masks the system strongSwan, may leave a policy-rc.d and makes the engines' user; a
# user's machine has none of them.
for unit in strongswan-starter.service ipsec.service strongswan.service; do
  if [ "$(readlink "$MERGED/etc/systemd/system/$unit" 2>/dev/null)" = /dev/null ]; then rm -f "$MERGED/etc/systemd/system/$unit"; fi
done
rm -f "$MERGED/usr/sbin/policy-rc.d"
# The engines' user comes from the package's own installation, not from the host's.
if grep -q '^morvexvpn-engine:' "$MERGED/etc/passwd"; then userdel --root "$MERGED" morvexvpn-engine; fi
if grep -q '^morvexvpn-engine:' "$MERGED/etc/group"; then groupdel --root "$MERGED" morvexvpn-engine; fi
# The package's own earlier installation never leaks in from the host.
[ ! -e "$MERGED/var/lib/dpkg/info/morvexvpn.list" ] || die "the host has morvexvpn installed; remove it first"
# No terminal logins: the container has no terminals, and a getty waiting on the console only adds noise.
ln -sfn /dev/null "$MERGED/etc/systemd/system/console-getty.service"
ln -sfn /dev/null "$MERGED/etc/systemd/system/getty@.service"
cp "$DEB" "$MERGED/root/morvexvpn.deb"
cp "$resolved_deb" "$MERGED/root/systemd-resolved.deb"

step="boot the container"
(
  close_descriptors
  exec setsid systemd-nspawn -D "$MERGED" --machine="$NAME" --register=no --keep-unit -b --console=pipe \
    --network-namespace-path="/run/netns/$DC_CLIENT_NS" --capability=CAP_NET_ADMIN \
    --bind=/dev/net/tun --tmpfs=/tmp </dev/null >"$CONSOLE_LOG" 2>&1
) &
nspawn_pid=$!
{
  printf '%s=%q\n' BED_NAME "$NAME" BED_NSPAWN_PID "$nspawn_pid" BED_SERVICE_PID "$service_pid" \
    BED_ROOT "$MERGED" BED_CONSOLE_LOG "$CONSOLE_LOG" BED_SERVICE_LOG "$SERVICE_LOG"
  cat "$STATE_DIR/dc/env"
} >"$ENV_FILE"

step="wait for the container's systemd to finish booting"
state=
for ((i = 0; ; i++)); do
  kill -0 "$nspawn_pid" 2>/dev/null || die "systemd-nspawn ended: $(tail -n 5 "$CONSOLE_LOG")"
  if pid=$(container_pid) && [ -n "$pid" ]; then
    state=$(nsenter -t "$pid" -a systemctl is-system-running 2>/dev/null || true)
    case "$state" in running|degraded) break ;; esac
  fi
  if [ "$i" -ge 600 ]; then
    in_container systemctl list-jobs --no-pager >&2 || true
    die "the container's systemd did not finish booting within 60 s (state '$state')"
  fi
  sleep 0.1
done

step="install systemd-resolved, with the home router as the link's resolver"
in_container dpkg -i /root/systemd-resolved.deb >"$STATE_DIR/dpkg.log" 2>&1 || { cat "$STATE_DIR/dpkg.log" >&2; false; }
# The package's postinst may start resolved before the bus has read the policy that lets it own its
# name: the bus reads it now, and resolved starts afresh.
in_container systemctl reload dbus.service
in_container systemctl restart systemd-resolved.service
for ((i = 0; ; i++)); do
  in_container busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus GetNameOwner s \
    org.freedesktop.resolve1 >/dev/null 2>&1 && break
  if [ "$i" -ge 300 ]; then
    in_container journalctl -q -b -u systemd-resolved.service -u dbus.service --no-pager | tail -n 20 >&2
    die "systemd-resolved did not take its name on the system bus within 30 s"
  fi
  sleep 0.1
done
[ "$(in_container readlink /etc/resolv.conf)" = ../run/systemd/resolve/stub-resolv.conf ] ||
  die "systemd-resolved did not take /etc/resolv.conf: $(in_container ls -l /etc/resolv.conf)"
in_container resolvectl dns "$DC_CLIENT_INTERFACE" "$DC_DNS_ROUTER"
in_container resolvectl default-route "$DC_CLIENT_INTERFACE" yes

step="install the package with dpkg"
in_container dpkg -i /root/morvexvpn.deb >"$STATE_DIR/dpkg.log" 2>&1 || { cat "$STATE_DIR/dpkg.log" >&2; false; }

finished=1

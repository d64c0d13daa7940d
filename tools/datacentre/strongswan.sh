# The data centre's IKE responders, sourced by datacentre.sh (which defines NAME, STATE_DIR, DC_NS,
# ENV_FILE and die). One strongSwan charon of the data centre's own in NAME-dc serves both, on UDP
# 500 and 4500 of every address of the data centre, with ESP in userspace (kernel-libipsec, its
# interface ipsec0 in NAME-dc):
#
#   IKEv2  certificate (server) + EAP-MSCHAPv2 (client), pool 10.8.3.0/24
#   IKEv1  PSK + XAuth (the "IPSec" protocol), pool 10.8.4.0/24
#
# Both accept the fake service's VPN account alone (tools/fake-service/FakeService.h: kVPNUserName,
# kSamplePassword); any other user name or password is refused.
#
# Made at set-up with the openssl CLI: an ECDSA P-256 CA and a server certificate for
# IKE_SERVER_NAME (CN, SAN DNS and IP 192.0.2.1, EKU serverAuth and ikeIntermediate, key in
# PKCS#8); the CA's key is deleted once the certificate is signed. The PSK is 32 random bytes.
# What a client needs (the CA in DER, the server name, the PSK), base64, goes into the state's env
# for the fake service, which hands it out (GET /zevu/v1/ipsec/profile).
#
# charon's pid file is fixed at /var/run/charon.pid, so this charon runs in a mount namespace of its
# own whose /run is STATE_DIR/strongswan/run (a client's charon on the same host has its own).
# No updown script, no resolve plugin (/etc/resolv.conf is the host's). Everything lives in
# STATE_DIR/strongswan (0700); charon's log is charon.log there.

readonly IKE_DIR=$STATE_DIR/strongswan
readonly IKE_SERVER_NAME=vpn.zevu.invalid
readonly IKE_CHARON=/usr/lib/ipsec/charon
readonly IKE_ACCOUNT_USER=morvex0s1234567
readonly IKE_ACCOUNT_PASSWORD=fake-vpn-pa55

# The pid of this data centre's charon while it runs (by its pid in the state and its command
# line, so a stale pid of another program is never taken).
strongswan_pids() {
  local pid
  [ -f "$ENV_FILE" ] || return 0
  pid=$(sed -n 's/^DC_IKE_PID=\([0-9][0-9]*\)$/\1/p' "$ENV_FILE")
  if [ -n "$pid" ] && [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" = "$IKE_CHARON " ]; then
    echo "$pid"
  fi
}

strongswan_remove_files() { rm -rf "$IKE_DIR"; }

strongswan_conf() {
  cat <<EOF
charon {
  load = openssl kdf random nonce pem pkcs1 pkcs8 x509 revocation constraints pubkey kernel-libipsec kernel-netlink socket-default vici attr eap-identity eap-mschapv2 xauth-generic
  install_virtual_ip = no
  filelog {
    stderr {
      default = 1
    }
  }
  plugins {
    vici {
      socket = unix:///run/charon.vici
    }
    kernel-libipsec {
      load = yes
    }
  }
}
EOF
}

# The responders: one setting per line (charon reads "{ a = b  c = d }" on one line as a = "b  c = d").
strongswan_swanctl_conf() {
  cat <<EOF
connections {
  ikev2 {
    version = 2
    pools = pool-ikev2
    proposals = aes256gcm16-prfsha256-ecp256
    send_certreq = no
    local {
      auth = pubkey
      certs = server.crt
      id = $IKE_SERVER_NAME
    }
    remote {
      auth = eap-mschapv2
      eap_id = %any
    }
    children {
      ikev2 {
        local_ts = 0.0.0.0/0
        esp_proposals = aes256gcm16
      }
    }
  }
  ipsec {
    version = 1
    pools = pool-ipsec
    proposals = aes256-sha256-modp2048
    local {
      auth = psk
    }
    remote-psk {
      auth = psk
    }
    remote-xauth {
      auth = xauth
    }
    children {
      ipsec {
        local_ts = 0.0.0.0/0
        esp_proposals = aes256-sha256
      }
    }
  }
}
pools {
  pool-ikev2 {
    addrs = 10.8.3.0/24
    dns = 10.8.255.53
  }
  pool-ipsec {
    addrs = 10.8.4.0/24
    dns = 10.8.255.53
  }
}
secrets {
  eap-account {
    id = $IKE_ACCOUNT_USER
    secret = $IKE_ACCOUNT_PASSWORD
  }
  xauth-account {
    id = $IKE_ACCOUNT_USER
    secret = $IKE_ACCOUNT_PASSWORD
  }
  ike-psk {
    secret = 0s$IKE_PSK
  }
}
EOF
}

strongswan_up() {
  [ -x "$IKE_CHARON" ] || die "strongSwan's charon is missing: run ./dev setup"
  command -v swanctl >/dev/null || die "swanctl (strongswan-swanctl) is missing: run ./dev setup"
  command -v openssl >/dev/null || die "openssl is missing: run ./dev setup"
  command -v unshare >/dev/null || die "unshare (util-linux) is missing"
  local d=$IKE_DIR sw=$IKE_DIR/swanctl i
  mkdir -p -m 700 "$d" "$d/run" "$sw" "$sw/x509" "$sw/pkcs8"
  # The CA and the server's certificate.
  issue_server_certificate "$d" "Morvex data centre IKE CA" "$IKE_SERVER_NAME" "$sw/pkcs8/server.key" \
    "$sw/x509/server.crt" "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=serverAuth,1.3.6.1.5.5.8.2.2" "subjectAltName=DNS:$IKE_SERVER_NAME,IP:192.0.2.1"
  IKE_CA_DER=$(openssl x509 -in "$d/ca.crt" -outform DER | base64 -w0)
  IKE_PSK=$(head -c 32 /dev/urandom | base64 -w0)
  strongswan_conf >"$d/strongswan.conf"
  strongswan_swanctl_conf >"$sw/swanctl.conf"

  # In a session of its own, with none of the caller's descriptors, in a mount namespace whose /run
  # is the state's (its pid file and control socket land there).
  (
    close_descriptors
    export STRONGSWAN_CONF=$d/strongswan.conf
    exec setsid ip netns exec "$DC_NS" unshare --mount --propagation private \
      sh -c 'mount --bind "$0" /run && exec '"$IKE_CHARON" "$d/run" </dev/null >"$d/charon.log" 2>&1
  ) &
  IKE_PID=$!
  for ((i = 0; ; i++)); do
    [ -S "$d/run/charon.vici" ] && break
    kill -0 "$IKE_PID" 2>/dev/null || die "charon ended at start: $(tail -n 3 "$d/charon.log" 2>/dev/null)"
    [ "$i" -lt 600 ] || die "charon made no control socket within 30 s"
    sleep 0.05
  done
  # swanctl reads its own plugin list from the host's strongswan.conf: what it prints goes to a log.
  STRONGSWAN_CONF=$d/strongswan.conf swanctl --load-all --file "$sw/swanctl.conf" --uri "unix://$d/run/charon.vici" \
    >"$d/swanctl.log" 2>&1 || die "charon refused the responders: $(grep -v '^plugin\|^opening' "$d/swanctl.log" | tail -n 3)"
  # The secrets were handed over; charon keeps them in memory only.
  rm -f "$sw/swanctl.conf"
}

# The lines of the state's env that tell of the IKE responders.
strongswan_env() {
  printf '%s=%q\n' \
    DC_IKE_SERVER_NAME "$IKE_SERVER_NAME" \
    DC_IKE_CA "$IKE_CA_DER" \
    DC_IPSEC_PSK "$IKE_PSK" \
    DC_IKE_PORT 500 \
    DC_IKEV2_POOL 10.8.3.0/24 \
    DC_IPSEC_POOL 10.8.4.0/24 \
    DC_IKE_PID "$IKE_PID"
}

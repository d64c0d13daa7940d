# The data centre's certificates, sourced by datacentre.sh for its OpenVPN servers and its IKE
# responders: each makes a CA of its own and a server certificate it signs, with the openssl CLI.

# issue_server_certificate DIR CA_NAME SERVER_NAME SERVER_KEY SERVER_CERT EXTENSION...
# A CA (DIR/ca.crt, CN CA_NAME) and a server certificate for SERVER_NAME (CN) that it signs, with
# the given X.509v3 extension lines, valid 30 days; ECDSA P-256, keys in PKCS#8. The server's key
# goes to SERVER_KEY and its certificate to SERVER_CERT. The CA's key and the working files are
# deleted once the certificate is signed, so nothing can sign another.
issue_server_certificate() {
  local d=$1 ca_name=$2 server_name=$3 key=$4 cert=$5
  shift 5
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$d/ca.key" 2>/dev/null
  openssl req -new -x509 -key "$d/ca.key" -days 30 -subj "/CN=$ca_name" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$d/ca.crt" 2>/dev/null
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$key" 2>/dev/null
  openssl req -new -key "$key" -subj "/CN=$server_name" -out "$d/server.csr" 2>/dev/null
  printf '%s\n' "$@" >"$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial -days 30 \
    -extfile "$d/server.ext" -out "$cert" 2>/dev/null
  rm -f "$d/ca.key" "$d/server.csr" "$d/server.ext" "$d/ca.srl"
}

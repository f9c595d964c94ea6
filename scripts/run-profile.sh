# Sourced by scripts/run and by the run's integration test: a run profile (the XDG folders, a
# private runtime folder, the deployment secrets file and the TLS material, all private to the
# user) and the KELD test server on loopback.
#
#   profile_prepare PROFILE    folders, secrets and certificates (made once, kept while valid)
#   profile_env PROFILE        exports the profile's environment for the client
#   profile_install_certs PROFILE FOLDER
#                              the client's three files into FOLDER (the "certs" beside tlhost)
#   keld_start PROFILE KELDSERVER DIRECTORY
#                              starts the server, waits for its ports, exports TALVORO_KELD_PORTS
#   keld_stop                  stops it (also on exit, through the caller's trap)

profile_prepare() {
  local profile=$1
  (
    umask 077
    mkdir -p "$profile"/{home,config,data,state,cache,runtime,pki}
    chmod 700 "$profile" "$profile"/{home,config,data,state,cache,runtime,pki}
    local secrets="$profile/keld-secrets.conf"
    if [ ! -s "$secrets" ]; then
      local pin passphrase
      passphrase=$(openssl rand -hex 24)
      # Four lower-case letters: the hexadecimal digits of two random bytes mapped onto a to p.
      pin=$(openssl rand -hex 2 | tr '0-9a-f' 'a-p')
      printf '# Deployment secrets of this run profile (made by scripts/run).\ntransport_key_passphrase=%s\ninvitation_pin=%s\n' \
        "$passphrase" "$pin" >"$secrets.part"
      mv "$secrets.part" "$secrets"
    fi
    chmod 600 "$secrets"
    profile_make_certificates "$profile/pki" "$secrets"
  )
}

# A CA, a server certificate for 127.0.0.1 and a client certificate whose key is enciphered with
# AES-256-CBC under the secrets file's transport key passphrase; made again when one is missing
# or expires within a day.
profile_make_certificates() {
  local pki=$1 secrets=$2 name
  for name in ca_cert server_cert client_cert; do
    if [ ! -s "$pki/$name.pem" ] || ! openssl x509 -checkend 86400 -noout -in "$pki/$name.pem" >/dev/null 2>&1; then
      rm -f "$pki"/*
      break
    fi
  done
  [ -s "$pki/client_key.pem" ] && return 0
  local passphrase
  passphrase=$(sed -n 's/^transport_key_passphrase=//p' "$secrets")
  local log="$pki/openssl.log"
  {
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 365 -subj "/CN=Talvoro Run CA" \
      -keyout "$pki/ca_key.pem" -out "$pki/ca_cert.pem" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
      -keyout "$pki/server_key.pem" -out "$pki/server.csr"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n' \
      >"$pki/server.ext"
    openssl x509 -req -sha256 -days 365 -in "$pki/server.csr" -CA "$pki/ca_cert.pem" -CAkey "$pki/ca_key.pem" \
      -set_serial 0x"$(openssl rand -hex 8)" -extfile "$pki/server.ext" -out "$pki/server_cert.pem"
    TALVORO_RUN_KEY_PASS=$passphrase openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
      -aes-256-cbc -pass env:TALVORO_RUN_KEY_PASS -out "$pki/client_key.pem.part"
    TALVORO_RUN_KEY_PASS=$passphrase openssl req -new -sha256 -subj "/CN=Talvoro Run Client" \
      -key "$pki/client_key.pem.part" -passin env:TALVORO_RUN_KEY_PASS -out "$pki/client.csr"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=clientAuth\n' \
      >"$pki/client.ext"
    openssl x509 -req -sha256 -days 365 -in "$pki/client.csr" -CA "$pki/ca_cert.pem" -CAkey "$pki/ca_key.pem" \
      -set_serial 0x"$(openssl rand -hex 8)" -extfile "$pki/client.ext" -out "$pki/client_cert.pem"
  } >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  mv "$pki/client_key.pem.part" "$pki/client_key.pem"
}

profile_env() {
  local profile=$1
  export HOME="$profile/home"
  export XDG_CONFIG_HOME="$profile/config"
  export XDG_DATA_HOME="$profile/data"
  export XDG_STATE_HOME="$profile/state"
  export XDG_CACHE_HOME="$profile/cache"
  export XDG_RUNTIME_DIR="$profile/runtime"
  export TMPDIR="$profile/runtime"
  export TALVORO_KELD_SECRETS_FILE="$profile/keld-secrets.conf"
}

profile_install_certs() {
  local profile=$1 folder=$2 name
  (
    umask 077
    mkdir -p "$folder"
    chmod 700 "$folder"
    for name in ca_cert client_cert client_key; do
      if ! cmp -s "$profile/pki/$name.pem" "$folder/$name.pem"; then
        cp "$profile/pki/$name.pem" "$folder/$name.pem.part"
        chmod 600 "$folder/$name.pem.part"
        mv "$folder/$name.pem.part" "$folder/$name.pem"
      fi
    done
  )
}

KELD_PID=
keld_start() {
  local profile=$1 server=$2 directory=$3
  local ports="$profile/runtime/keld-ports"
  rm -f "$ports"
  "$server" --directory "$directory" --certificate "$profile/pki/server_cert.pem" \
    --key "$profile/pki/server_key.pem" --ports-file "$ports" >"$profile/runtime/keldserver.log" 2>&1 &
  KELD_PID=$!
  local waited=0
  while [ ! -s "$ports" ]; do
    if ! kill -0 "$KELD_PID" 2>/dev/null || [ "$waited" -ge 300 ]; then
      cat "$profile/runtime/keldserver.log" >&2
      echo "the KELD test server did not start" >&2
      keld_stop
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  local plain tls tunnel
  read -r _ plain _ tls _ tunnel <"$ports"
  export TALVORO_KELD_PORTS="$plain,$tunnel,$tls"
}

keld_stop() {
  if [ -n "$KELD_PID" ]; then
    kill -TERM "$KELD_PID" 2>/dev/null || true
    wait "$KELD_PID" 2>/dev/null || true
    KELD_PID=
  fi
}

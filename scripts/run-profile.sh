# Sourced by scripts/run and by the run's integration test: a run profile (the XDG folders, a
# private runtime folder, the deployment secrets file and the TLS material, all private to the
# user) and the KELD test server on loopback.
#
#   profile_prepare PROFILE    folders, secrets and certificates (made once, kept while valid)
#   profile_env PROFILE [SECRETS]
#                              exports the profile's environment for the client (the secrets
#                              file PROFILE/keld-secrets.conf unless SECRETS names another)
#   profile_user PROFILE USER X Y WIDTH HEIGHT
#                              a user's profile PROFILE/USER (XDG and runtime folders, 0700)
#                              whose settings, before its first start, name USER at the server
#                              127.0.0.1 and place the main window at X,Y in WIDTH by HEIGHT
#   profile_install_certs PROFILE FOLDER
#                              the client's three files into FOLDER (the "certs" beside tlhost)
#   storage_start PROFILE WEBPEER KEY_PREFIX
#                              starts the file storage stand-in (tests/peers/webpeer's storage
#                              role) on 127.0.0.1 over TLS, asking for the run's client
#                              certificate, and sets STORAGE_LINE to the directory line naming it
#   storage_stop               stops it
#   pulse_start PROFILE        a private sound server (null speaker, a tone as microphone),
#                              exported as PULSE_SERVER; pulse_stop stops it
#   keld_start PROFILE KELDSERVER DIRECTORY [STATE]
#                              starts the server, waits for its ports, exports TALVORO_KELD_PORTS;
#                              with STATE the server keeps its numbering and held chats there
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
# or expires within a day, and when the client key does not open with the secrets file's
# passphrase (the secrets file was made anew or edited): the key and its passphrase are one unit,
# and the old passphrase is gone, so the key and its certificate are made anew under the new one.
profile_make_certificates() {
  local pki=$1 secrets=$2 name
  local passphrase
  passphrase=$(sed -n 's/^transport_key_passphrase=//p' "$secrets")
  for name in ca_cert server_cert client_cert; do
    if [ ! -s "$pki/$name.pem" ] || ! openssl x509 -checkend 86400 -noout -in "$pki/$name.pem" >/dev/null 2>&1; then
      rm -f "$pki"/*
      break
    fi
  done
  if [ -s "$pki/client_key.pem" ]; then
    TALVORO_RUN_KEY_PASS=$passphrase openssl pkey -in "$pki/client_key.pem" -passin env:TALVORO_RUN_KEY_PASS \
      -noout >/dev/null 2>&1 && return 0
    rm -f "$pki"/*
  fi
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
  local profile=$1 secrets=${2:-$1/keld-secrets.conf}
  export HOME="$profile/home"
  export XDG_CONFIG_HOME="$profile/config"
  export XDG_DATA_HOME="$profile/data"
  export XDG_STATE_HOME="$profile/state"
  export XDG_CACHE_HOME="$profile/cache"
  export XDG_RUNTIME_DIR="$profile/runtime"
  export TMPDIR="$profile/runtime"
  export TALVORO_KELD_SECRETS_FILE="$secrets"
}

# The settings file is the application's default QSettings: organisation "Talvoro" (the host's),
# application "Sendaro" (the plug-in's). Written only while it does not exist, so what the client
# stored (its sign-in, its window) is kept.
profile_user() {
  local profile=$1 user=$2 x=$3 y=$4 width=$5 height=$6
  local folder="$profile/$user"
  (
    umask 077
    mkdir -p "$folder"/{home,config,data,state,cache,runtime}
    chmod 700 "$folder" "$folder"/{home,config,data,state,cache,runtime}
    local settings="$folder/config/Talvoro/Sendaro.conf"
    if [ ! -e "$settings" ]; then
      mkdir -p "$(dirname "$settings")"
      chmod 700 "$(dirname "$settings")"
      printf '[Geometry]\nwindow\\x=%s\nwindow\\y=%s\nwindow\\width=%s\nwindow\\height=%s\n\n[LoginData]\nuser=%s\nserver=127.0.0.1\n' \
        "$x" "$y" "$width" "$height" "$user" >"$settings.part"
      mv "$settings.part" "$settings"
    fi
  )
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

# The storage's signing secret is made for each start and handed over in files only (the web
# peer's settings and the server's directory, both private to the user): the server names it to
# the clients in their sign-in replies. The peer keeps the files in memory, for as long as it runs.
STORAGE_PID=
STORAGE_LINE=
storage_start() {
  local profile=$1 webpeer=$2 prefix=$3
  local folder="$profile/runtime/storage"
  (umask 077 && mkdir -p "$folder")
  chmod 700 "$folder"
  local secret
  secret=$(openssl rand -hex 24)
  (umask 077 && printf '{"prefix": "%s", "secret": "%s", "base": "st", "quote_uid": false}\n' \
    "$prefix" "$secret" >"$folder/storage.json")
  # Commands reach the peer on its standard input and it ends with their end: a FIFO opened for
  # reading and writing never ends while the peer runs.
  rm -f "$folder/commands" "$folder/webpeer.out"
  mkfifo -m 600 "$folder/commands"
  /usr/bin/python3 "$webpeer" --cert "$profile/pki/server_cert.pem" --key "$profile/pki/server_key.pem" \
    --client-ca "$profile/pki/ca_cert.pem" --storage "$folder/storage.json" \
    <>"$folder/commands" >"$folder/webpeer.out" 2>"$folder/webpeer.log" &
  STORAGE_PID=$!
  local waited=0 port=
  while [ -z "$port" ]; do
    port=$(sed -n 's/^PORTS \([0-9]*\) .*/\1/p' "$folder/webpeer.out" 2>/dev/null)
    [ -n "$port" ] && break
    if ! kill -0 "$STORAGE_PID" 2>/dev/null || [ "$waited" -ge 300 ]; then
      cat "$folder/webpeer.log" >&2
      echo "the file storage stand-in did not start" >&2
      storage_stop
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  # storage <address> <signing secret> <iis 0|1> <max file size MB> <file age limit days>
  STORAGE_LINE="storage https://127.0.0.1:$port/st $secret 0 128 30"
}

storage_stop() {
  if [ -n "$STORAGE_PID" ]; then
    kill -TERM "$STORAGE_PID" 2>/dev/null || true
    wait "$STORAGE_PID" 2>/dev/null || true
    STORAGE_PID=
  fi
}

# A private sound server for a run on its own X server: a null speaker and a microphone that
# hears a steady tone, so voice messages record something. The tone plays into a null sink of its
# own whose monitor is the microphone: it delivers in short fragments as a real microphone does
# (the server's own sine source hands its samples over in two-second blocks, of which the capture
# kept one or two 50 ms pieces each, so that a recording held little sound and its seconds, which
# wait for the second piece, began up to four seconds after the click). Its socket lies in the
# profile's private runtime folder (0700), which is why it needs no cookie.
PULSE_PID=
pulse_start() {
  local folder="$1/runtime/pulse"
  (umask 077 && mkdir -p "$folder")
  chmod 700 "$folder"
  rm -f "$folder/native"
  PULSE_RUNTIME_PATH="$folder" PULSE_STATE_PATH="$folder" HOME="$folder" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix socket=$folder/native auth-anonymous=1" \
    -L "module-null-sink sink_name=run_speaker" \
    -L "module-null-sink sink_name=run_tone" \
    -L "module-sine sink=run_tone frequency=440" \
    -L "module-remap-source source_name=run_microphone master=run_tone.monitor" >"$folder/pulseaudio.log" 2>&1 &
  PULSE_PID=$!
  local waited=0
  while [ ! -S "$folder/native" ]; do
    if ! kill -0 "$PULSE_PID" 2>/dev/null || [ "$waited" -ge 100 ]; then
      echo "the private sound server did not start; voice messages cannot be recorded" >&2
      pulse_stop
      return 0
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  export PULSE_SERVER="unix:$folder/native"
  pactl set-default-source run_microphone >/dev/null 2>&1 || true
  pactl set-default-sink run_speaker >/dev/null 2>&1 || true
}

pulse_stop() {
  if [ -n "$PULSE_PID" ]; then
    kill -TERM "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
    PULSE_PID=
  fi
}

KELD_PID=
keld_start() {
  local profile=$1 server=$2 directory=$3 state=${4:-}
  local ports="$profile/runtime/keld-ports"
  local kept=()
  [ -n "$state" ] && kept=(--state "$state")
  rm -f "$ports"
  "$server" --directory "$directory" --certificate "$profile/pki/server_cert.pem" \
    --key "$profile/pki/server_key.pem" --ports-file "$ports" "${kept[@]}" >"$profile/runtime/keldserver.log" 2>&1 &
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

# The two clients of a run: one tlhost a user, each in its user profile's environment, on the
# shared secrets file, with an automation socket in the profile's private runtime folder
# (PROFILE/USER/runtime/automation.sock) and its output in PROFILE/USER/tlhost.log.
#
#   clients_start PROFILE TLHOST PLUGIN_DIR USER...
#                              starts them and waits (at most 60 s) until every socket is there
#   clients_stop [SECONDS]     ends them (SIGTERM, then SIGKILL after SECONDS, default 30) and
#                              sets CLIENTS_STATUS to their exit codes, one a user
#   clients_wait               waits until every client has ended, sets CLIENTS_STATUS
CLIENT_PIDS=()
CLIENT_USERS=()
CLIENTS_STATUS=()
clients_start() {
  local profile=$1 host=$2 plugin_dir=$3 user
  shift 3
  for user in "$@"; do
    local folder="$profile/$user"
    rm -f "$folder/runtime/automation.sock"
    (umask 077 && : >"$folder/tlhost.log")
    (
      profile_env "$folder" "$profile/keld-secrets.conf"
      exec "$host" --plugin-dir "$plugin_dir" --lock-folder "$folder/runtime/locks" --no-host-window \
        --automation "$folder/runtime/automation.sock" </dev/null >"$folder/tlhost.log" 2>&1
    ) &
    CLIENT_PIDS+=($!)
    CLIENT_USERS+=("$user")
  done
  local waited=0 missing
  while :; do
    missing=0
    for user in "$@"; do
      [ -S "$profile/$user/runtime/automation.sock" ] || missing=1
    done
    [ "$missing" = 0 ] && return 0
    local i
    for i in "${!CLIENT_PIDS[@]}"; do
      if ! kill -0 "${CLIENT_PIDS[$i]}" 2>/dev/null; then
        echo "the client of ${CLIENT_USERS[$i]} ended before it took commands:" >&2
        cat "$profile/${CLIENT_USERS[$i]}/tlhost.log" >&2
        clients_stop 5
        return 1
      fi
    done
    if [ "$waited" -ge 600 ]; then
      echo "the clients did not open their automation sockets" >&2
      clients_stop 5
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

clients_wait() {
  CLIENTS_STATUS=()
  local pid code
  for pid in "${CLIENT_PIDS[@]}"; do
    code=0
    wait "$pid" || code=$?
    CLIENTS_STATUS+=("$code")
  done
  CLIENT_PIDS=()
  CLIENT_USERS=()
}

clients_stop() {
  local grace=${1:-30} pid waited
  for pid in "${CLIENT_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${CLIENT_PIDS[@]}"; do
    waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((grace * 10)) ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  clients_wait
}

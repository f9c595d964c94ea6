#!/usr/bin/env bash
# What ./scripts/run --demo does without a display, in a temporary folder of its own, checked
# step by step: the shared run material, the user profiles of alice and bob, a private copy of
# tlhost with its "certs" folder, the KELD test server on the run's fixture directory (with a
# user of hostile names and a waiting message of carol's whose markup names a loopback HTTP
# listener) and both clients on one X server of their own (scripts/with-xvfb), driven through
# their automation sockets by two_clients_run_test.py.
#
# Here: the listener fetches nothing; both hosts exit 0; the sockets are 0600; nothing is written
# outside the test's folder's profile and certs, and no log holds a password.
#
#   two_clients_run_test.sh SOURCE_DIR TLHOST PLUGIN_DIR KELDSERVER
set -euo pipefail
source_dir=$1 tlhost=$2 plugin_dir=$3 keldserver=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ -z "${TWO_CLIENTS_ON_DISPLAY:-}" ]; then
  TWO_CLIENTS_ON_DISPLAY=1 exec timeout 360 "$source_dir/scripts/with-xvfb" --screen 1700x720x24 -- "$0" "$@"
fi

umask 022
work=$(mktemp -d "${TMPDIR:-/tmp}/two-clients-run.XXXXXX")
real_config=${XDG_CONFIG_HOME:-$HOME/.config}
real_data=${XDG_DATA_HOME:-$HOME/.local/share}
source "$source_dir/scripts/run-profile.sh"
listener_pid=
cleanup() {
  clients_stop 20
  keld_stop
  if [ -n "$listener_pid" ]; then
    kill "$listener_pid" 2>/dev/null || true
    wait "$listener_pid" 2>/dev/null || true
  fi
  [ -n "${TWO_CLIENTS_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# The loopback listener the hostile texts point at: every request it gets is a line of its record.
/usr/bin/python3 -c '
import http.server, sys
class Record(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[2], "a") as out:
            out.write(self.path + "\n")
        self.send_response(404)
        self.end_headers()
    do_HEAD = do_POST = do_GET
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Record)
with open(sys.argv[1] + ".part", "w") as out:
    out.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
' "$work/listener-port" "$work/listener-requests" &
listener_pid=$!
for _ in $(seq 100); do [ -s "$work/listener-port" ] && break; sleep 0.1; done
[ -s "$work/listener-port" ] || fail "the loopback listener did not start"
port=$(cat "$work/listener-port")
: >"$work/listener-requests"

directory="$work/directory.txt"
{
  cat "$source_dir/tests/data/keldserver/run-directory.txt"
  echo "user 105 mallory 0000000000000000000000000000000000000000 <img/src=http://127.0.0.1:$port/first.png> <b>Mal</b><a/href=http://127.0.0.1:$port/x>x</a>"
  echo "contact 101 105"
  echo "contact 102 105"
  echo "contact 105 101"
  echo "message 4 103 101 <img src=\"http://127.0.0.1:$port/message.png\"> and <a href=\"http://127.0.0.1:$port/link\">a link</a>"
  echo "message 5 105 102 <img src=\"http://127.0.0.1:$port/bob.png\">"
} >"$directory"

profile="$work/profile"
bin="$work/bin"
mkdir -p "$bin"
cp "$tlhost" "$bin/tlhost"
profile_prepare "$profile"
profile_install_certs "$profile" "$bin/certs"
profile_user "$profile" alice 0 0 840 640
profile_user "$profile" bob 850 0 840 640
keld_start "$profile" "$keldserver" "$directory"
marker="$work/marker"
touch "$marker"
sleep 1 # file times have a resolution of their own: what follows is strictly newer
outside=("$real_config/Talvoro" "$real_config/talvoro" "$real_config/autostart" "$real_data/Talvoro")

export QSG_RENDER_LOOP=basic
clients_start "$profile" "$bin/tlhost" "$plugin_dir" alice bob
for user in alice bob; do
  mode=$(stat -c %a "$profile/$user/runtime/automation.sock")
  [ "$mode" = 600 ] || fail "the automation socket of $user has mode $mode"
done

# The conversation, the reading, the reply and the draft across a restart of alice's client,
# which the driver restarts through the callback file it is given.
restart="$work/restart-alice"
cat >"$restart" <<EOF
source "$source_dir/scripts/run-profile.sh"
folder="$profile/alice"
rm -f "\$folder/runtime/automation.sock"
(
  profile_env "\$folder" "$profile/keld-secrets.conf"
  exec "$bin/tlhost" --plugin-dir "$plugin_dir" --lock-folder "\$folder/runtime/locks" --no-host-window \
    --automation "\$folder/runtime/automation.sock" </dev/null >>"\$folder/tlhost.log" 2>&1
) &
echo \$! >"$work/alice-again.pid"
EOF
/usr/bin/python3 "$source_dir/tests/run/two_clients_run_test.py" "$source_dir" "$profile" "$restart" ||
  { tail -n 40 "$profile"/alice/tlhost.log "$profile"/bob/tlhost.log >&2; fail "the clients did not show what they should (above)"; }

clients_wait
again=$(cat "$work/alice-again.pid")
code=0
wait "$again" 2>/dev/null || code=$?
# The restarted client is not this shell's child: its end is seen through its process.
for _ in $(seq 300); do kill -0 "$again" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$again" 2>/dev/null || { kill -KILL "$again"; fail "alice's second client did not quit"; }
[ "${CLIENTS_STATUS[0]}" = 0 ] || fail "alice's first client ended with ${CLIENTS_STATUS[0]}"
[ "${CLIENTS_STATUS[1]}" = 0 ] || fail "bob's client ended with ${CLIENTS_STATUS[1]}"
grep -q "tlhost: ended with 0" <(grep -a "ended with" "$profile/alice/tlhost.log" | tail -n 1) ||
  fail "alice's second client did not end with 0"

grep -q "^sign-in alice password$" "$profile/runtime/keldserver.log" || fail "alice did not sign in with her password"
grep -q "^sign-in bob password$" "$profile/runtime/keldserver.log" || fail "bob did not sign in with his password"
[ "$(grep -c '^sign-in alice ' "$profile/runtime/keldserver.log")" = 2 ] &&
  [ "$(grep '^sign-in alice ' "$profile/runtime/keldserver.log" | tail -n 1)" = "sign-in alice token" ] ||
  fail "alice's second start did not resume with the stored token: $(grep '^sign-in' "$profile/runtime/keldserver.log")"
grep -q "^read 101 102 " "$profile/runtime/keldserver.log" || fail "the server saw no read notice of bob's"

[ ! -s "$work/listener-requests" ] || fail "the clients fetched from the loopback listener: $(cat "$work/listener-requests")"

for place in "${outside[@]}"; do
  if [ -e "$place" ] && [ -n "$(find "$place" -newer "$marker" -print -quit)" ]; then
    fail "written outside the profile: $place"
  fi
done
stray=$(find "$work" -newer "$marker" ! -path "$profile" ! -path "$profile/*" ! -path "$bin/certs/*" ! -path "$bin/certs" \
  ! -path "$work" ! -path "$work/listener-requests" ! -path "$work/alice-again.pid" ! -path "$restart" -print)
[ -z "$stray" ] || fail "written outside the profile and certs: $stray"
for password in alice-pw bob-pw; do
  if grep -rqF -- "$password" "$profile"; then
    fail "a password was written down: $(grep -rlF -- "$password" "$profile")"
  fi
done
echo "PASS: alice and bob signed in by typing, wrote, read and replied; a draft outlived a restart"

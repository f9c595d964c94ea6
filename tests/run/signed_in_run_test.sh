#!/usr/bin/env bash
# What scripts/run does without a display, in a temporary folder of its own: a run profile, a
# private copy of tlhost with its "certs" folder, the KELD test server with the run's fixture
# directory on loopback, and tlhost on an X server of its own (scripts/with-xvfb) signing the
# fixture user in.
#
# Checks: the first start signs in with the password, the models hold the fixture's contacts
# and chats and the SIEM log has the connection; a second start against the same server signs in
# with the stored token, with a wrong password on offer, so a password sign-in would fail; tlhost
# exits 0 both times; nothing is written outside the profile and the certs folder, what is
# written is private to the user under umask 022, and no log holds the password.
#
#   signed_in_run_test.sh SOURCE_DIR TLHOST PLUGIN_DIR KELDSERVER
set -euo pipefail
source_dir=$1 tlhost=$2 plugin_dir=$3 keldserver=$4
directory="$source_dir/tests/data/keldserver/run-directory.txt"
password=alice-pw

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

umask 022
work=$(mktemp -d "${TMPDIR:-/tmp}/signed-in-run.XXXXXX")
real_home=$HOME
real_config=${XDG_CONFIG_HOME:-$HOME/.config}
real_data=${XDG_DATA_HOME:-$HOME/.local/share}
real_runtime=${XDG_RUNTIME_DIR:-}
source "$source_dir/scripts/run-profile.sh"
cleanup() {
  keld_stop
  rm -rf "$work"
}
trap cleanup EXIT

profile="$work/profile"
bin="$work/bin"
mkdir -p "$bin"
cp "$tlhost" "$bin/tlhost"
profile_prepare "$profile"
profile_install_certs "$profile" "$bin/certs"
keld_start "$profile" "$keldserver" "$directory"
marker="$work/marker"
touch "$marker"
sleep 1 # file times have a resolution of their own: what follows is strictly newer
profile_env "$profile"

# The client's own places in the real user folders, to see that nothing lands there.
outside=("$real_config/Talvoro" "$real_config/talvoro" "$real_config/autostart" "$real_data/Talvoro")
[ -n "$real_runtime" ] && outside+=("$real_runtime/talvoro")

export QSG_RENDER_LOOP=basic
run_host() { # STDIN_PASSWORD OUTPUT
  local code=0
  printf '%s\n' "$1" | timeout 150 "$source_dir/scripts/with-xvfb" --screen 1280x800x24 -- "$bin/tlhost" \
    --plugin-dir "$plugin_dir" --lock-folder "$XDG_RUNTIME_DIR/locks" --sign-in 127.0.0.1 alice - \
    --quit-when-signed-in --sign-in-timeout 120 --screenshot "$profile/main-window.png" >"$2" 2>&1 || code=$?
  [ "$code" = 0 ] || { cat "$2" >&2; fail "tlhost ended with $code"; }
}

contacts=$(grep -c '^contact 101 ' "$directory")
chats=$(awk '$1 == "message" && $4 == 101 { print $3 }' "$directory" | sort -u | wc -l)
unread=$(awk '$1 == "message" && $4 == 101' "$directory" | wc -l)

run_host "$password" "$work/first.txt"
grep -q "^tlhost: signed in as Alice Archer (with the password): $contacts contacts, $chats chats, $unread unread" \
  "$work/first.txt" ||
  { cat "$work/first.txt" >&2; fail "the first start did not sign in with $contacts contacts, $chats chats, $unread unread"; }
[ -s "$profile/main-window.png" ] || fail "no screenshot of the main window"
siem=$(find "$profile/data" -path '*/siem/log_siem_*.log' | head -n 1)
[ -n "$siem" ] && grep -q "Connected" "$siem" || fail "the SIEM log has no connection line"

# The server forgets nothing between the starts: the stored token signs in, the password offered
# on standard input is wrong and would be refused. The waiting messages are not sent again (the
# request names the highest serial number stored), nor stored twice: the unread count stays.
run_host "not-$password" "$work/second.txt"
grep -q "^tlhost: signed in as Alice Archer (stored sign-in): $contacts contacts, $chats chats, $unread unread" \
  "$work/second.txt" ||
  { cat "$work/second.txt" >&2; fail "the second start did not sign in with the stored token"; }

# Nothing outside the profile and the certs folder.
for place in "${outside[@]}"; do
  if [ -e "$place" ] && [ -n "$(find "$place" -newer "$marker" -print -quit)" ]; then
    fail "written outside the profile: $place"
  fi
done
stray=$(find "$work" -newer "$marker" ! -path "$profile" ! -path "$profile/*" ! -path "$bin/certs/*" ! -path "$bin/certs" \
  ! -path "$work" ! -path "$work/*.txt" -print)
[ -z "$stray" ] || fail "written outside the profile and certs: $stray"

# Private to the user whatever the umask: the screenshot, the logs and their folders.
open_files=$(find "$profile/main-window.png" "$(dirname "$siem")" "$bin/certs" -perm /077 -print)
[ -z "$open_files" ] || fail "open to others under umask 022: $open_files"

# No log and no file of the profile holds the password.
if grep -rqF -- "$password" "$profile" "$work/first.txt" "$work/second.txt"; then
  fail "the password was written down: $(grep -rlF -- "$password" "$profile" "$work"/*.txt)"
fi
echo "PASS: signed in with the password, then with the stored token; $contacts contacts, $chats chats, $unread unread"

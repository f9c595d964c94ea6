#!/usr/bin/env bash
# The run profile's client key and the secrets file's transport key passphrase stay one unit
# across runs: after each change to the secrets file the next profile set-up leaves a key that
# opens with the passphrase then in the file, whose certificate matches it and chains to the CA;
# with the secrets file untouched, the key and certificates are kept as they are.
#
#   run_profile_secrets_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
source "$source_dir/scripts/run-profile.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/run-profile-secrets.XXXXXX")
trap 'rm -rf "$work"' EXIT
profile=$work/profile
secrets=$profile/keld-secrets.conf
pki=$profile/pki

passphrase() { sed -n 's/^transport_key_passphrase=//p' "$secrets"; }

# The key opens with the file's passphrase (given through the environment, never the command
# line), the client certificate holds that key's public half and the CA signed it.
check_unit() {
  local step=$1
  TALVORO_TEST_PASS=$(passphrase) openssl pkey -in "$pki/client_key.pem" -passin env:TALVORO_TEST_PASS \
    -pubout -out "$work/key.pub" 2>/dev/null || fail "$step: the client key does not open with the passphrase of the secrets file"
  openssl x509 -in "$pki/client_cert.pem" -noout -pubkey >"$work/cert.pub" || fail "$step: no client certificate"
  cmp -s "$work/key.pub" "$work/cert.pub" || fail "$step: the client certificate is not the client key's"
  openssl verify -CAfile "$pki/ca_cert.pem" "$pki/client_cert.pem" >/dev/null ||
    fail "$step: the client certificate does not chain to the profile's CA"
  # Still enciphered: without the passphrase the key does not open.
  if openssl pkey -in "$pki/client_key.pem" -passin pass: -noout 2>/dev/null; then
    fail "$step: the client key is stored in the clear"
  fi
}

profile_prepare "$profile"
check_unit "first set-up"

# Unchanged secrets: nothing is made again.
cp "$pki/client_key.pem" "$work/kept_key.pem"
cp "$pki/ca_cert.pem" "$work/kept_ca.pem"
profile_prepare "$profile"
check_unit "second set-up"
cmp -s "$pki/client_key.pem" "$work/kept_key.pem" || fail "an unchanged profile made its client key again"
cmp -s "$pki/ca_cert.pem" "$work/kept_ca.pem" || fail "an unchanged profile made its CA again"

# The secrets file deleted between two runs, then its passphrase edited by hand.
changes=(delete edit)
for change in "${changes[@]}"; do
  before=$(passphrase)
  case "$change" in
  delete) rm -f "$secrets" ;;
  edit) sed -i "s/^transport_key_passphrase=.*/transport_key_passphrase=$(openssl rand -hex 24)/" "$secrets" ;;
  esac
  profile_prepare "$profile"
  [ -s "$secrets" ] || fail "$change: no secrets file after the set-up"
  [ "$(passphrase)" != "$before" ] || fail "$change: the passphrase did not change"
  check_unit "after $change"
  [ "$(stat -c %a "$secrets")" = 600 ] || fail "$change: the secrets file is not private"
  [ "$(stat -c %a "$pki/client_key.pem")" = 600 ] || fail "$change: the client key is not private"
done
echo "run profile: the client key follows the secrets file's passphrase"

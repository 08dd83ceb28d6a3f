#!/usr/bin/env bash
# Signs Windows files in place with Authenticode (osslsigncode), with the certificate the release
# is given:
#   WINDOWS_SIGN_PFX=<file.pfx> [WINDOWS_SIGN_PASSWORD_FILE=<file>] [WINDOWS_SIGN_TIMESTAMP_URL=<url>]
#   scripts/windows/authenticode.sh FILE...
# The password is read from its file by osslsigncode itself, so it never shows in a process list.
# Also run by makensis on the uninstaller before the installer embeds it.
set -euo pipefail
die() { echo "authenticode: $*" >&2; exit 1; }
pfx=${WINDOWS_SIGN_PFX:-}
password_file=${WINDOWS_SIGN_PASSWORD_FILE:-}
timestamp_url=${WINDOWS_SIGN_TIMESTAMP_URL:-}
[ -n "$pfx" ] || die "no certificate: set WINDOWS_SIGN_PFX"
[ -f "$pfx" ] || die "no certificate at $pfx"
[ -z "$password_file" ] || [ -f "$password_file" ] || die "no password file at $password_file"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (scripts/deps.sh installs it)"

args=(-pkcs12 "$pfx" -h sha256)
[ -z "$password_file" ] || args+=(-readpass "$password_file")
# An RFC 3161 time stamp keeps the signature valid after the certificate expires.
[ -z "$timestamp_url" ] || args+=(-ts "$timestamp_url")

for file in "$@"; do
  # Written beside the file and moved over it: a failed signing leaves the file as it was.
  if ! log=$(osslsigncode sign "${args[@]}" -in "$file" -out "$file.signing" 2>&1); then
    echo "$log" >&2
    rm -f "$file.signing"
    die "could not sign $file"
  fi
  mv -f "$file.signing" "$file"
done

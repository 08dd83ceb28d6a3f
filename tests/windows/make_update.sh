#!/usr/bin/env bash
# The update the Windows update test is offered, made on Linux (a Linux program started from Wine
# cannot report its status): the next version's installer on the loopback server, signed with
# the test key as a release is, and the same installer signed with the other key.
#   make_update.sh <setup.exe> <https-test folder> <port> <version>
set -euo pipefail
setup=$1 dir=$2 port=$3 version=$4
www=$dir/www/update
mkdir -p "$www"
cp "$setup" "$www/setup.exe"
comment="ostrel-desktop $version windows-x86_64"
minisign -S -s "$dir/update.key" -m "$www/setup.exe" -x "$dir/update-setup.minisig" -t "$comment" >/dev/null
minisign -S -s "$dir/other.key" -m "$www/setup.exe" -x "$dir/other-setup.minisig" -t "$comment" >/dev/null
# manifest SIGNATURE-FILE
manifest() {
  printf '{"version":"%s","notes":"Mejoras","platforms":{"windows-x86_64-nsis":{"url":"https://localhost:%s/update/setup.exe","signature":"%s"}}}\n' \
    "$version" "$port" "$(base64 -w0 "$1")"
}
manifest "$dir/update-setup.minisig" >"$www/latest.json"
manifest "$dir/other-setup.minisig" >"$www/other.json"
base64 -w0 "$dir/update.pub" >"$dir/update.pub.b64"

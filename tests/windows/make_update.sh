#!/usr/bin/env bash
# The update the Windows update test is offered, made on Linux (a Linux program started from Wine
# cannot report its status) by scripts/package.sh as a release is: the next version's installer
# on the loopback server, latest.json offering it signed with the test key, and other.json
# offering the same installer signed with the other key.
#   make_update.sh <setup.exe> <https-test folder> <port> <version>
set -euo pipefail
setup=$1 dir=$2 port=$3 version=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
www=$dir/www/update
mkdir -p "$www"
cp "$setup" "$www/setup.exe"
# offer KEY-NAME OUT: OUT/latest.json, offering www's setup.exe signed with that key.
offer() {
  "$root/scripts/package.sh" --file "windows-x86_64-nsis=$www/setup.exe" --out "$2" --version "$version" \
    --key "$dir/$1.key" --pubkey "$dir/$1.pub" --base-url "https://localhost:$port/update" --notes Mejoras >/dev/null
}
offer update "$www"
offer other "$dir/other-offer"
cp "$dir/other-offer/latest.json" "$www/other.json"
rm -rf "$dir/other-offer"
base64 -w0 "$dir/update.pub" >"$dir/update.pub.b64"

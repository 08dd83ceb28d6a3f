#!/usr/bin/env bash
# Authenticode on the release's Windows files. A throwaway CA and code-signing certificate, made
# here in the build folder, sign a package made as `make package` makes it: osslsigncode accepts
# the installer, and the program, the bridge and the uninstaller that the installer writes under
# Wine, each with a time stamp from a loopback time-stamp authority; the minisign signature is
# over the signed installer; the SDK's loader keeps Microsoft's signature. Without a certificate the build says so in one line and signs nothing; a wrong
# password fails the build instead of shipping unsigned files.
#   authenticode_test.sh <build folder> <bundle> <version>
# Run by ctest inside scripts/test-windows.sh (Wine prefix, display and wineserver ready).
set -euo pipefail
build=$1 bundle=$2 version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$build/authenticode-test
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Signed by the throwaway signer, and time-stamped by the throwaway authority.
signed() {
  local report
  report=$(osslsigncode verify -CAfile "$work/ca.pem" -TSA-CAfile "$work/ca.pem" -in "$1" 2>&1) &&
    grep -q "Timestamp Server Signature verification: ok" <<<"$report"
}
has_signature() { osslsigncode extract-signature -in "$1" -out "$work/extracted.sig" >/dev/null 2>&1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
quiet() { "$@" >/dev/null 2>&1 || { echo "authenticode_test: $* failed" >&2; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway signing CA"
quiet openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Throwaway signer"
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
quiet openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 -extfile signer.ext
printf 'contraseña de prueba\n' > password
printf 'otra\n' > wrong-password
quiet openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.pfx -passout file:password
quiet minisign -G -f -W -p update.pub -s update.key
quiet openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Throwaway time stamps"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
quiet openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out tsa.pem -days 2 -extfile tsa.ext
echo 01 > tsa-serial
cat > tsa.cnf <<'EOF'
[ tsa ]
default_tsa = authority
[ authority ]
serial = ./tsa-serial
signer_cert = ./tsa.pem
certs = ./ca.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
exec 3< <(python3 "$root/tests/windows/timestamp_server.py" "$work/tsa.cnf" & echo "$!")
read -r tsa_pid <&3
trap 'kill "$tsa_pid" 2>/dev/null || true' EXIT
read -r -t 10 tsa_port <&3 || { echo "authenticode_test: the time-stamp authority did not start" >&2; exit 1; }
# The Linux half of the package is not under test here.
mkdir -p linux/bridge
printf '#!/bin/sh\n' > linux/ostrel-desktop
printf '#!/bin/sh\n' > linux/bridge/ostrel-bridge
chmod +x linux/ostrel-desktop linux/bridge/ostrel-bridge

# Signed: the package as `make package` makes it, with the certificate named as one types it.
WINDOWS_SIGN_PFX=signer.pfx WINDOWS_SIGN_PASSWORD_FILE=password \
  WINDOWS_SIGN_TIMESTAMP_URL=http://127.0.0.1:$tsa_port/ "$root/scripts/package.sh" --bundle linux --windows-bundle "$bundle" --out signed --version "$version" \
  --key update.key --pubkey update.pub > package.log 2>&1 || { cat package.log >&2; exit 1; }
setup=$work/signed/ostrel-desktop-$version-windows-x86_64-setup.exe
signed "$setup" || fail "the installer is not signed"
minisign -V -q -p update.pub -m "$setup" >/dev/null || fail "the minisign signature is not over the signed installer"
if grep -q "not signed with Authenticode" package.log; then fail "a signed build says it is unsigned"; fi
has_signature "$bundle/ostrel-desktop.exe" && fail "the build's own program was signed in place"

# What the installer writes: installed silently under Wine into a folder of its own, then removed
# with the uninstaller so that the prefix is as before.
dest=$(mktemp -d /tmp/ostrel-authenticode.XXXXXX)
rmdir "$dest"
timeout 120 wine "$setup" /S "/D=$(winepath -w "$dest")" >/dev/null 2>&1 || fail "the signed installer failed"
for file in ostrel-desktop.exe bridge/ostrel-bridge.exe uninstall.exe; do
  signed "$dest/$file" || fail "the installed $file is not signed"
done
if [ -f "$bundle/WebView2Loader.dll" ]; then
  cmp -s "$bundle/WebView2Loader.dll" "$dest/WebView2Loader.dll" || fail "the loader was changed"
fi
if [ -f "$dest/uninstall.exe" ]; then
  timeout 120 wine "$dest/uninstall.exe" /S >/dev/null 2>&1 || fail "the signed uninstaller failed"
  for _ in $(seq 60); do [ -e "$dest" ] || break; sleep 0.5; done
  [ ! -e "$dest" ] || fail "the signed uninstaller left $dest"
fi
rm -rf "$dest"

# Unsigned: one line says so, and nothing is signed.
env -u WINDOWS_SIGN_PFX "$root/scripts/package-windows.sh" --bundle "$bundle" --out unsigned --version "$version" \
  > unsigned.out 2> unsigned.err || fail "the unsigned build failed"
[ "$(grep -c . unsigned.err)" = 1 ] && grep -q "not signed with Authenticode" unsigned.err ||
  fail "an unsigned build should say so in one line, said: $(cat unsigned.err)"
has_signature "$(cat unsigned.out)" && fail "an installer built without a certificate is signed"

# A wrong password: the build fails and leaves no installer.
if WINDOWS_SIGN_PFX=$work/signer.pfx WINDOWS_SIGN_PASSWORD_FILE=$work/wrong-password \
  "$root/scripts/package-windows.sh" --bundle "$bundle" --out wrong --version "$version" >/dev/null 2>&1; then
  fail "a wrong password still built a package"
fi
[ -z "$(ls -A wrong 2>/dev/null)" ] || fail "a wrong password left $(ls wrong)"

[ "$failures" = 0 ] || exit 1
echo "authenticode_test: all signed and verified"

#!/usr/bin/env bash
# Packs a built bundle as the release tarball the updater installs, signs it with minisign when
# given the secret key, and writes the update manifest (latest.json) for a base URL.
#
#   scripts/package.sh --bundle DIR [--out DIR] [--version V] [--key SECRET_KEY]
#                      [--base-url https://…] [--notes TEXT] [--pubkey PUBLIC_KEY]
#                      [--windows-bundle DIR]
#
# The version defaults to the one the bundle was built with (build_settings.json in the
# generated/ folder of its build).
#
# With --windows-bundle, the Windows installer of that bundle is built too
# (scripts/package-windows.sh, which signs the Windows files with Authenticode when given a
# certificate), signed with the same key and listed in the same latest.json.
#
# The key may also come as OSTREL_SIGNING_KEY, the base URL as OSTREL_RELEASE_BASE_URL and the
# notes as OSTREL_RELEASE_NOTES. An encrypted key asks for its password on the terminal, or
# reads it from the file named by OSTREL_SIGNING_PASSWORD_FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bundle=""
out=""
version=""
key=${OSTREL_SIGNING_KEY:-}
base_url=${OSTREL_RELEASE_BASE_URL:-}
notes=${OSTREL_RELEASE_NOTES:-}
pubkey="$root/keys/ostrel-update.pub"
windows_bundle=""
target=linux-x86_64
kind=tar

die() { echo "package: $*" >&2; exit 1; }

while (($#)); do
  case "$1" in
    --bundle) bundle=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --base-url) base_url=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --pubkey) pubkey=$2; shift 2 ;;
    --windows-bundle) windows_bundle=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done

[ -n "$bundle" ] || die "give the built bundle with --bundle DIR"
[ -x "$bundle/ostrel-desktop" ] || die "$bundle/ostrel-desktop is missing or not executable: build first"
[ -x "$bundle/bridge/ostrel-bridge" ] || die "$bundle/bridge/ostrel-bridge is missing: the bundle has no bridge service"
if [ -z "$version" ]; then
  . "$root/scripts/bundle-version.sh"
  version=$(bundle_version "$bundle")
fi
out=${out:-$bundle/../package}
base_url=${base_url%/}
if [ -n "$base_url" ]; then
  [[ "$base_url" == https://* ]] || die "the base URL must be an HTTPS address (the program refuses anything else)"
  [ -n "$key" ] || die "latest.json needs a signed tarball: give the secret key with --key or OSTREL_SIGNING_KEY"
fi

name="ostrel-desktop-$version-$target.tar.gz"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The tarball holds one folder named after the program: the bundle, its icons and a desktop entry.
top="$stage/ostrel-desktop"
mkdir -p "$top"
cp -a "$bundle/." "$top/"
if [ ! -d "$top/icons" ]; then
  mkdir -p "$top/icons"
  cp "$root"/icons/*.png "$top/icons/"
fi
# Named after the application id, which the program's windows carry as their class (X11) and
# app id (Wayland): that is how docks match a window to this entry and show its icon.
cat > "$top/io.ostrel.bridge.desktop" <<'EOF'
[Desktop Entry]
Type=Application
Name=Ostrel
Comment=Ostrel — conecta tu negocio
Exec=ostrel-desktop
Icon=ostrel-desktop
Terminal=false
Categories=Network;Security;
StartupWMClass=io.ostrel.bridge
EOF

rm -f "$out/$name" "$out/$name.minisig" "$out/latest.json"
# Same bundle, same bytes: fixed order, owners and times, and no name or time in the gzip header.
mtime=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" \
  -C "$stage" -cf - ostrel-desktop | gzip -9n > "$out/$name"
echo "package: $out/$name"

windows_name=""
if [ -n "$windows_bundle" ]; then
  windows_setup=$("$root/scripts/package-windows.sh" --bundle "$windows_bundle" --out "$out" --version "$version")
  windows_name=$(basename "$windows_setup")
  echo "package: $windows_setup"
fi

[ -n "$key" ] || { echo "package: not signed (no secret key given)"; exit 0; }
[ -f "$key" ] || die "no secret key at $key"

# sign_file FILE TARGET
sign_file() {
  rm -f "$1.minisig"
  local sign=(minisign -S -s "$key" -m "$1" -t "ostrel-desktop $version $2")
  if [ -n "${OSTREL_SIGNING_PASSWORD_FILE:-}" ]; then
    "${sign[@]}" < "$OSTREL_SIGNING_PASSWORD_FILE" >/dev/null
  else
    "${sign[@]}" >/dev/null
  fi
  # A release signed with a key the program does not trust would be refused by every copy.
  minisign -V -q -p "$pubkey" -m "$1" >/dev/null ||
    die "the signature does not verify with $pubkey: the program would refuse this release"
  echo "package: $1.minisig"
}
sign_file "$out/$name" "$target"
[ -z "$windows_name" ] || sign_file "$out/$windows_name" windows-x86_64

[ -n "$base_url" ] || exit 0
win_signature=""
[ -z "$windows_name" ] || win_signature=$(base64 -w0 "$out/$windows_name.minisig")
VERSION="$version" NOTES="$notes" URL="$base_url/$name" KEY="$target-$kind" \
  SIGNATURE=$(base64 -w0 "$out/$name.minisig") PUB_DATE=$(date -u +%Y-%m-%dT%H:%M:%SZ) \
  WIN_URL="$base_url/$windows_name" WIN_SIGNATURE="$win_signature" \
  node -e '
    const e = process.env;
    const platforms = { [e.KEY]: { url: e.URL, signature: e.SIGNATURE } };
    if (e.WIN_SIGNATURE) platforms["windows-x86_64-nsis"] = { url: e.WIN_URL, signature: e.WIN_SIGNATURE };
    const manifest = { version: e.VERSION, notes: e.NOTES, pub_date: e.PUB_DATE, platforms };
    process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
  ' > "$out/latest.json"
echo "package: $out/latest.json (publish it at …/desktop/latest.json, the tarball at $base_url/$name)"

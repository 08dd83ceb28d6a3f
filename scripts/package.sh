#!/usr/bin/env bash
# Packs the release: the files the updater installs, signed with minisign when given the secret
# key, and the update manifest (latest.json) that offers them at a base URL.
#
#   scripts/package.sh [--bundle DIR] [--windows-bundle DIR] [--file PLATFORM=FILE]...
#                      [--out DIR] [--version V] [--key SECRET_KEY] [--pubkey PUBLIC_KEY]
#                      [--base-url https://…] [--notes TEXT]
#
# What it packs, each one entry of latest.json's platforms, in this order:
#   --bundle DIR          a built Linux bundle, as the release tarball (linux-x86_64-tar);
#   --windows-bundle DIR  a built Windows bundle, as its installer (windows-x86_64-nsis), made by
#                         scripts/package-windows.sh, which signs the Windows files with
#                         Authenticode when given a certificate;
#   --file PLATFORM=FILE  a file already built for that platform (linux-x86_64-tar or
#                         windows-x86_64-nsis), put in the output folder under its own name.
#
# The version defaults to the one the bundle was built with (build_settings.json in the
# generated/ folder of its build); with --file alone it must be given, and so must --out.
#
# The key may also come as OSTREL_SIGNING_KEY, the base URL as OSTREL_RELEASE_BASE_URL and the
# notes as OSTREL_RELEASE_NOTES. An encrypted key asks for its password on the terminal, or
# reads it from the file named by OSTREL_SIGNING_PASSWORD_FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bundle=""
windows_bundle=""
files=()
out=""
version=""
key=${OSTREL_SIGNING_KEY:-}
base_url=${OSTREL_RELEASE_BASE_URL:-}
notes=${OSTREL_RELEASE_NOTES:-}
pubkey="$root/keys/ostrel-update.pub"
# The platforms of latest.json the program looks for, and the target that a signature's trusted
# comment names for each: a release for one target is refused by the other.
declare -A targets=([linux-x86_64-tar]=linux-x86_64 [windows-x86_64-nsis]=windows-x86_64)

die() { echo "package: $*" >&2; exit 1; }

while (($#)); do
  case "$1" in
    --bundle) bundle=$2; shift 2 ;;
    --windows-bundle) windows_bundle=$2; shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --base-url) base_url=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --pubkey) pubkey=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done

[ -n "$bundle$windows_bundle" ] || ((${#files[@]})) ||
  die "give what to pack: --bundle DIR, --windows-bundle DIR or --file PLATFORM=FILE"
if [ -n "$bundle" ]; then
  [ -x "$bundle/ostrel-desktop" ] || die "$bundle/ostrel-desktop is missing or not executable: build first"
  [ -x "$bundle/bridge/ostrel-bridge" ] || die "$bundle/bridge/ostrel-bridge is missing: the bundle has no bridge service"
fi
platforms=" ${bundle:+linux-x86_64-tar }${windows_bundle:+windows-x86_64-nsis }"
for file in "${files[@]}"; do
  [[ "$file" == ?*=* ]] && [ -n "${targets[${file%%=*}]:-}" ] ||
    die "--file takes PLATFORM=FILE with PLATFORM one of: ${!targets[*]}"
  [ -f "${file#*=}" ] || die "no file at ${file#*=}"
  [[ "$platforms" != *" ${file%%=*} "* ]] || die "two files for ${file%%=*}: latest.json offers one for each platform"
  platforms+="${file%%=*} "
done
if [ -z "$version" ]; then
  [ -n "$bundle$windows_bundle" ] || die "give the version with --version"
  . "$root/scripts/bundle-version.sh"
  version=$(bundle_version "${bundle:-$windows_bundle}")
fi
[ -n "$out" ] || [ -n "$bundle$windows_bundle" ] || die "give the output folder with --out"
out=${out:-${bundle:-$windows_bundle}/../package}
base_url=${base_url%/}
if [ -n "$base_url" ]; then
  [[ "$base_url" == https://* ]] || die "the base URL must be an HTTPS address (the program refuses anything else)"
  [ -n "$key" ] || die "latest.json needs a signed tarball: give the secret key with --key or OSTREL_SIGNING_KEY"
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/latest.json"
# What latest.json lists, as PLATFORM=FILE, in its order.
entries=()

# The tarball holds one folder named after the program: the bundle, its icons and a desktop entry.
pack_tarball() {
  local name="ostrel-desktop-$version-linux-x86_64.tar.gz"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  local top="$stage/ostrel-desktop"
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

  rm -f "$out/$name" "$out/$name.minisig"
  # Same bundle, same bytes: fixed order, owners and times, and no name or time in the gzip header.
  local mtime=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" \
    -C "$stage" -cf - ostrel-desktop | gzip -9n > "$out/$name"
  echo "package: $out/$name"
  entries+=("linux-x86_64-tar=$out/$name")
}
[ -z "$bundle" ] || pack_tarball

if [ -n "$windows_bundle" ]; then
  windows_setup=$("$root/scripts/package-windows.sh" --bundle "$windows_bundle" --out "$out" --version "$version")
  rm -f "$windows_setup.minisig"
  echo "package: $windows_setup"
  entries+=("windows-x86_64-nsis=$windows_setup")
fi

for file in "${files[@]}"; do
  dest="$out/$(basename "${file#*=}")"
  [ "${file#*=}" -ef "$dest" ] || cp "${file#*=}" "$dest"
  rm -f "$dest.minisig"
  echo "package: $dest"
  entries+=("${file%%=*}=$dest")
done

[ -n "$key" ] || { echo "package: not signed (no secret key given)"; exit 0; }
[ -f "$key" ] || die "no secret key at $key"

# sign_file FILE TARGET: FILE.minisig, whose trusted comment names the version and the target.
sign_file() {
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
for entry in "${entries[@]}"; do
  sign_file "${entry#*=}" "${targets[${entry%%=*}]}"
done

[ -n "$base_url" ] || exit 0
# write_manifest PLATFORM=FILE…: each file offered at the base URL under its name, with the
# Base64 of its .minisig file.
write_manifest() {
  node -e '
    const { readFileSync } = require("fs");
    const { basename } = require("path");
    const [version, notes, pubDate, baseUrl, ...entries] = process.argv.slice(1);
    const platforms = {};
    for (const entry of entries) {
      const file = entry.slice(entry.indexOf("=") + 1);
      platforms[entry.slice(0, entry.indexOf("="))] = {
        url: `${baseUrl}/${basename(file)}`,
        signature: readFileSync(`${file}.minisig`).toString("base64"),
      };
    }
    const manifest = { version, notes, pub_date: pubDate, platforms };
    process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
  ' "$version" "$notes" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$base_url" "$@"
}
write_manifest "${entries[@]}" > "$out/latest.json"
echo "package: $out/latest.json (publish it at …/desktop/latest.json, the files it lists at $base_url/)"

#!/usr/bin/env bash
# Builds the Windows installer of a built Windows bundle with makensis:
#   scripts/package-windows.sh --bundle DIR --out DIR [--version V] [--unsigned]
# and prints its path. The version defaults to the one the bundle was built with. The minisign
# signature and latest.json are scripts/package.sh's.
#
# Given a certificate (WINDOWS_SIGN_PFX, WINDOWS_SIGN_PASSWORD_FILE, WINDOWS_SIGN_TIMESTAMP_URL:
# scripts/windows/authenticode.sh), the program, every other program file of the bundle that is
# not signed yet, the uninstaller and the installer are signed with Authenticode. Files that come
# signed by their maker (WebView2Loader.dll) keep that signature. Without one it says so once;
# --unsigned (the builds' own test installers) neither signs nor says it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle="" out="" version="" unsigned=0
die() { echo "package-windows: $*" >&2; exit 1; }
while (($#)); do
  case "$1" in
    --bundle) bundle=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --unsigned) unsigned=1; shift ;;
    *) die "unknown option $1" ;;
  esac
done
[ -n "$bundle" ] && [ -n "$out" ] || die "give --bundle and --out"
[ -f "$bundle/ostrel-desktop.exe" ] || die "$bundle/ostrel-desktop.exe is missing: make windows first"
[ -f "$bundle/bridge/ostrel-bridge.exe" ] || die "$bundle/bridge/ostrel-bridge.exe is missing"
if [ -z "$version" ]; then
  . "$root/scripts/bundle-version.sh"
  version=$(bundle_version "$bundle")
fi
mkdir -p "$out"
setup="$(cd "$out" && pwd)/ostrel-desktop-$version-windows-x86_64-setup.exe"
bundle=$(cd "$bundle" && pwd)

nsis=()
if [ -n "${WINDOWS_SIGN_PFX:-}" ] && [ "$unsigned" = 0 ]; then
  sign="$root/scripts/windows/authenticode.sh"
  # makensis runs the uninstaller's signing from a folder of its own.
  absolute() { if [[ "$1" = /* ]]; then echo "$1"; else echo "$PWD/$1"; fi; }
  export WINDOWS_SIGN_PFX=$(absolute "$WINDOWS_SIGN_PFX")
  [ -z "${WINDOWS_SIGN_PASSWORD_FILE:-}" ] || export WINDOWS_SIGN_PASSWORD_FILE=$(absolute "$WINDOWS_SIGN_PASSWORD_FILE")
  # Signed copies: the build's own files stay as the linker wrote them.
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  cp -a "$bundle/." "$stage/"
  while IFS= read -r -d '' file; do
    osslsigncode extract-signature -in "$file" -out "$stage/.signature" >/dev/null 2>&1 || "$sign" "$file"
    rm -f "$stage/.signature"
  done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  bundle=$stage
  nsis+=(-DAUTHENTICODE="$sign")
elif [ "$unsigned" = 0 ]; then
  echo "package-windows: the Windows files are not signed with Authenticode (no WINDOWS_SIGN_PFX given)" >&2
fi

makensis -V2 -DVERSION="$version" -DBUNDLE="$bundle" -DICON="$root/icons/icon.ico" \
  -DOUTFILE="$setup" "${nsis[@]}" "$root/scripts/windows/installer.nsi" >/dev/null
[ -z "${sign:-}" ] || "$sign" "$setup"
echo "$setup"

#!/usr/bin/env bash
# Builds the Windows installer of a built Windows bundle with makensis:
#   scripts/package-windows.sh --bundle DIR --out DIR --version V
# and prints its path. Signing and latest.json are scripts/package.sh's (--windows-setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle="" out="" version=""
die() { echo "package-windows: $*" >&2; exit 1; }
while (($#)); do
  case "$1" in
    --bundle) bundle=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done
[ -n "$bundle" ] && [ -n "$out" ] && [ -n "$version" ] || die "give --bundle, --out and --version"
[ -f "$bundle/ostrel-desktop.exe" ] || die "$bundle/ostrel-desktop.exe is missing: make windows first"
[ -f "$bundle/bridge/ostrel-bridge.exe" ] || die "$bundle/bridge/ostrel-bridge.exe is missing"
mkdir -p "$out"
setup="$(cd "$out" && pwd)/ostrel-desktop-$version-windows-x86_64-setup.exe"
makensis -V2 -DVERSION="$version" -DBUNDLE="$(cd "$bundle" && pwd)" -DICON="$root/icons/icon.ico" \
  -DOUTFILE="$setup" "$root/scripts/windows/installer.nsi" >/dev/null
echo "$setup"

#!/usr/bin/env bash
# Installs a release tarball for the current user: the bundle in a folder the user can write
# (so the program can update itself), and a launcher in the applications menu.
#
#   scripts/install.sh TARBALL [--prefix DIR] [--pubkey PUBLIC_KEY]
#
# The prefix defaults to $XDG_DATA_HOME (~/.local/share): the bundle goes to PREFIX/ostrel-desktop,
# the launcher to PREFIX/applications/io.ostrel.bridge.desktop. When TARBALL.minisig lies beside
# the tarball, the signature is checked against the release key first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

tarball=""
prefix=${XDG_DATA_HOME:-$HOME/.local/share}
pubkey="$root/keys/ostrel-update.pub"

die() { echo "install: $*" >&2; exit 1; }

while (($#)); do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --pubkey) pubkey=$2; shift 2 ;;
    -*) die "unknown option $1" ;;
    *) tarball=$1; shift ;;
  esac
done
[ -n "$tarball" ] || die "give the release tarball to install"
[ -f "$tarball" ] || die "no tarball at $tarball"

if [ -f "$tarball.minisig" ]; then
  minisign -V -q -p "$pubkey" -m "$tarball" >/dev/null || die "the tarball's signature does not verify with $pubkey"
fi

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
target="$prefix/ostrel-desktop"
# Staged beside the target, on the same file system, so that it can take the target's place by rename.
stage=$(mktemp -d "$prefix/.ostrel-desktop.install-XXXXXX")
trap 'rm -rf "$stage"' EXIT

tar -xzf "$tarball" -C "$stage" --no-same-owner --no-same-permissions
[ -x "$stage/ostrel-desktop/ostrel-desktop" ] || die "the tarball does not hold ostrel-desktop/ostrel-desktop"
chmod 755 "$stage/ostrel-desktop"

if [ -e "$target" ]; then
  mv -T "$target" "$stage/previous"
  if ! mv -T "$stage/ostrel-desktop" "$target"; then
    mv -T "$stage/previous" "$target"
    die "could not put the new bundle in place; the old one is back"
  fi
else
  mv -T "$stage/ostrel-desktop" "$target"
fi

# Exec is quoted as the desktop entry format wants it (reserved characters escaped inside the
# quotes, then backslashes once more for the value, and % doubled), so any prefix works.
exec_path=$(printf '%s' "$target/ostrel-desktop" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
mkdir -p "$prefix/applications"
launcher="$prefix/applications/io.ostrel.bridge.desktop"
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s"\n' "$exec_path" ;;
    Icon=*) printf 'Icon=%s\n' "$target/icons/128x128.png" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$target/io.ostrel.bridge.desktop" > "$launcher.tmp"
mv -f "$launcher.tmp" "$launcher"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$prefix/applications" 2>/dev/null || true

echo "install: $target"
echo "install: launcher $launcher"

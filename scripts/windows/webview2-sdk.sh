#!/usr/bin/env bash
# Restores the one pinned version of the web view's SDK (NuGet Microsoft.Web.WebView2) with the
# dotnet command line into <deps>/webview2, checks the package against the hash kept in
# this repository, and keeps only what the program uses: WebView2.h, the x64 loader DLL, and
# the runtime version the SDK targets (read from its options header, which is not used).
# Without dotnet it says so in one line and leaves nothing: the build then has no web view.
set -euo pipefail
deps=$(realpath -m "${1:?usage: webview2-sdk.sh <deps folder>}")
here=$(cd "$(dirname "$0")" && pwd)
id=Microsoft.Web.WebView2
version=$(sed -n 's/^version=//p' "$here/webview2.pin")
sha512=$(sed -n 's/^sha512=//p' "$here/webview2.pin")
out="$deps/webview2"
work="$deps/webview2-restore"

[ -f "$out/include/WebView2.h" ] && [ -f "$out/WebView2Loader.dll" ] && [ -s "$out/target-version" ] &&
  [ "$(cat "$out/version" 2>/dev/null)" = "$version" ] && exit 0

if ! command -v dotnet >/dev/null 2>&1; then
  echo "windows: web view not built: the dotnet command is missing, so the WebView2 SDK ($id $version) cannot be restored" >&2
  rm -rf "$out"
  exit 0
fi

echo "windows-libs: restoring $id $version" >&2
rm -rf "$work" "$out"
mkdir -p "$work"
# A project that builds nothing: it only names the package to download.
cat >"$work/sdk.proj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="$id" Version="[$version]" /></ItemGroup>
</Project>
PROJ
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  dotnet restore "$work/sdk.proj" --packages "$work/packages" >"$work/restore.log" 2>&1 ||
  { echo "windows: web view not built: dotnet could not restore $id $version (see $work/restore.log)" >&2; exit 1; }

pkg="$work/packages/${id,,}/$version"
nupkg="$pkg/${id,,}.$version.nupkg"
actual=$(openssl dgst -sha512 -binary "$nupkg" | base64 -w0)
if [ "$actual" != "$sha512" ]; then
  echo "windows: web view not built: $id $version does not match the SHA-512 in scripts/windows/webview2.pin" >&2
  exit 1
fi
mkdir -p "$out/include"
cp "$pkg/build/native/include/WebView2.h" "$out/include/"
cp "$pkg/build/native/x64/WebView2Loader.dll" "$out/"
sed -n 's/^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L"\([0-9.]*\)".*/\1/p' \
  "$pkg/build/native/include/WebView2EnvironmentOptions.h" >"$out/target-version"
[ -s "$out/target-version" ] || { echo "windows: web view not built: no target version in $id $version" >&2; exit 1; }
echo "$version" >"$out/version"
rm -rf "$work"

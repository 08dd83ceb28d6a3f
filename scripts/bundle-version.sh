# Sourced by the packaging scripts: the version compiled into a built bundle's program, read from
# the build's settings beside it. A manifest newer than the one the program says it runs would
# have it update for ever, so a package never guesses it. Needs the caller's `die`.
#   . scripts/bundle-version.sh; version=$(bundle_version <bundle folder>)
bundle_version() {
  local settings="$1/../generated/build_settings.json" version
  [ -f "$settings" ] || die "no $settings: give the version with --version"
  version=$(node -p 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).version' "$settings")
  [ -n "$version" ] || die "no version in $settings"
  echo "$version"
}

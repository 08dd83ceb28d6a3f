# Sourced by the scripts that run the Windows program under Wine: the prefix in the build folder
# (made once, with a virtual desktop: without a window manager, destroying windows and tray icons
# stalls) and the environment Wine needs.
#   . scripts/wine-prefix.sh; wine_environment <build folder>; wine_prefix_ready <what says it>

wine_environment() {
  export WINEPREFIX="$1/wine-prefix"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
}

# Needs DISPLAY; leaves wineserver running (-p) for the caller to stop with `wineserver -k`.
wine_prefix_ready() {
  if [ ! -f "$WINEPREFIX/.ostrel-ready" ]; then
    echo "$1: creating the Wine prefix in $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    timeout 300 wineboot -i >/dev/null 2>&1
    timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    timeout 60 wineserver -w
    touch "$WINEPREFIX/.ostrel-ready"
  fi
  wineserver -p
  timeout 60 wineboot >/dev/null 2>&1 || true
}

# Sourced by the scripts that run the Windows program under Wine: the prefix in the build folder
# (made once, with a virtual desktop: without a window manager, destroying windows and tray icons
# stalls) and the environment Wine needs.
#   . scripts/wine-prefix.sh; wine_environment <build folder>; wine_display <who> <size>;
#   wine_prefix_ready <who>

wine_environment() {
  export WINEPREFIX="$1/wine-prefix"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
}

# A display of its own (Xvfb, <width>x<height>): sets DISPLAY and xvfb_pid, which the caller
# stops. Started in a process substitution, so not a child of the shell: stopped by id only.
wine_display() {
  exec 3< <(Xvfb -displayfd 1 -screen 0 "$2x24" -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display <&3 || true
  [ -n "${display:-}" ] || { echo "$1: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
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

# Sourced by the scripts that start Windows programs: one Wine prefix of the project's own,
# never the user's default one. QM_WINEPREFIX overrides where it lives.
qm_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${QM_WINEPREFIX:-$qm_root/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine names Unix files in the locale's character set: without UTF-8, a Windows file name beyond
# ASCII cannot be created at all.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
QM_WINE=/usr/lib/wine/wine64
# The 32-bit loader, for the i686 build; it runs in the same win64 prefix through its syswow64.
QM_WINE32=/usr/lib/wine/wine
QM_WINESERVER=/usr/lib/wine/wineserver64
[ -x "$QM_WINESERVER" ] || QM_WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Whether this kernel and Wine can run 32-bit Windows programs: a kernel without 32-bit support
# answers "Exec format error", and without wine32:i386 the loader is missing.
qm_wine32_works() {
  "$QM_WINE32" --version >/dev/null 2>&1
}

# Creates the prefix once; later calls return at once. The marker is written last, so an
# interrupted set-up is redone. A prefix made before the 32-bit loader was installed has no
# syswow64, and 32-bit programs cannot start in it: it is made again.
qm_wineprefix() {
  if [ -f "$WINEPREFIX/.qm-ready" ]; then
    if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || ! qm_wine32_works; then
      return 0
    fi
    echo "Wine prefix $WINEPREFIX has no 32-bit part: making it again" >&2
    "$QM_WINESERVER" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  echo "Preparing Wine prefix $WINEPREFIX" >&2
  # Without DISPLAY wineboot is quicker and shows nothing.
  DISPLAY= "$QM_WINE" wineboot --init >/dev/null 2>&1 || true
  # Xvfb has no window manager: let Wine draw frames and captions itself.
  "$QM_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # A crashing program must end, not wait on a debugger dialog.
  "$QM_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Wine 8 does not find its own fonts here unless they sit in the prefix.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  "$QM_WINESERVER" -w
  touch "$WINEPREFIX/.qm-ready"
}

# Starts a virtual display of its own (Xvfb picks a free number and writes it once it is ready),
# exports DISPLAY and sets QM_XVFB_PID; the caller kills that process when done.
qm_virtual_display() {
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  QM_XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
}

#!/usr/bin/env bash
# Helpers for running Windows programs under wine64 inside a private X server. Source it:
#   . scripts/wine-env.sh
#   tavrel_xvfb_start              # an Xvfb of our own; sets DISPLAY and TAVREL_XVFB_PID
#   tavrel_wine_prefix DIR         # a private wine prefix, made once, fonts mapped, 96 DPI
#   tavrel_wine_dpi DPI            # the screen DPI that programs started next will see
#   tavrel_xvfb_stop               # ends the Xvfb started above (by its process id)
# Only wine64 exists here: the programs run are x86_64 builds.

export WINEDEBUG=${WINEDEBUG:--all}
# wine turns file names into Unix paths with the locale's character set
export LC_ALL=C.UTF-8
# no Mono or Gecko installers, no desktop menu entries
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

tavrel_xvfb_start() {
    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ] && continue
        Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp -dpi 96 >/dev/null 2>&1 &
        TAVREL_XVFB_PID=$!
        export DISPLAY=":${display}"
        local tries
        for tries in $(seq 1 50); do
            if xdpyinfo >/dev/null 2>&1; then
                export TAVREL_XVFB_PID
                return 0
            fi
            if ! kill -0 "$TAVREL_XVFB_PID" 2>/dev/null; then break; fi
            sleep 0.1
        done
        kill "$TAVREL_XVFB_PID" 2>/dev/null || true
    done
    echo "wine-env: no free display for Xvfb" >&2
    return 1
}

tavrel_xvfb_stop() {
    if [ -n "${TAVREL_XVFB_PID:-}" ]; then
        kill "$TAVREL_XVFB_PID" 2>/dev/null || true
        wait "$TAVREL_XVFB_PID" 2>/dev/null || true
        unset TAVREL_XVFB_PID
    fi
}

# Writes a .reg file (UTF-16, as regedit reads it) and imports it.
tavrel_wine_import_reg() {
    local text=$1 file
    file=$(mktemp --suffix=.reg)
    printf '%s' "$text" | iconv -f UTF-8 -t UTF-16 >"$file"
    wine regedit /S "$(winepath -w "$file" 2>/dev/null)" >/dev/null 2>&1
    rm -f "$file"
}

tavrel_wine_dpi() {
    local dpi_hex
    dpi_hex=$(printf '%08x' "$1")
    tavrel_wine_import_reg "Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
\"LogPixels\"=dword:${dpi_hex}

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]
\"LogPixels\"=dword:${dpi_hex}
"
    wineserver -w
}

tavrel_wine_prefix() {
    export WINEPREFIX=$1
    export WINEARCH=win64
    if [ ! -f "$WINEPREFIX/.tavrel-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.tavrel-ready"
    fi
    # Applied every time, so that a prefix made by an older script catches up. The window's
    # fonts and the message boxes' Chinese text all come from WenQuanYi Micro Hei, installed
    # by scripts/setup.sh.
    tavrel_wine_import_reg "Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
\"Microsoft YaHei\"=\"WenQuanYi Micro Hei\"
\"微软雅黑\"=\"WenQuanYi Micro Hei\"
\"SimSun\"=\"WenQuanYi Micro Hei\"
\"宋体\"=\"WenQuanYi Micro Hei\"
\"NSimSun\"=\"WenQuanYi Micro Hei\"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
\"Tahoma\"=hex(7):77,00,71,00,79,00,2d,00,6d,00,69,00,63,00,72,00,6f,00,68,00,65,00,69,00,2e,00,74,00,74,00,63,00,2c,00,57,00,65,00,6e,00,51,00,75,00,61,00,6e,00,59,00,69,00,20,00,4d,00,69,00,63,00,72,00,6f,00,20,00,48,00,65,00,69,00,00,00,00,00
\"MS Shell Dlg\"=hex(7):77,00,71,00,79,00,2d,00,6d,00,69,00,63,00,72,00,6f,00,68,00,65,00,69,00,2e,00,74,00,74,00,63,00,2c,00,57,00,65,00,6e,00,51,00,75,00,61,00,6e,00,59,00,69,00,20,00,4d,00,69,00,63,00,72,00,6f,00,20,00,48,00,65,00,69,00,00,00,00,00
\"MS Shell Dlg 2\"=hex(7):77,00,71,00,79,00,2d,00,6d,00,69,00,63,00,72,00,6f,00,68,00,65,00,69,00,2e,00,74,00,74,00,63,00,2c,00,57,00,65,00,6e,00,51,00,75,00,61,00,6e,00,59,00,69,00,20,00,4d,00,69,00,63,00,72,00,6f,00,20,00,48,00,65,00,69,00,00,00,00,00

; no window manager runs in Xvfb: wine draws the captions and frames itself
[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
\"Decorated\"=\"N\"

; the in-process window tests show and close the form dozens of times; their windows are left
; unmanaged, so that hiding one does not wait two seconds for a window manager's answer
[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\window_inprocess_tests.exe\\X11 Driver]
\"Managed\"=\"N\"
"
    tavrel_wine_dpi 96
}

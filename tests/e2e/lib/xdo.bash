# Window helpers of the end-to-end sessions, sourced inside the display server. $pid is the
# program's process (may be empty); window names are the program's own (Chinese) texts.

# Prints the failure and the visible windows, ends the program, exits 1.
fail() {
    echo "FAIL: $*"
    for x in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "  window: $(xdotool getwindowname $x)"; done
    if [ -n "${pid:-}" ]; then kill $pid 2>/dev/null; sleep 2; kill -9 $pid 2>/dev/null; fi
    exit 1
}
# The newest visible window whose name contains the text.
find_window() {
    local found=
    for x in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        case "$(xdotool getwindowname $x 2>/dev/null)" in *"$1"*) found=$x ;; esac
    done
    echo "$found"
}
# Waits (up to $2 half-seconds, default 60) for a window whose name contains the text, focuses it
# and prints its id.
window() {
    local w=
    for i in $(seq 1 ${2:-60}); do
        w=$(find_window "$1")
        [ -n "$w" ] && break
        sleep 0.5
    done
    [ -n "$w" ] || return 1
    xdotool windowfocus --sync $w 2>/dev/null
    sleep 0.4
    echo $w
}
# Waits up to 30 s until no window's name contains the text.
gone() { for i in $(seq 1 60); do [ -z "$(find_window "$1")" ] && return 0; sleep 0.5; done; return 1; }
keys() { for k in "$@"; do xdotool key --clearmodifiers "$k"; sleep 0.15; done; }
typed() { xdotool type --delay 60 "$1"; sleep 0.2; }
# Replaces the focused box's text.
retyped() { xdotool key --clearmodifiers ctrl+a; typed "$1"; }
# Ends the program with SIGTERM and waits up to $1 seconds (default 20) for it to go; after that it is
# killed and this returns 1.
end_program() {
    kill $pid 2>/dev/null
    for i in $(seq 1 $((${1:-20} * 2))); do kill -0 $pid 2>/dev/null || return 0; sleep 0.5; done
    kill -9 $pid 2>/dev/null
    return 1
}
# Logs in as the built-in administrator (the first operator) with the initial password and waits for
# the main window; its id is left in $main.
login_admin() {
    window '操作员验证' > /dev/null || fail "no login window"
    echo "login window shown"
    keys shift+Tab Down Tab
    typed abc
    keys Return
    gone '操作员验证' || fail "login not accepted"
    sleep 2
    main=$(window '电话计费管理系统') || fail "no main window"
    sleep 2
    echo "main window shown"
}

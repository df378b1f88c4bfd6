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

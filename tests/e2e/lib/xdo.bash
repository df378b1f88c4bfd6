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
# A step's line in the log, with the seconds since the session began.
note() { echo "[${SECONDS}s] $*"; }
# Starts the program in the background (its pid in $pid) and logs in as the administrator.
start_program() {
    "$WDORN" >> "$T/wdorn.log" 2>&1 &
    pid=$!
    login_admin
}
# Answers the box named 提示 with the keys given; fails with $1 when none comes within $2 s.
answer() {
    local what=$1 wait=$2; shift 2
    window '提示' $((wait * 2)) > /dev/null || fail "$what"
    keys "$@"
    sleep 0.5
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
E2E_XWD=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/xwd.py
# The X11 screen as an xwd file (read in one piece: `xwd -root` shows some Qt windows black).
screenshot() { python3 "$E2E_XWD" grab "$1" || fail "no screenshot"; }
# Runs the command (a click, a mouse move) and waits up to $POPUP_WAIT seconds (default 6) for a new
# pop-up (a menu, a hint) to show; then the screen is in $T/popup.xwd and the pop-up's place and size
# "x y w h" in $POPUP. Returns 1 when none came. (xdotool's name search does not see Qt's menus.)
popup_after() {
    local watcher
    rm -f "$T/popup.xwd.watching"
    python3 "$E2E_XWD" grab-popup "$T/popup.xwd" ${POPUP_WAIT:-6} > "$T/popup.rect" &
    watcher=$!
    for i in $(seq 1 150); do [ -e "$T/popup.xwd.watching" ] && break; sleep 0.2; done
    "$@"
    wait $watcher || return 1
    POPUP=$(cat "$T/popup.rect")
}
# Whether the number $1 is at least $2.
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0) }'; }
# Ids of the visible windows, one a line.
visible_windows() { xdotool search --onlyvisible --name . 2>/dev/null | sort; }
# Waits (up to $2 half-seconds, default 10) for a visible window not in the list $1 and prints its id.
new_window() {
    local before=$1 id
    for i in $(seq 1 ${2:-10}); do
        for id in $(visible_windows); do
            grep -qx "$id" <<< "$before" || { echo $id; return 0; }
        done
        sleep 0.5
    done
    return 1
}
# A window's place on the screen and its size as "x y width height" (xdotool counts a window
# manager's frame twice).
window_geometry() {
    xwininfo -id $1 | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
# A click at x, y ($2, $3) inside the window $1 (its client area).
click_in() {
    local X Y W H
    read X Y W H <<< "$(window_geometry $1)"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
    sleep 0.6
}
# The main window's place and size as MX MY MW MH.
main_geometry() { read MX MY MW MH <<< "$(window_geometry $main)"; }
# Stores three local calls of a few minutes ago in rusk.db (what a query of today finds).
store_recent_calls() {
    local at
    at=$(date -d '-3 min' '+%Y-%m-%d %H:%M:%S')
    sqlite3 "$WDORN_HOME/rusk.db" ".timeout 10000" "insert into pthd (PhoneNum, UserName, Dept, callNum,
        callPlace, Trk, startDateTime, Duration, coefficient, callMoney) values
        ('8001', '张三', '总经理办公室', '13900001111', '北京', 'T01', '$at', '00:01:05', '1', 0.3),
        ('8002', '李四', '财务部', '057188990011', '杭州', 'T02', '$at', '00:02:05', '1', 1.2),
        ('8003', '王五', '财务部', '114', '本地', 'T01', '$at', '00:00:30', '1', 0)" || fail "records not stored"
}
# Opens the pop-up menu of the grid in the lower part of the active work window (a right click),
# moves with the keys given and runs the item.
grid_menu() {
    xdotool mousemove $((MX + MW / 2)) $((MY + MH * 4 / 5)) click 3
    sleep 0.8
    keys "$@" Return
    sleep 2
}
# Opens 查询统计 → 查询话单, runs the query and previews its 话单列表 report (both from the grid's
# pop-up menu: the first item, then the first enabled one after it).
preview_call_list() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+c d
    sleep 2
    grid_menu Down
    [ -n "$(find_window '提示')" ] && fail "the query found nothing"
    echo "query run"
    [ -n "${1:-}" ] && { xdotool mousemove $((MX + MW - 5)) $((MY + MH / 2)); sleep 0.5; screenshot "$1"; }
    grid_menu Down Down
    sleep 2
    echo "report previewed"
}
# The text of the message window (通讯状态) in the main window's live screen, as the operator copies
# it: a click into it, Ctrl+A, Ctrl+C; the clipboard read with Tk. Needs $main.
message_window_text() {
    main_geometry
    xdotool mousemove $((MX + MW / 2)) $((MY + 100)) click 1
    sleep 0.5
    keys ctrl+a ctrl+c
    sleep 0.5
    python3 - <<'PY'
import tkinter
root = tkinter.Tk()
root.withdraw()
try:
    print(root.clipboard_get())
except tkinter.TclError:
    pass
root.destroy()
PY
}

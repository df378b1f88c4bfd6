#!/bin/bash
# End-to-end check of the control panel with modal boxes and report previews on an X11 desktop with a
# window manager, as an operator works there: a fresh program folder; wdorn started and the login
# answered as the built-in administrator; a few call records of today stored; the control panel
# brought to the front (系统管理 → 控制面板).
# - Modal boxes: 帮助 → 关于系统 closed with Escape, and the box of the panel's Windows显示属性 closed
#   with a mouse click on its 确定; each time the first click on the menu bar must open the menu.
# - Previews: from the panel's 查询统计 page, 查询话单 opened with a double click, the query run and
#   each report of the grid's pop-up menu previewed in turn. The preview must be the active, topmost
#   work window inside the main window (no window of its own, the main window active, the work area
#   showing the preview's grey); Ctrl+F4 then closes the preview (the query window is back as it was);
#   at the end Ctrl+F4 closes the query window (the control panel is back as it was).
#
#   tests/e2e/control_panel_previews.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3, python3 (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool sqlite3 python3

e2e_scratch panel
SHOTS=$(dirname "$WDORN")/e2e-shots
mkdir -p "$SHOTS"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server. The program's own (Chinese) texts: the window names below are those.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"
lib=$(dirname "$E2E_LIB")

login_admin
main_geometry
echo "main window at $MX,$MY size ${MW}x$MH"
store_recent_calls
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+s t
sleep 2

# The share of the work area (the main window less 100 px at the top for menu and tool bar and 40 at
# the bottom for the status bar) that two screenshots show alike, and the share of the second in the
# preview's grey around its pages; the second is kept as PNG. Prints "<alike> <grey>".
AREA="$MX $((MY + 100)) $MW $((MH - 140))"
same() {
    python3 - "$lib" "$1" "$2" $AREA "$SHOTS/${3:-}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import xwd
a, b = xwd.Shot(sys.argv[2]), xwd.Shot(sys.argv[3])
x, y, w, h = (int(v) for v in sys.argv[4:8])
if not sys.argv[8].endswith("/"):
    b.save_png(sys.argv[8], x, y - 100, w, h + 140)
same = grey = n = 0
for j in range(y, y + h, 3):
    for i in range(x, x + w, 3):
        n += 1
        same += sum(abs(p - q) for p, q in zip(a.rgb(i, j), b.rgb(i, j))) <= 12
        grey += b.rgb(i, j) == (128, 128, 128)
print("%.3f %.3f" % (same / n, grey / n))
PY
}
away() { xdotool mousemove $((MX + MW - 5)) $((MY + MH / 2)); sleep 0.5; }
# The first click on the menu bar's first menu must open it.
menu_opens() {
    popup_after xdotool mousemove $((MX + 30)) $((MY + 10)) click 1 || fail "$1: the first click on the menu bar was lost"
    echo "$1: the first click opened the menu at $POPUP"
    keys Escape Escape
    sleep 0.5
}

# Modal boxes, then the first click.
keys alt+h a
window '关于' > /dev/null || fail "no About box"
keys Escape
gone '关于' || fail "the About box did not close"
menu_opens "About box closed with Escape"

# The panel's page 系统管理 lists Windows显示属性 eighth on its first row; its box says why it opens
# nothing. The panel's list starts below its title (24 px) at the splitter (about 205 px in).
LIST_X=$((MX + 205)) LIST_Y=$((MY + 100))
item_at() { echo $((LIST_X + 48 + $1 * 98)) $((LIST_Y + 22)); }
read ix iy <<< "$(item_at 7)"
xdotool mousemove $ix $iy click --repeat 2 --delay 80 1
box=$(window '提示') || fail "no box for Windows显示属性"
read bx by bw bh <<< "$(window_geometry $box)"
xdotool mousemove $((bx + bw - 50)) $((by + bh - 22)) click 1
gone '提示' || fail "the box did not close on a click on 确定"
menu_opens "Box closed with a click on 确定"

# Previews from the panel's 查询统计 page: 查询话单, its first item, opened with a double click and
# the query run; then each report of its pop-up menu with the calls stored (话单列表, 主叫明细, and the
# next one).
xdotool mousemove $((MX + 75)) $((MY + 131)) click 1
sleep 1
away
screenshot "$T/panel.xwd"
windows_before=$(visible_windows)
read ix iy <<< "$(item_at 0)"
xdotool mousemove $ix $iy click --repeat 2 --delay 80 1
sleep 3
grid_menu Down
[ -n "$(find_window '提示')" ] && fail "the query found nothing"
away
screenshot "$T/query.xwd"
read s grey <<< "$(same "$T/panel.xwd" "$T/query.xwd")"
at_least "$s" 0.9 && fail "no query window in front of the control panel"
echo "query run"
for downs in 2 3 4; do
    grid_menu $(printf 'Down %.0s' $(seq 1 $downs))
    away
    screenshot "$T/preview.xwd"
    [ "$(visible_windows)" = "$windows_before" ] || fail "report $downs: the preview opened in a window of its own"
    [ "$(xdotool getactivewindow)" = "$main" ] || fail "report $downs: the main window is not active"
    read s grey <<< "$(same "$T/query.xwd" "$T/preview.xwd" "panel-preview-$downs.png")"
    echo "report $downs: $s of the work area as the query window, $grey in the preview's grey"
    at_least "$s" 0.6 && fail "report $downs: the preview is not in front"
    at_least "$grey" 0.15 || fail "report $downs: no preview in front"
    keys ctrl+F4
    sleep 1.5
    away
    screenshot "$T/closed.xwd"
    read s grey <<< "$(same "$T/query.xwd" "$T/closed.xwd")"
    echo "report $downs: preview closed, $s of the work area as the query window"
    at_least "$s" 0.9 || fail "report $downs: Ctrl+F4 did not close the preview back to the query window"
done
keys ctrl+F4
sleep 1.5
away
screenshot "$T/closed.xwd"
read s grey <<< "$(same "$T/panel.xwd" "$T/closed.xwd")"
echo "query window closed, $s of the work area as the panel"
at_least "$s" 0.9 || fail "the control panel is not back after the query window closed"

end_program
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" SHOTS
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

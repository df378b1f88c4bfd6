#!/bin/bash
# End-to-end check of the work windows around a report preview on an X11 desktop with a window
# manager, as an operator meets them: a fresh program folder; wdorn started and the login answered as
# the built-in administrator (the control panel and the live screen open); a few call records of
# today stored; 查询统计 → 查询话单 opened as the third work window, the query run and the 话单列表
# report previewed from the grid's pop-up menu. The preview must show in front (the screen changes
# over the whole work area); closed again, the query window must be back as it was (the same pixels
# over the work area, the main window's geometry unchanged). Then Ctrl+F4 closes the work windows one
# by one: each time the next one fills the work area, and after the third the empty work area shows.
#
#   tests/e2e/work_windows_preview.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, xwd, sqlite3, python3 (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool xwd sqlite3 python3

e2e_scratch mdi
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
geometry() { window_geometry $main; }
main_geometry
start_geometry=$(geometry)
echo "main window at $MX,$MY size ${MW}x$MH"

# Compares the work area (the main window less 60 px at the top for menu and tool bar and 40 at the
# bottom for the status bar) of two screenshots, and counts the empty work area's colour in the
# second. Prints "<same fraction> <workspace fraction>".
AREA="$MX $((MY + 60)) $MW $((MH - 100))"
compare() {
    python3 - "$lib" "$1" "$2" $AREA "$SHOTS/${3:-}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import xwd
a, b = xwd.Shot(sys.argv[2]), xwd.Shot(sys.argv[3])
x, y, w, h = (int(v) for v in sys.argv[4:8])
if not sys.argv[8].endswith("/"):
    b.save_png(sys.argv[8], x, y, w, h)
same = empty = n = 0
for j in range(y, y + h, 3):
    for i in range(x, x + w, 3):
        n += 1
        pa, pb = a.rgb(i, j), b.rgb(i, j)
        same += sum(abs(p - q) for p, q in zip(pa, pb)) <= 12
        empty += pb == (171, 171, 171)
print("%.3f %.3f" % (same / n, empty / n))
PY
}
at_least() { python3 -c "import sys; sys.exit(0 if float('$1') >= float('$2') else 1)"; }

store_recent_calls
preview_call_list "$T/query.xwd"
xdotool mousemove $((MX + MW - 5)) $((MY + MH / 2)); sleep 0.5
screenshot "$T/preview.xwd"
read same empty <<< "$(compare "$T/query.xwd" "$T/preview.xwd" mdi-preview.png)"
echo "preview open: $same of the work area as before"
at_least "$same" 0.6 && fail "the preview does not show in front"

# The preview's pop-up menu: its last command, 关闭.
xdotool mousemove $((MX + MW / 2)) $((MY + MH / 2)) click 3
sleep 0.8
keys Up Return
sleep 1.5
xdotool mousemove $((MX + MW - 5)) $((MY + MH / 2)); sleep 0.5
screenshot "$T/closed.xwd"
read same empty <<< "$(compare "$T/query.xwd" "$T/closed.xwd" mdi-after-preview.png)"
echo "preview closed: $same of the work area as before, $empty empty"
at_least "$same" 0.9 || fail "the query window did not come back as it was"
[ "$(geometry)" = "$start_geometry" ] || fail "main window moved: $(geometry) (was $start_geometry)"

# Ctrl+F4 closes the active work window; the next one fills the area, until none is left.
for n in 1 2 3; do
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys ctrl+F4
    sleep 1.5
    screenshot "$T/close$n.xwd"
    read same empty <<< "$(compare "$T/query.xwd" "$T/close$n.xwd" mdi-close$n.png)"
    echo "after Ctrl+F4 number $n: empty work area $empty"
    if [ $n -lt 3 ]; then
        at_least 0.02 "$empty" || fail "a work window does not fill the area after $n closed"
    else
        at_least "$empty" 0.8 || fail "work windows left after three Ctrl+F4"
    fi
done
[ "$(geometry)" = "$start_geometry" ] || fail "main window moved: $(geometry) (was $start_geometry)"

end_program
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" SHOTS
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

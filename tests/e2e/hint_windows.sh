#!/bin/bash
# End-to-end check of the hint windows on an X11 desktop with a window manager, as an operator meets
# them: a fresh program folder; wdorn started and the login answered as the built-in administrator;
# the mouse rests on the status bar's operator panel, and (with the control panel in front, so that
# the tool bar shows) on the tool bar's 话费统计 button. Each time the hint window must come up, and a
# screenshot of the X11 screen must show inside its outline the hint's light blue background and the
# dark pixels of its text, where the screen before the hint showed neither.
#
#   tests/e2e/hint_windows.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, python3 (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool python3

e2e_scratch hint
SHOTS=$(dirname "$WDORN")/e2e-shots
mkdir -p "$SHOTS"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"
lib=$(dirname "$E2E_LIB")

# Checks the hint in a screenshot against the screen before it. Prints "<background fraction> <text
# pixels>": the share of the hint window's pixels in the hint's light blue, and the dark pixels of
# text inside its outline (between the first and the last background pixel of a line) that the screen
# before did not show.
judge() {
    python3 - "$lib" "$1" "$2" $3 "$SHOTS/$4" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import xwd
before, after = xwd.Shot(sys.argv[2]), xwd.Shot(sys.argv[3])
x, y, w, h = (int(v) for v in sys.argv[4:8])
after.save_png(sys.argv[8], x - 20, y - 20, w + 40, h + 40)
background = lambda p: p[0] >= 225 and p[1] >= 235 and p[2] >= 245 and p[2] > p[0]
dark = lambda p: 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] < 160
body = text = 0
xs = range(max(0, x), min(after.width, x + w))
for j in range(max(0, y), min(after.height, y + h)):
    line = [after.rgb(i, j) for i in xs]
    inside = [k for k, p in enumerate(line) if background(p)]
    body += len(inside)
    if inside:
        for k in range(inside[0], inside[-1]):
            p = line[k]
            text += dark(p) and sum(abs(c - d) for c, d in zip(p, before.rgb(xs[k], j))) > 60
print("%.3f %d" % (body / max(len(xs) * h, 1), text))
PY
}

# Rests the mouse at x y (after a stop at the neutral point nx ny) and checks the hint that comes up;
# a try whose hint went before the screenshot is repeated, twice at most.
hint_at() {
    local what=$1 x=$2 y=$3 nx=$4 ny=$5 shot=$6 try rect body text
    for try in 1 2 3; do
        xdotool mousemove $nx $ny; sleep 1.5
        screenshot "$T/before.xwd"
        POPUP_WAIT=20 popup_after xdotool mousemove $((x - 2)) $((y - 1)) sleep 0.2 mousemove $x $y \
            || { echo "$what: no hint window (try $try)"; continue; }
        rect=$POPUP
        read body text <<< "$(judge "$T/before.xwd" "$T/popup.xwd" "$rect" "$shot")"
        echo "$what: hint at $rect, background $body, text pixels $text (try $try)"
        at_least "$body" 0.25 && at_least "$text" 20 && return 0
    done
    fail "$what: the hint window does not show its background and text"
}

login_admin
main_geometry
echo "main window at $MX,$MY size ${MW}x$MH"

# The status bar's second panel, the operator's name.
hint_at "status bar" $((MX + 60)) $((MY + MH - 9)) $((MX + MW / 2)) $((MY + MH / 2)) hint-status-bar.png

# The control panel in front brings the tool bar; its second button is 话费统计.
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+s t
sleep 2
hint_at "tool button" $((MX + 130)) $((MY + 50)) $((MX + MW / 2)) $((MY + MH / 2)) hint-tool-button.png

end_program
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" SHOTS
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

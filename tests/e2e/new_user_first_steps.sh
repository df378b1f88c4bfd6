#!/bin/bash
# End-to-end check of what a new user meets on a 1366×768 screen under a window manager: a fresh
# program folder; the login window "操作员验证" offers no minimise or maximise (a tool window with only
# the system menu, read from the hints it gives the window manager and from the actions the window
# manager allows: no minimise, maximise or resize); the login answered as the
# built-in administrator; 帮助 → Oem设置 opened from the menu lies wholly on the screen, its title bar
# included, and needs no scrolling; the dialog closed again.
#
#   tests/e2e/new_user_first_steps.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Always runs
# under its own xvfb-run (the screen size is part of the check).
# Needs: xdotool, xprop, xwininfo, xvfb-run. Exit status 0 when every check held.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool xprop xwininfo xvfb-run

e2e_scratch newuser

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"

# The window manager functions a window allows (_MOTIF_WM_HINTS: flags, functions, ...): 1 all,
# 8 minimise, 16 maximise.
functions() { xprop -id $1 _MOTIF_WM_HINTS | sed -n 's/.*= *\([^,]*\), *\([^,]*\),.*/\1 \2/p'; }

w=$(window '操作员验证') || fail "no login window"
read flags funcs <<< "$(functions $w)"
echo "login window hints: flags $flags functions $funcs"
[ -n "$funcs" ] || fail "the login window gives no window manager hints"
(( (flags & 1) && !(funcs & 1) && !(funcs & 8) && !(funcs & 16) )) \
    || fail "the login window offers minimise or maximise"
# What the window manager itself allows: move and close, never minimise (nothing would bring the
# window back), maximise or resize.
allowed=$(xprop -id $w _NET_WM_ALLOWED_ACTIONS)
echo "login window: $allowed"
[[ $allowed == *_NET_WM_ACTION_MOVE* && $allowed == *_NET_WM_ACTION_CLOSE* ]] \
    || fail "the window manager does not manage the login window"
[[ $allowed != *MINIMIZE* && $allowed != *MAXIMIZE* && $allowed != *RESIZE* ]] \
    || fail "the window manager offers to minimise, maximise or resize the login window"
login_admin

xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+h o
d=$(window 'Oem设置') || fail "no Oem settings dialog"
sleep 1
read X Y W H <<< "$(window_geometry $d)"
read L R TOP B <<< "$(xprop -id $d _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')"
echo "Oem dialog at $X,$Y ${W}x${H}, frame $L $R $TOP $B"
[ -n "$TOP" ] || fail "no frame extents"
(( X - L >= 0 && Y - TOP >= 0 && X + W + R <= 1366 && Y + H + B <= 768 )) || fail "the Oem dialog leaves the screen"
# Not cut to the screen's height: the dialog has the height its body needs, so nothing scrolls.
[ "$H" -lt $((768 - TOP - B - 24)) ] || fail "the Oem dialog is cut to the screen and scrolls"
keys Escape
gone 'Oem设置' || fail "Oem dialog still open"
end_program
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash"
E2E_SCREEN=1366x768x24 DISPLAY= run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

#!/bin/bash
# A picture of every window the main menu opens, for a reviewer to look at (nothing is compared):
# a fresh program folder on a 1366×768 screen; wdorn started and the login answered as the built-in
# administrator; the main window captured, then each main-menu command chosen through its menu keys,
# the screen captured once its window is up, and the window closed again: a new top-level window by
# Escape, else the window manager's close; a work window of the main window by Ctrl+F4 (a maximised
# work window takes the main menu away, so the next command's keys would do nothing). The pictures
# go to $WDORN_BUILD_DIR/gallery/NN-<command>.png.
#
#   tests/e2e/gallery.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Always runs
# under its own xvfb-run (the screen size is part of the pictures).
# Needs: xdotool, xwd, python3, xvfb-run. Exit status 0 when the program stayed up and every command
# left a picture of its own: a command whose new window is not the active one, or whose picture equals
# the one before it, fails the run.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool xwd python3 xvfb-run

GALLERY=$(readlink -f "${WDORN_BUILD_DIR:-$(dirname "$WDORN")}")/gallery
rm -rf "$GALLERY"
mkdir -p "$GALLERY"
e2e_scratch gallery

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"

shot() { screenshot "$T/shot.xwd"; python3 "$XWD" png "$T/shot.xwd" "$GALLERY/$1.png" || fail "no picture $1"; }
visible() { xdotool search --onlyvisible --name . 2>/dev/null | sort; }
shown() { visible | grep -qx "$1"; }

login_admin
shot 00-main
last=$(md5sum < "$GALLERY/00-main.png")

# Command name, then the keys of its menu path (the main menu's own accelerators). Left out:
# 更换操作员 and 退出系统 (they end the session), 检查新版本 (it reaches the Internet).
n=0
while read -r name path; do
    [ -n "$name" ] || continue
    n=$((n + 1))
    kill -0 $pid 2>/dev/null || fail "program ended before $name"
    shown "$main" || fail "the main window is not shown before $name"
    before=$(visible)
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys $path
    sleep 3
    file=$(printf '%02d-%s' $n "$name")
    # A new top-level window must be the active one (a work window shows inside the main window).
    opened=$(comm -13 <(echo "$before") <(visible))
    if [ -n "$opened" ]; then
        active=$(xdotool getactivewindow 2>/dev/null)
        grep -qx "$active" <<< "$opened" \
            || fail "$name: its window is not in front ($(xdotool getwindowname "$active" 2>/dev/null))"
    fi
    shot "$file"
    sum=$(md5sum < "$GALLERY/$file.png")
    [ "$sum" != "$last" ] || fail "$name: its picture equals the one before it"
    last=$sum
    echo "picture $file"
    # Close what the command opened, newest first: Escape, else the window manager's close. A key
    # goes only to that window while it is the active one: the main window's close box hides it in
    # the tray, so a close that lands there would leave nothing to drive.
    for w in $(sort -rn <<< "$opened"); do
        for close in Escape alt+F4; do
            shown "$w" || break
            xdotool windowfocus --sync $w 2>/dev/null; sleep 0.3
            [ "$(xdotool getactivewindow 2>/dev/null)" = "$w" ] || continue
            keys $close
            for i in $(seq 1 10); do shown "$w" || break; sleep 0.5; done
        done
        shown "$w" && echo "  still open: $(xdotool getwindowname $w 2>/dev/null)"
    done
    # Then the work windows, so that the main menu is back for the next command.
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    for i in 1 2 3; do keys ctrl+F4; sleep 0.5; done
done <<'COMMANDS'
NSetConnect alt+s Return
NDataRecvStyle alt+s s
NHdgsSet alt+s j
NFeiLvGuanLi alt+s f
NHuaDanXiShu alt+s h
NFreeJuXiangSet alt+s m
NYongHuSheZhi alt+s u y
NPhoneAccount alt+s u z
NOperatorSet alt+s c
NModifyPassword alt+s x
NBackupData alt+s r b
NRestoreData alt+s r h
NCompactMDB alt+s y
NHuaDanGuanLi alt+s l
NCtrlPanel alt+s t
NHuaDanLiuShui alt+s o
NChaXunHuaDan alt+c d
NHuaFeiTongJi alt+c a
NFenZuChaXun alt+c f
NYueTongJiManage alt+c g
NYueTongJi alt+c t
NZhangHaoTongJi alt+c z
N22 alt+d y
N41 alt+d c
N48 alt+d t
N43 alt+d r
NAbout alt+h a
NSoftClient alt+h c
NOemSet alt+h o
NSysHelp alt+h h
NUpgrade alt+h u
NMachineLog alt+h l
COMMANDS
kill -0 $pid 2>/dev/null || fail "program ended"
end_program
pictures=$(ls "$GALLERY"/*.png | wc -l)
echo "pictures: $pictures in $GALLERY"
[ "$pictures" -eq $((n + 1)) ]
SESSION
chmod +x "$T/session.sh"
export WDORN T GALLERY E2E_LIB="$here/lib/xdo.bash" XWD="$here/lib/xwd.py"
E2E_SCREEN=1366x768x24 DISPLAY= run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

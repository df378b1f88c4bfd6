#!/bin/bash
# End-to-end check of the operators and rights dialog as an administrator uses it: a fresh program
# folder; wdorn started and the login answered as the built-in administrator; 系统管理 →
# 操作员、操作权限设置 opened from the menu; a new user group added on its rights tab through the
# group dialog; the dialog closed; the group and its rights rows looked up in rusk.db.
#
#   tests/e2e/operator_rights.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3 (and xvfb-run without a display). Exit status 0 when every
# the group and its rights were stored.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool sqlite3

e2e_scratch ops

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
# The program's own (Chinese) texts: the window names and menu keys below are those.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"

login_admin

xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+s c
d=$(window '操作员、操作权限设置') || fail "no operators and rights dialog"
echo "operators and rights dialog shown"
# The rights tab, then its "新增分组" button.
keys ctrl+Tab
sleep 1
# From the tab bar: the group list, the rights tree, the two tick-all buttons, then "新增分组".
keys Tab Tab Tab Tab Tab space
g=$(window '新增用户分组') || fail "no group dialog"
typed "E2EGROUP"
keys Return
sleep 1
xdotool windowfocus --sync $d 2>/dev/null; sleep 0.3
keys Escape
sleep 1
[ -n "$(find_window '操作员、操作权限设置')" ] && fail "dialog still open"
groups=$(sqlite3 "file:$WDORN_HOME/rusk.db?mode=ro" "select count(*) from UserGroup where UserGroup = 'E2EGROUP'")
rights=$(sqlite3 "file:$WDORN_HOME/rusk.db?mode=ro" "select count(*) from CaoZuoQuanXian where UserGroup = 'E2EGROUP'")
echo "groups: $groups, rights rows: $rights"
end_program
[ "$groups" = 1 ] && [ "$rights" -gt 0 ]
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

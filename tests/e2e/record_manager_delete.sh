#!/bin/bash
# End-to-end check of 话单管理 over a hundred thousand calls, as an administrator clears a run of
# records: a fresh program folder; wdorn started once so that it makes its database, then ended;
# 100,000 local calls of today written into pthd by sqlite3 itself; wdorn started again, the login
# answered as the built-in administrator; 系统管理 → 话单管理 opened from the menu and 查询 run on
# its default condition (every phone, today); the fourth row made current with the keys, then
# Shift+PageDown held over many screens; 删除, its question answered 确定 and the login answered
# again. sqlite3 then finds exactly the calls of that range gone and every other call there.
#
#   tests/e2e/record_manager_delete.sh [path to wdorn] [rows]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3, python3 (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
ROWS=${2:-100000}
e2e_program "${1:-}" xdotool sqlite3 python3

e2e_scratch manager

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
source "$E2E_LIB"
source "$E2E_QUERY"
db="$WDORN_HOME/rusk.db"
write_million_calls
start_with_footer_log
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+s l
sleep 2
echo "record manager opened"
main_geometry
top= current= of=
rows_shown() { rows_shown_in DBGridEh "$@"; }
# 查询, the first button of the window's tool bar.
click_in $main $MANAGER_QUERY_X $MANAGER_BUTTON_Y
rows_shown '[ "$of" -eq $count ]' || fail "the list does not show the $count calls"
# The fourth row current (and the only one selected), then a range over many screens.
xdotool mousemove $((MX + MW / 2)) $((MY + MH / 2)) click 1
sleep 0.5
keys ctrl+Home Down Down Down
rows_shown '[ "$current" -eq 3 ]' || fail "the fourth row is not current"
xdotool key --clearmodifiers --delay 30 --repeat $PAGES shift+Next
rows_shown '[ "$current" -gt $((3 + PAGES * 10)) ]' || fail "Shift+PageDown did not move down $PAGES pages"
sleep 1
rows_shown 'true'
last=$current
echo "range: rows 3 to $last"
# 删除, the third button; 确定 to its question; the login again.
click_in $main $MANAGER_DELETE_X $MANAGER_BUTTON_Y
window '警告' 20 > /dev/null || fail "no question before the delete"
keys shift+Tab space  # 确定 (取消 has the focus first)
gone '警告' || fail "the question did not close"
window '操作员验证' 20 > /dev/null || fail "no login before the delete"
keys shift+Tab Down Tab
typed abc
keys Return
left=$((count - (last - 3 + 1)))
rows_shown '[ "$of" -eq '$left' ]' 240 || fail "the list after the delete does not show $left calls"
# Row k of the list is the call written k-th (callNum 0755 followed by 10000000 + k).
read kept gone_in_range < <(sqlite3 -separator ' ' "file:$db?mode=ro" \
    "select count(*), (select count(*) from pthd where cast(substr(callNum, 5) as integer) - 10000000 between 3 and $last)
     from pthd")
echo "sqlite3: $kept calls kept, $gone_in_range of the range left"
[ "$kept" -eq "$left" ] || fail "$kept calls kept, expected $left"
[ "$gone_in_range" -eq 0 ] || fail "$gone_in_range calls of the range are still there"
firsts=$(sqlite3 "file:$db?mode=ro" "select group_concat(cast(substr(callNum, 5) as integer) - 10000000) from
    (select callNum from pthd order by id limit 4)")
[ "$firsts" = "0,1,2,$((last + 1))" ] || fail "the calls around the range are $firsts"
end_program
exit 0
SESSION
chmod +x "$T/session.sh"
# Where the tool bar's buttons lie in the main window (the work window fills it).
export MANAGER_BUTTON_Y=${MANAGER_BUTTON_Y:-24} MANAGER_QUERY_X=${MANAGER_QUERY_X:-32} MANAGER_DELETE_X=${MANAGER_DELETE_X:-115}
export WDORN T ROWS PAGES=${PAGES:-250} E2E_LIB="$here/lib/xdo.bash" E2E_QUERY="$here/lib/callquery.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" 2>/dev/null | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

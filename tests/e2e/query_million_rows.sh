#!/bin/bash
# End-to-end check of 查询话单 over a million calls as a busy site has them: a fresh program folder;
# wdorn started once so that it makes its database, then ended; 1,000,000 local calls of today
# written into pthd by sqlite3 itself; wdorn started again, the login answered as the built-in
# administrator; 查询统计 → 查询话单 opened from the menu, "全部电话" chosen and the query run from
# the grid's context menu; the footer the grid draws (its diagnostics log) compared with the count
# and the sum sqlite3 gives for the same rows.
#
#   tests/e2e/query_million_rows.sh [path to wdorn] [rows]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3, python3 (and xvfb-run without a display). Exit status 0 when the footer
# shows sqlite3's count and sum.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
ROWS=${2:-1000000}
e2e_program "${1:-}" xdotool sqlite3 python3

e2e_scratch query

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
source "$E2E_LIB"
db="$WDORN_HOME/rusk.db"

# First start: the program makes its database.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/first.log" 2>&1 &
pid=$!
login_admin
end_program || fail "the first start did not end"

# The calls of today, spread over the day, 0.768 each, made by the database's own shell.
today=$(date +%F)
start=$(date +%s)
sqlite3 "$db" <<SQL || fail "rows not written"
pragma journal_mode=WAL;
pragma synchronous=OFF;
pragma cache_size=-262144;
with recursive s(i) as (select 0 union all select i + 1 from s where i < $ROWS - 1)
insert into pthd (PhoneNum, UserName, callNum, callPlace, Dept, Trk, AgreeNum, BAccount, Account, AccountUser,
                  startDateTime, Duration, coefficient, callMoney)
select cast(8000 + i % 500 as text), 'U' || (i % 500), '0755' || (10000000 + i), 'place', 'D' || (i % 20), '01',
       'A', 0, '', '', strftime('%Y-%m-%d %H:%M:%S', '$today', '+' || (i * 86399 / $ROWS) || ' seconds'),
       '00:01:00', '1', 0.768
from s;
SQL
echo "$ROWS rows written by sqlite3 in $(( $(date +%s) - start )) s"
read count sum < <(sqlite3 -separator ' ' "file:$db?mode=ro" \
    "select count(*), sum(callMoney) from pthd where startDateTime between '$today 00:00:00' and '$today 23:59:59'")
money=$(python3 -c "import sys; print('￥{:,.2f}'.format(float(sys.argv[1])))" "$sum")
echo "sqlite3: $count rows, sum $sum ($money)"

# Second start with the grid's footer diagnostics on.
QT_LOGGING_RULES="wdorn.grid.footer.debug=true" LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
login_admin
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+c d
sleep 2
echo "query form opened"
# The value box (third of the condition row): its first entry is 全部电话.
keys Tab Tab Down
sleep 0.5
# The grid fills the lower part of the form: its context menu repeats the tool bar, 查询 first.
eval $(xdotool getwindowgeometry --shell $main)
xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT * 3 / 4)) click 1
sleep 0.5
xdotool click 3
sleep 0.8
keys Down Return
started=$(date +%s)
echo "query started"
expected_count="主叫号码=$count"
expected_money="话费=$money"
shown=
for i in $(seq 1 600); do
    sleep 0.5
    shown=$(grep "DBGridEh1 footer:" "$T/wdorn.log" | tail -1)
    case "$shown" in *"$expected_count"*"$expected_money"*) break ;; esac
done
echo "footer after $(( $(date +%s) - started )) s: ${shown#*footer: }"
end_program
case "$shown" in *"$expected_count"*"$expected_money"*) exit 0 ;; esac
fail "footer does not show $expected_count and $expected_money"
SESSION
chmod +x "$T/session.sh"
export WDORN T ROWS E2E_LIB="$here/lib/xdo.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" 2>/dev/null | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

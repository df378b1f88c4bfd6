#!/bin/bash
# End-to-end check of reception while 查询话单 queries a million calls: a fresh program folder with
# TCP-listen reception and a comma-separated record format; wdorn started once so that it makes its
# database, then ended; 1,000,000 local calls of today written into pthd by sqlite3 itself; wdorn
# started again and logged in as the built-in administrator; a burst of 3,000 records sent by the
# exchange at once; 查询统计 → 查询话单 opened and the query over "全部电话" run from the grid's
# context menu, again each time its footer shows the totals, as long as the burst is being stored.
# Every record must be stored once, at no less than 40 records a second (the goal is 47: the
# processor stores one record a 20 ms period; the margin keeps a loaded machine from failing it),
# and the last query's footer must show sqlite3's count and sum.
#
#   tests/e2e/burst_during_query.sh [path to wdorn] [rows]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, socat, sqlite3, python3 (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
source "$here/lib/reception.bash"
ROWS=${2:-1000000}
BURST=3000
e2e_program "${1:-}" xdotool socat sqlite3 python3

e2e_scratch burst
PORT=$(free_port)
write_reception_settings "$PORT"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
source "$E2E_LIB"
source "$E2E_RECEPTION"
db="$WDORN_HOME/rusk.db"

# First start: the program makes its database.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/first.log" 2>&1 &
pid=$!
login_admin
end_program || fail "the first start did not end"

today=$(date +%F)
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
read count sum < <(sqlite3 -separator ' ' "file:$db?mode=ro" \
    "select count(*), sum(callMoney) from pthd where startDateTime between '$today 00:00:00' and '$today 23:59:59'")
money=$(python3 -c "import sys; print('￥{:,.2f}'.format(float(sys.argv[1])))" "$sum")
echo "sqlite3: $count calls of today, sum $sum ($money)"
expected="主叫号码=$count;.*话费=$money"

# The calls stored after the rows above: counted by id, so the million rows are not read again.
newest=$(db_query "select coalesce(max(id), 0) from pthd")
union=
for t in $CALL_TABLES; do union="$union${union:+ + }(select count(*) from $t where id > $([ $t = pthd ] && echo $newest || echo 0))"; done
stored() { db_query "select $union"; }
now() { date +%s.%N; }
# Completed queries: footers that show the totals.
queries() { grep -c "DBGridEh1 footer: $expected" "$T/wdorn.log"; }

# Second start with the grid's footer diagnostics on.
QT_LOGGING_RULES="wdorn.grid.footer.debug=true" LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
login_admin
listening || fail "nothing listens on port $PORT"
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+c d
sleep 2
echo "query form opened"
# The value box (third of the condition row): its first entry is 全部电话.
keys Tab Tab Down
sleep 0.5
eval $(xdotool getwindowgeometry --shell $main)
xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT * 3 / 4)) click 1
sleep 0.5
# The grid's context menu repeats the tool bar, 查询 first.
run_query() { xdotool click 3; sleep 0.8; keys Down Return; }

send_calls 0 $BURST > /dev/null &
sender=$!
first=0
for i in $(seq 1 240); do first=$(stored); [ "${first:-0}" -gt 0 ] && break; sleep 0.25; done
[ "${first:-0}" -gt 0 ] || fail "no record of the burst stored"
began=$(now)
echo "burst: the first $first records stored"

run_query
done_queries=0
asked=$(now)
n=$first
while [ "$n" -lt $BURST ]; do
    sleep 0.25
    n=$(stored)
    ended=$(now)
    if [ "$(queries)" -gt $done_queries ]; then
        done_queries=$(queries)
        echo "query $done_queries: footer totals $(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$asked" "$ended") s after it was asked, $n records stored"
        # The window is queried again while the burst goes on.
        if [ "$n" -lt $BURST ]; then run_query; asked=$(now); fi
    fi
    at_least "$ended" "$(python3 -c "print($began + 300)")" && break
done
wait $sender
rate=$(python3 -c "import sys; print('%.1f' % ((int(sys.argv[3]) - int(sys.argv[4])) / (float(sys.argv[2]) - float(sys.argv[1]))))" \
    "$began" "$ended" "$n" "$first")
echo "burst: $n of $BURST records stored, $rate records/s while 查询话单 ran $((done_queries + 1)) queries (goal >= 47, fails below 40)"
# The last query ends with its totals.
for i in $(seq 1 1200); do [ "$(queries)" -gt $done_queries ] && break; sleep 0.5; done
[ "$(queries)" -gt $done_queries ] || fail "the last query's footer does not show $expected: $(grep 'footer:' "$T/wdorn.log" | tail -1)"
echo "footer: $(grep 'footer:' "$T/wdorn.log" | tail -1 | sed 's/.*footer: //')"
[ $done_queries -ge 1 ] || fail "no query ended while the burst was stored"
total=$(calls_in 0101)
twice=$(calls_twice 0101)
end_program
[ "$total" -eq $BURST ] || fail "$total of $BURST records stored"
[ "$twice" -eq 0 ] || fail "$twice records stored twice"
at_least "$rate" 40 || fail "$rate records/s"
exit 0
SESSION
chmod +x "$T/session.sh"
export WDORN T ROWS BURST PORT E2E_LIB="$here/lib/xdo.bash" E2E_RECEPTION="$here/lib/reception.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" 2>/dev/null | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

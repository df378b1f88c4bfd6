#!/bin/bash
# End-to-end check of reception while 查询话单 queries a million calls: a fresh program folder with
# TCP-listen reception and a comma-separated record format; wdorn started once so that it makes its
# database, then ended; 1,000,000 local calls of today written into pthd by sqlite3 itself; wdorn
# started again and logged in as the built-in administrator; a burst of 3,000 records sent by the
# exchange at once; 查询统计 → 查询话单 opened and the query over "全部电话" run from the grid's
# context menu, again each time its footer shows the totals, as long as the burst is being stored.
# Every record must be stored once, at no less than 35 records a second (the goal is 47: the
# processor stores one record a 20 ms period; the margin keeps a loaded machine from failing it,
# while a copy that held reception up would bring it near 30),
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
source "$E2E_QUERY"
write_million_calls
expected="主叫号码=$count;.*话费=$money"

# The calls stored after the rows above: counted by id, so the million rows are not read again.
newest=$(db_query "select coalesce(max(id), 0) from pthd")
union=
for t in $CALL_TABLES; do union="$union${union:+ + }(select count(*) from $t where id > $([ $t = pthd ] && echo $newest || echo 0))"; done
stored() { db_query "select $union"; }
now() { date +%s.%N; }
# Completed queries: footers that show the totals.
queries() { grep -c "DBGridEh1 footer: $expected" "$T/wdorn.log"; }

start_with_footer_log
listening || fail "nothing listens on port $PORT"
open_call_query

send_calls 0 $BURST > /dev/null &
sender=$!
first=0
for i in $(seq 1 240); do first=$(stored); [ "${first:-0}" -gt 0 ] && break; sleep 0.25; done
[ "${first:-0}" -gt 0 ] || fail "no record of the burst stored"
began=$(now)
echo "burst: the first $first records stored"

run_call_query
done_queries=0
pending=1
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
        pending=0
        if [ "$n" -lt $BURST ]; then run_call_query; pending=1; asked=$(now); fi
    fi
    at_least "$ended" "$(python3 -c "print($began + 300)")" && break
done
wait $sender
rate=$(python3 -c "import sys; print('%.1f' % ((int(sys.argv[3]) - int(sys.argv[4])) / (float(sys.argv[2]) - float(sys.argv[1]))))" \
    "$began" "$ended" "$n" "$first")
echo "burst: $n of $BURST records stored, $rate records/s while 查询话单 ran $((done_queries + pending)) queries (goal >= 47, fails below 35)"
# The last query ends with its totals.
for i in $(seq 1 1200); do [ "$(queries)" -ge $((done_queries + pending)) ] && break; sleep 0.5; done
[ "$(queries)" -ge $((done_queries + pending)) ] || fail "the last query's footer does not show $expected: $(grep 'footer:' "$T/wdorn.log" | tail -1)"
echo "footer: $(grep 'footer:' "$T/wdorn.log" | tail -1 | sed 's/.*footer: //')"
[ $done_queries -ge 1 ] || fail "no query ended while the burst was stored"
total=$(calls_in 0101)
twice=$(calls_twice 0101)
end_program
[ "$total" -eq $BURST ] || fail "$total of $BURST records stored"
[ "$twice" -eq 0 ] || fail "$twice records stored twice"
at_least "$rate" 35 || fail "$rate records/s"
exit 0
SESSION
chmod +x "$T/session.sh"
export WDORN T ROWS BURST PORT E2E_LIB="$here/lib/xdo.bash" E2E_RECEPTION="$here/lib/reception.bash" \
    E2E_QUERY="$here/lib/callquery.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" 2>/dev/null | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

#!/bin/bash
# End-to-end check of the direct-dial edition without hardware (run by tools/test after ctest): the
# simulated box set up in registry/HKLM.ini with a call file of good and bad lines; wdorn started three
# times under Xvfb (first start makes the database, the extensions are then added to it); the second
# start bills each good call, the third bills nothing again; each bad line is in BoxReject.txt once,
# with its reason, and has its line in the message window (copied from it as an operator does). Then
# a call file of 1,500 calls through ten starts each ended by kill -9 at a random moment and a clean
# start: 1,500 rows, none twice. On the embedded database and, with WDORN_TEST_PG, on PostgreSQL in
# the network edition.
#
#   tests/e2e/box_calls_once.sh [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
# Needs: xvfb-run, xdotool, sqlite3, python3 with tkinter (the clipboard), psql for PostgreSQL. Exit
# status 0 when every call was stored exactly once on every database.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xvfb-run xdotool sqlite3 python3

source "$here/lib/reception.bash"
ROOT=$(mktemp -d /tmp/wdorn-e2e-XXXXXX)
trap 'drop_session_database; rm -rf "$ROOT"' EXIT

cat > "$ROOT/session.sh" <<'SESSION'
#!/bin/bash
source "$E2E_LIB"
source "$E2E_RECEPTION"
rows() { all_calls; }
# First start: the database is made; the box has no extensions yet, so nothing is billed. The call
# file is read: each bad line has its line in the message window.
start_program
sleep 2
messages=$(message_window_text)
end_program || fail "wdorn did not end"
echo "--- message window"; grep -A1 '模拟计费箱' <<< "$messages"
db_exec "insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName) values
    (1, 1, 1, '8001', '801'), (1, 1, 2, '8002', '802')" || fail "extensions not added"
# Second start: the three good calls are billed.
start_program
for i in $(seq 1 60); do [ "$(rows)" -ge 3 ] && break; sleep 0.5; done
sleep 3
n2=$(rows)
end_program || fail "wdorn did not end"
echo "calls stored after the second start: $n2"
# Third start: nothing again.
start_program
sleep 6
n3=$(rows)
end_program || fail "wdorn did not end"
echo "calls stored after the third start: $n3"
db_query "select PhoneNum, callNum, startDateTime, Duration from pthd
    union all select PhoneNum, callNum, startDateTime, Duration from gnhd
    union all select PhoneNum, callNum, startDateTime, Duration from teshuhuadan"
echo "--- BoxReject.txt"; cat "$WDORN_HOME/BoxReject.txt"
rejects=$(grep -c . "$WDORN_HOME/BoxReject.txt")
[ "$n2" -eq 3 ] || fail "expected 3 calls after the second start, found $n2"
[ "$n3" -eq 3 ] || fail "expected 3 calls after the third start, found $n3"
[ "$rejects" -eq 2 ] || fail "expected 2 rejected lines, found $rejects"
grep -q 'calls.txt:3.*2026-13-14.*时间' "$WDORN_HOME/BoxReject.txt" || fail "month 13 not rejected with its reason"
grep -q 'calls.txt:4.*机箱 7 卡 1 未配置' "$WDORN_HOME/BoxReject.txt" || fail "chassis 7 not rejected with its reason"
grep -q 'calls.txt 第 3 行不是有效话单，未计费，已记入 .*BoxReject.txt：时间 "2026-13-14' <<< "$messages" \
    || fail "month 13 not in the message window"
grep -q 'calls.txt 第 4 行不是有效话单，未计费，已记入 .*BoxReject.txt：机箱 7 卡 1 未配置' <<< "$messages" \
    || fail "chassis 7 not in the message window"
n=0
for t in $CALL_TABLES; do n=$((n + $(db_query "select count(*) from $t where callNum = '*21#'" || echo 0))); done
[ "$n" -eq 1 ] || fail "*21# not stored as dialled"

# A call file of 1,500 calls; ten starts, each ended by kill -9 at a random moment while the box
# thread delivers, then a clean start: every call stored, none twice.
python3 - "$T/calls1500.txt" <<'PY'
import datetime, sys
t = datetime.datetime(2026, 12, 15)
with open(sys.argv[1], "w") as f:
    for i in range(1500):
        start = (t + datetime.timedelta(seconds=37 * i)).strftime("%Y-%m-%d %H:%M:%S")
        f.write("1,1,%d,05719%06d,%s,%d\n" % (1 + i % 2, i + 1, start, 20 + i % 300))
PY
sed -i "s|^CallFile=str:.*|CallFile=str:$T/calls1500.txt|" "$WDORN_HOME/registry/HKLM.ini"
# The calls of that file stored so far, in one query (polled while the box thread delivers).
stored_1500() {
    local sum= t
    for t in $CALL_TABLES; do sum="$sum(select count(*) from $t where callNum like '05719%') + "; done
    db_query "select ${sum}0"
}
for round in $(seq 1 10); do
    before=$(stored_1500)
    "$WDORN" >> "$T/wdorn.log" 2>&1 &
    pid=$!
    window '操作员验证' > /dev/null || fail "no login window"
    keys shift+Tab Down Tab
    typed abc
    keys Return
    # Once the box thread delivers (while calls are left), a random moment of its work.
    for i in $(seq 1 400); do
        [ "$before" -ge 1500 ] || [ "$(stored_1500)" -gt "$before" ] && break
        sleep 0.02
    done
    sleep "$(python3 -c 'import random; print(round(random.uniform(0.0, 0.1), 3))')"
    kill -9 $pid
    wait $pid 2> /dev/null
    echo "kill -9 number $round: $(calls_in 05719) of 1500 calls stored, $(calls_twice 05719) twice"
done
start_program
n=$(wait_calls 1500 300 05719)
sleep 3
n=$(calls_in 05719)
twice=$(calls_twice 05719)
end_program || fail "wdorn did not end"
echo "after ten kills and a clean start: $n of 1500 calls stored, $twice twice"
[ "$n" -eq 1500 ] || fail "expected 1500 calls, found $n"
[ "$twice" -eq 0 ] || fail "$twice calls stored twice"
exit 0
SESSION
chmod +x "$ROOT/session.sh"

# A call file of good and bad lines; the direct-dial edition (run option 3) with the simulated box,
# on PostgreSQL the network edition as well.
settings() {
    cat > "$T/calls.txt" <<CALLS
1,1,1,02188886666,2026-12-14 09:00:00,65
1,1,2,*21#,2026-12-14 09:01:00,10
1,1,1,114,2026-13-14 09:02:00,30
7,1,1,114,2026-12-14 09:03:00,30
1,1,2,13900001111,2026-12-14 09:04:00,125
CALLS
    write_box_settings "$T/calls.txt"
}
run_on_each_database wdorn_e2e_box settings

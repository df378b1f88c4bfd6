#!/bin/bash
# End-to-end check of TCP-listen reception as a new user meets it (run by tools/test after ctest;
# it needs a display server and xdotool, and takes about half a minute):
#   a fresh program folder; reception settings "作为TCP/IP服务端接收话单" on a free port and a
#   comma-separated record format, written to registry/HKLM.ini in the settings store's format
#   (the values the reception settings and format windows save); wdorn started under Xvfb, the
#   login answered as the built-in administrator with the initial password; record lines sent to
#   the port; the rows looked up in the SQLite database rusk.db; then 64 connections from elsewhere
#   that each sent a record and stay idle hold every connection slot, and two more records come
#   from the exchange, the second cut by a reconnect: its rest arrives on the exchange's next
#   connection; last the exchange's connection ends after "LOGIN OK" without a line end and whole
#   records follow on the next one: every record is stored, "LOGIN OK" is no call, and the raw
#   capture holds the bytes as they came.
#   The query results file left beside the database is random bytes (what a power cut can leave):
#   the program makes it again, says so in the message window naming that file, and receives.
#   Then records of today come in and 200,000 calls of today are written by sqlite3,
#   rusk.db-results is removed while the program runs, and 查询统计 → 查询话单 over "全部电话"
#   shows them (its footer counts them). The results file is removed while 查询's copy runs: one
#   box, naming the file; 查询 again shows the rows. It is removed again under the open result, and
#   then another database is moved over it (its -wal and -shm left): each time a click and Ctrl+End
#   in the grid bring at most one box, naming the file, and 查询 again shows the rows.
#
#   tests/e2e/tcp_listen_reception.sh [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
# Runs on $DISPLAY when set, else under its own xvfb-run.
# Needs: xvfb-run, xdotool, socat, sqlite3, python3. Exit status 0 when every line became a row.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xvfb-run xdotool socat sqlite3 python3

T=$(mktemp -d /tmp/wdorn-e2e-XXXXXX)
trap 'rm -rf "$T"' EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$WDORN_HOME/registry" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# A free port between 40000 and 49999.
PORT=$(free_port)

# The settings, under the keys the program reads (base name "wdorn").
cat > "$WDORN_HOME/registry/HKLM.ini" <<INI
; wdorn settings. Values: name=str:text, name=int:number, name=bin:hex; @ is the default value.

[SoftWare\\VelmoraSoft\\JfRecvStyle\\wdorn]
m_RecvStyleId=int:2
m_StyleDesc=str:作为TCP/IP服务端接收话单

[SoftWare\\VelmoraSoft\\SocketServerOpt\\wdorn]
SrvPort=int:$PORT

[SoftWare\\VelmoraSoft\\HuaDanGeShi]
MachineName=str:逗号分隔话单
HuanHang=int:10
HdFieldExtractStyle=int:1
FieldSeparator=str:,
zjIndex=int:1
bjIndex=int:2
trkIndex=int:3
qsDateTimeIndex=int:4
durationIndex=int:5
INI

# A results file that is no database.
head -c 65536 /dev/urandom > "$WDORN_HOME/rusk.db-results"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server: start, log in, send, wait for the rows, stop.
QT_LOGGING_RULES="wdorn.grid.footer.debug=true;wdorn.messagebox.debug=true" "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"
source "$E2E_QUERY"
w=
for i in $(seq 1 60); do
    sleep 0.5
    w=$(xdotool search --name '操作员验证' 2>/dev/null | head -1)
    [ -n "$w" ] && break
done
[ -n "$w" ] || { echo "no login window"; kill $pid; exit 1; }
echo "login window shown"
xdotool windowactivate --sync $w 2>/dev/null; xdotool windowfocus --sync $w 2>/dev/null
sleep 0.5
# Operator: the first (only) entry of the list, 系统管理员; password: the initial one.
xdotool key --window $w shift+Tab; sleep 0.2
xdotool key --window $w Down; sleep 0.2
xdotool key --window $w Tab; sleep 0.2
xdotool type --window $w abc; sleep 0.2
xdotool key --window $w Return
for i in $(seq 1 40); do
    sleep 0.5
    (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break
done
if ! (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null; then
    echo "nothing listens on port $PORT"; kill $pid; exit 1
fi
echo "listening on port $PORT"
# Three records, the second split over two writes, CR LF line ends as an exchange sends them.
{
    printf '8001,13900001111,T01,2026-12-14 09:00:00,65,\r\n8002,0571'
    sleep 0.3
    printf '88990011,T02,2026-12-14 09:05:00,125,\r\n'
    printf '8003,114,T01,2026-12-14 09:10:00,30,\r\n'
    sleep 1
} | socat - TCP:127.0.0.1:$PORT
count_rows() {
    local n t total=0
    for t in gjhd gnhd teshuhuadan IPhd pthd nxhd Cominghd Wakehd; do
        n=$(sqlite3 "file:$WDORN_HOME/rusk.db?mode=ro" "select count(*) from $t" 2>/dev/null || echo 0)
        total=$((total + n))
    done
    echo $total
}
wait_rows() {
    for i in $(seq 1 40); do
        sleep 0.5
        rows=$(count_rows)
        [ $rows -ge $1 ] && break
    done
}
rows=0
wait_rows 3
echo "rows stored: $rows"
# 64 connections from another address, each sends one record and stays idle: they hold every slot.
python3 - "$PORT" <<'PY' &
import socket, sys, time
conns = []
for i in range(64):
    c = socket.create_connection(("127.0.0.1", int(sys.argv[1])), source_address=("127.0.0.2", 0))
    c.sendall(b"9%03d,0571%07d,T01,2026-12-14 10:%02d:00,30,\r\n" % (i, i, i % 60))
    conns.append(c)
time.sleep(40)
PY
idle=$!
sleep 2
# The exchange still gets in; its connection drops in the middle of a record, the rest comes on
# the next one.
printf '8004,114,T01,2026-12-14 09:20:00,30,\r\n8005,0571889' | socat -t 0.5 - TCP:127.0.0.1:$PORT
sleep 0.5
{ printf '90022,T03,2026-12-14 09:25:00,61,\r\n'; sleep 1; } | socat - TCP:127.0.0.1:$PORT
wait_rows 69
echo "rows stored: $rows"
# A connection that ends in the middle of a text that is no record, then whole records.
printf 'LOGIN OK' | socat -t 0.5 - TCP:127.0.0.1:$PORT
sleep 0.5
{ printf '8006,114,T01,2026-12-14 09:30:00,30,\r\n8007,114,T01,2026-12-14 09:31:00,30,\r\n'; sleep 1; } | socat - TCP:127.0.0.1:$PORT
wait_rows 71
kill $idle 2>/dev/null
echo "rows stored: $rows"
# The damaged results file: one line naming it, no advice to restore the database.
main=$(window '电话计费管理系统') || { echo "no main window"; rows=0; }
messages=$(message_window_text)
echo "--- message window (results file)"; grep 'rusk.db-results' <<< "$messages"
grep -q '查询结果文件 .*rusk.db-results 不能使用.*已删除并重新建立' <<< "$messages" \
    || { echo "the renewed results file is not in the message window"; rows=0; }
grep -q '恢复' <<< "$messages" && { echo "the message window advises a restore"; rows=0; }
sqlite3 "$WDORN_HOME/rusk.db-results" 'pragma quick_check' | grep -qx ok \
    || { echo "the results file was not made again"; rows=0; }
for t in gjhd gnhd teshuhuadan IPhd pthd nxhd Cominghd Wakehd; do
    sqlite3 -header "file:$WDORN_HOME/rusk.db?mode=ro" \
        "select '$t' as tbl, PhoneNum, Trk, callNum, startDateTime, Duration, callMoney from $t" 2>/dev/null
done
# Records of today; then the results file goes while the program runs, and 查询话单 shows them.
today=$(date +%F)
{ printf "8010,057188990010,T01,$today 08:00:00,65,\r\n8011,057188990011,T01,$today 08:01:00,65,\r\n"; sleep 1; } \
    | socat - TCP:127.0.0.1:$PORT
wait_rows 73
echo "rows stored: $rows"
ROWS=200000 insert_calls_of_today
count=$((count + 2))  # and the two records of today received
rm -f "$WDORN_HOME/rusk.db-results"
echo "rusk.db-results removed"
open_call_query
# Waits (up to 2 minutes) for a footer line after the first $1 that counts every call of today.
footer_counts_all() {
    footer=
    for i in $(seq 1 240); do
        sleep 0.5
        footer=$(grep 'footer: 主叫号码=' "$T/wdorn.log" | tail -n +$(($1 + 1)) | grep -E "主叫号码=$count(;|$)" | tail -1)
        [ -n "$footer" ] && break
    done
    echo "footer: ${footer#*footer: }"
    [ -n "$footer" ]
}
run_call_query
footer_counts_all 0 || { echo "查询话单 does not show the $count calls after rusk.db-results was removed"; rows=0; }
[ -f "$WDORN_HOME/rusk.db-results" ] || { echo "no new results file"; rows=0; }
# Boxes are counted from here on (before the step that brings them).
count_boxes_from_here() { box_mark=$(grep -c 'box: ' "$T/wdorn.log"); }
# The boxes that come within 8 s (at most 4), each answered with Return: their number in $boxes,
# their texts since count_boxes_from_here (the program's diagnostics) in $box_texts.
answer_boxes() {
    local box
    boxes=0
    for i in $(seq 1 16); do
        sleep 0.5
        # The grid's own box, or the one of an error that escaped an event ("Prompt").
        box=$(find_window '提示'); [ -n "$box" ] || box=$(find_window 'Prompt')
        [ -n "$box" ] || continue
        boxes=$((boxes + 1))
        echo "box $boxes shown"
        [ $boxes -gt 3 ] && break
        xdotool windowfocus --sync $box 2>/dev/null; sleep 0.3
        keys Return
    done
    box_texts=$(grep 'box: ' "$T/wdorn.log" | tail -n +$((box_mark + 1)))
    [ -n "$box_texts" ] && echo "$box_texts"
    return 0
}
# Every box text names the results file; none is a bare driver message.
boxes_name_results() {
    [ $boxes -eq 0 ] && return 0
    [ -n "$box_texts" ] && ! grep -v 'rusk.db-results' <<< "$box_texts" | grep -q . \
        && ! grep -qE 'syntax error|malformed' <<< "$box_texts"
}
back_to_grid() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    eval $(xdotool getwindowgeometry --shell $main)
    xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT * 3 / 4))
}
# The results file goes while 查询's copy runs: one box, naming the file; 查询 again shows the rows.
shown=$(grep -c 'footer: 主叫号码=' "$T/wdorn.log")
count_boxes_from_here
run_call_query
sleep ${COPY_WAIT:-0.4}
rm -f "$WDORN_HOME/rusk.db-results"
echo "rusk.db-results removed during the copy"
answer_boxes
[ $boxes -eq 1 ] || { echo "$boxes boxes after rusk.db-results went during the copy, not one"; rows=0; }
boxes_name_results || { echo "a box does not name rusk.db-results"; rows=0; }
back_to_grid
run_call_query
footer_counts_all $shown || { echo "查询 after the copy's results file went does not show the $count calls"; rows=0; }
# After the results file went ($1) under the open result: the rows far down are read, the boxes
# that come are at most one ($2 = le) or one ($2 = eq), naming the file; 查询 again shows the rows.
far_rows_then_query() {
    echo "$1 under the open result"
    sleep 1.5
    xdotool click 1; sleep 0.5
    keys ctrl+End
    answer_boxes
    [ $boxes -$2 1 ] || { echo "$boxes boxes after $1"; rows=0; }
    boxes_name_results || { echo "a box does not name rusk.db-results"; rows=0; }
    shown=$(grep -c 'footer: 主叫号码=' "$T/wdorn.log")
    back_to_grid
    run_call_query
    footer_counts_all $shown || { echo "查询 after $1 does not show the $count calls"; rows=0; }
}
count_boxes_from_here
rm -f "$WDORN_HOME/rusk.db-results"
far_rows_then_query "rusk.db-results removed" le
# Another database is moved over the results file, its -wal and -shm left.
count_boxes_from_here
sqlite3 "$T/other.db" 'create table kept (x)'
mv -f "$T/other.db" "$WDORN_HOME/rusk.db-results"
far_rows_then_query "another database moved over rusk.db-results" eq
keys Escape
# SIGTERM ends the program (workers stopped first) within a bounded time.
end_program || { echo "wdorn did not end after SIGTERM"; exit 1; }
# The text that no later line completed is no call; the capture holds the bytes as they came.
grep -q "^LOGIN OK8006,114,T01,2026-12-14 09:30:00,30,"$'\r'"\$" "$WDORN_HOME/PbxData.dat" \
    || { echo "PbxData.dat does not hold LOGIN OK and the next record as they came"; rows=0; }
[ $rows -ge 73 ]
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" E2E_QUERY="$here/lib/callquery.bash" PORT
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; tail -20 "$T/wdorn.log"; }
[ -f "$WDORN_HOME/PbxData.dat" ] && { echo "--- raw capture PbxData.dat"; cat -A "$WDORN_HOME/PbxData.dat" | grep -v '^9' | head; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

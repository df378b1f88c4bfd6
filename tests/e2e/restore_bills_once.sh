#!/bin/bash
# End-to-end check that a restore bills nothing twice, as an office runs it (SQLite):
#   TCP-listen reception and a comma-separated record format as in tcp_listen_reception.sh; wdorn
#   started under Xvfb and logged in as the built-in administrator; 100 calls received; 系统管理 →
#   数据备份及恢复 → 数据备份, 手动备份; 50 more calls received; 数据恢复, the backup chosen in the
#   history, 确认恢复 (the workers stop and start again); the call tables hold exactly the backup's
#   100 rows; the program ended and started again: still 100 rows, and new calls are stored.
#
#   tests/e2e/restore_bills_once.sh [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
# Runs on $DISPLAY when set, else under its own xvfb-run.
# Needs: xvfb-run, xdotool, socat, sqlite3, python3. Exit status 0 when the counts are right.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
WDORN=${1:-${WDORN_BUILD_DIR:-$(dirname "$0")/../../build}/wdorn}
WDORN=$(readlink -f "$WDORN")
for tool in xvfb-run xdotool socat sqlite3 python3; do
    command -v $tool > /dev/null || { echo "missing: $tool"; exit 2; }
done
[ -x "$WDORN" ] || { echo "no program at $WDORN"; exit 2; }

T=$(mktemp -d /tmp/wdorn-e2e-XXXXXX)
trap 'rm -rf "$T"' EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$WDORN_HOME/registry" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$T/backups"
PORT=$(free_port)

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

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
source "$E2E_LIB"
# The calls from..to-1: extension 80xx, called number 0101 and the number, one a line.
send() {
    python3 - "$1" "$2" <<'PY' | socat -t 2 - TCP:127.0.0.1:$PORT
import sys
for i in range(int(sys.argv[1]), int(sys.argv[2])):
    sys.stdout.write("8%02d,0101%06d,T01,2026-12-14 09:00:00,65,\r\n" % (i % 100, i))
PY
}
rows() {
    local n=0 c
    for t in gjhd gnhd teshuhuadan IPhd pthd nxhd Cominghd Wakehd; do
        c=$(sqlite3 "file:$WDORN_HOME/rusk.db?mode=ro" "select count(*) from $t where callNum like '0101%'" 2>/dev/null || echo 0)
        n=$((n + c))
    done
    echo $n
}
# Waits up to $2 seconds for $1 rows; prints the count.
wait_rows() {
    local n=0
    for i in $(seq 1 $(($2 * 2))); do n=$(rows); [ $n -ge $1 ] && break; sleep 0.5; done
    echo $n
}
listening() {
    for i in $(seq 1 80); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && return 0; sleep 0.5; done
    return 1
}
start_program() {
    "$WDORN" >> "$T/wdorn.log" 2>&1 &
    pid=$!
    login_admin
    listening || fail "nothing listens on port $PORT"
}
menu() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+s "$@"
}

start_program
send 0 100
[ "$(wait_rows 100 60)" -eq 100 ] || fail "100 calls not stored: $(rows)"
echo "received: $(rows) rows"

# 数据备份: the backup directory, then 手动备份 and its question.
menu r b
d=$(window '数据备份') || fail "no backup dialog"
keys Tab Tab Tab Tab Tab Tab Tab
sleep 0.5
xdotool key --clearmodifiers space
w=$(window '提示') || fail "no backup question"
keys alt+y
for i in $(seq 1 60); do ls "$WDORN_HOME"/*-*-*-*-*-* > /dev/null 2>&1 && break; sleep 0.5; done
sleep 3
echo "backup folders: $(ls -d "$WDORN_HOME"/20* 2>/dev/null | wc -l)"

send 100 150
[ "$(wait_rows 150 60)" -eq 150 ] || fail "150 calls not stored: $(rows)"
echo "received after the backup: $(rows) rows"

# 数据恢复: the workers stop; the backup from the history; its questions; the workers start again.
menu r h
w=$(window '提示') || fail "no stop question"
keys Return
d=$(window '数据恢复') || fail "no restore dialog"
keys Tab Down
sleep 0.3
keys Tab space
w=$(window '提示') || fail "no restore question"
keys alt+y
w=$(window '提示' 120) || fail "no restore result"
xdotool getwindowname $w
keys Return
sleep 1
gone '数据恢复' || keys Escape
listening || fail "reception did not start again"
sleep 5
after=$(rows)
echo "after the restore: $after rows (backup 100)"
[ "$after" -eq 100 ] || fail "after the restore: $after rows, not 100"

end_program 20 || fail "wdorn did not end after SIGTERM"
start_program
sleep 5
again=$(rows)
echo "after a restart: $again rows"
[ "$again" -eq 100 ] || fail "after a restart: $again rows, not 100"
send 500 520
[ "$(wait_rows 120 60)" -eq 120 ] || fail "new calls not stored: $(rows)"
echo "new calls: $(rows) rows"
end_program 20
[ "$(rows)" -eq 120 ]
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" PORT
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

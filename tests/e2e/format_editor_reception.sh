#!/bin/bash
# End-to-end check of setting up an exchange inside the program, as a new user does it:
#   a fresh program folder with no settings at all; wdorn started, the login answered as the built-in
#   administrator; in 系统管理 → 数据接收及转发设置 the mode "作为TCP/IP服务端接收话单" chosen and a free
#   port typed; in 系统管理 → 交换机话单格式设置 a comma-separated format typed into the editor and
#   saved under a name (the name dialog, its question and the confirmation answered); record lines
#   sent to the port; the rows looked up in the SQLite database rusk.db. Every key goes through the
#   keyboard, as a user would type it.
#
#   tests/e2e/format_editor_reception.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, socat, sqlite3, python3 (and xvfb-run without a display). Exit status 0 when every
# record line became a row and the format stored is the one typed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool socat sqlite3 python3

e2e_scratch fmt

PORT=$(free_port)

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
# The program's own (Chinese) texts: the window names and menu keys below are those.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"

login_admin

# Reception: the port of the TCP listening socket (the option forms keep what is typed however the
# dialog closes), then the mode, which OK stores.
menu() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+s "$1"
}
menu s
d=$(window '数据接收及转发设置') || fail "no reception settings dialog"
keys Home Down Down Tab Tab Tab Tab ctrl+a
typed "$PORT"
keys Escape
sleep 1
menu s
d=$(window '数据接收及转发设置') || fail "no reception settings dialog"
keys Home Down Down Tab space
sleep 2
[ -n "$(find_window '数据接收及转发设置')" ] && fail "reception settings dialog still open"
echo "reception settings stored"

# Record format: separated fields, typed into the editor and saved under a name.
menu j
sleep 2
# The raw-data view has the focus: on past the sample box and the preview to the extraction kind,
# then the fields of the separator page in their order, then the save button.
keys Tab Tab Tab Home Down Tab
typed ","
keys Tab; typed 1
keys Tab; typed 2
keys Tab; typed 3
keys Tab; typed 4
keys Tab Tab Tab Tab; typed 5
keys Tab Tab Tab Tab Tab space
d=$(window '保存话单格式') || fail "no name dialog"
typed "e2e-comma"
keys Return
w=$(window '提示') || fail "no confirmation question"
keys Return
sleep 2
w=$(window '提示') || fail "no saved message"
keys Return
echo "record format saved"

for i in $(seq 1 180); do
    sleep 0.5
    (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break
done
(exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null || fail "nothing listens on port $PORT"
echo "listening on port $PORT"
{
    printf '8101,13900001111,T01,2026-12-14 09:00:00,65,\r\n8102,0571'
    sleep 0.3
    printf '88990011,T02,2026-12-14 09:05:00,125,\r\n'
    printf '8103,114,T01,2026-12-14 09:10:00,30,\r\n'
    sleep 1
} | socat - TCP:127.0.0.1:$PORT
rows=0
for i in $(seq 1 40); do
    sleep 0.5
    rows=0
    for t in gjhd gnhd teshuhuadan IPhd pthd nxhd Cominghd Wakehd; do
        n=$(sqlite3 "file:$WDORN_HOME/rusk.db?mode=ro" "select count(*) from $t where PhoneNum like '81%'" 2>/dev/null || echo 0)
        rows=$((rows + n))
    done
    [ $rows -ge 3 ] && break
done
echo "rows stored: $rows"
for t in gjhd gnhd teshuhuadan IPhd pthd nxhd Cominghd Wakehd; do
    sqlite3 -header "file:$WDORN_HOME/rusk.db?mode=ro" \
        "select '$t' as tbl, PhoneNum, Trk, callNum, startDateTime, Duration from $t" 2>/dev/null
done
end_program 10
[ $rows -ge 3 ]
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" PORT
run_session
rc=$?
# The format is the one typed, stored by the program itself.
echo "--- stored record format"
grep -A12 -i 'HuaDanGeShi\]' "$WDORN_HOME/registry/HKLM.ini" | grep -E 'MachineName|HdFieldExtractStyle|FieldSeparator|Index='
grep -q 'MachineName=str:e2e-comma' "$WDORN_HOME/registry/HKLM.ini" || rc=1
grep -q '^\[e2e-comma\]' "$WDORN_HOME/data/hdgeshi" 2> /dev/null || { echo "not in the format library"; rc=1; }
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

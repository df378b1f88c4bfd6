#!/bin/bash
# End-to-end check that a restore bills nothing twice, as an office runs it, on the embedded
# database and (with WDORN_TEST_PG) on PostgreSQL in the network edition:
#   TCP-listen reception and a comma-separated record format; wdorn started under Xvfb and logged in
#   as the built-in administrator; 100 calls received; 系统管理 → 数据备份及恢复 → 数据备份, 手动备份
#   and its question; 50 more calls; 数据恢复 and its question (the workers stop), the backup chosen
#   in the history, 确认恢复 and the questions before it; after the result the workers start again:
#   the call tables hold exactly the backup's 100 rows; the program ended and started again: still
#   100 rows,
#   and its message window (copied as an operator does) says nothing of calls of the journal
#   stored again; 20 new calls are stored once.
# Then the direct-dial edition with the simulated box: 30 calls of its call file stored, 手动备份,
# the backup's dbo.BoxCallHandled file taken out (a backup of an earlier version has none), 20 more
# calls in the file stored at the next start, 数据恢复 of that backup: the backup's 30 calls, none
# twice, also after the program ended and started again.
#
#   tests/e2e/restore_bills_once.sh [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
# Runs on $DISPLAY when set, else under its own xvfb-run. Needs: xvfb-run, xdotool, socat, sqlite3,
# python3 with tkinter (the clipboard), psql for PostgreSQL. Exit status 0 when the counts
# are right on every database.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xvfb-run xdotool socat sqlite3 python3

source "$here/lib/reception.bash"
TOP=$(mktemp -d /tmp/wdorn-e2e-XXXXXX)
trap 'drop_session_database; rm -rf "$TOP"' EXIT

# The steps both sessions take, sourced by each.
export E2E_STEPS=$TOP/steps.bash
cat > "$E2E_STEPS" <<'STEPS'
source "$E2E_LIB"
source "$E2E_RECEPTION"
menu() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+s "$@"
}
# 数据备份: 手动备份 (the last of the buttons before 帮助 and 退出), 是 to its question; the backup's
# folder in $backup.
backup_by_hand() {
    menu r b
    window '数据备份' > /dev/null || fail "no backup dialog"
    keys shift+Tab shift+Tab shift+Tab space
    answer "no backup question" 10 alt+y
    for i in $(seq 1 120); do grep -q '^BackDir=' "$WDORN_HOME/registry/HKLM.ini" && break; sleep 0.5; done
    backup=$(sed -n 's/^BackDir=str://p' "$WDORN_HOME/registry/HKLM.ini")
    [ -n "$backup" ] || fail "the backup did not end"
    note "backup: $backup"
}
# 数据恢复: 确定 to the question before it (the workers stop); in the history the backup is
# selected (Space) and 确认恢复 pressed; the network edition asks about the account set (确定) and
# the other operators (是); then 是 to overwriting the data, and the result acknowledged.
restore_from_history() {
    menu r h
    answer "no question before the restore" 10 Return
    window '数据恢复' > /dev/null || fail "no restore dialog"
    keys Tab space Tab Tab space
    if [ "$E2E_DB" = postgresql ]; then
        answer "no account-set question" 10 Return
        answer "no question about the other operators" 10 alt+y
    fi
    answer "no restore question" 10 alt+y
    window '提示' 240 > /dev/null || fail "no restore result"
    keys Return
    sleep 1
    gone '数据恢复' || fail "the restore dialog stayed open"
}
STEPS

ROOT=$TOP/tcp
mkdir -p "$ROOT"
cat > "$ROOT/session.sh" <<'SESSION'
#!/bin/bash
source "$E2E_STEPS"

start_program
listening || fail "nothing listens on port $PORT"
send_calls 0 100
[ "$(wait_calls 100 60)" -eq 100 ] || fail "100 calls not stored: $(calls_in)"
note "received: $(calls_in) rows"
backup_by_hand

send_calls 100 150
[ "$(wait_calls 150 60)" -eq 150 ] || fail "150 calls not stored: $(calls_in)"
note "received after the backup: $(calls_in) rows"

restore_from_history
listening || fail "reception did not start again"
sleep 6
after=$(calls_in)
note "after the restore: $after rows (backup 100)"
[ "$after" -eq 100 ] || fail "after the restore: $after rows, not 100"

end_program 20 || fail "wdorn did not end after SIGTERM"
start_program
listening || fail "nothing listens on port $PORT"
sleep 6
again=$(calls_in)
note "after a restart: $again rows"
[ "$again" -eq 100 ] || fail "after a restart: $again rows, not 100"
messages=$(message_window_text)
grep -q '话单接收方式' <<< "$messages" || fail "the message window was not read: $messages"
! grep -q '存储上次已接收而未存储的话单' <<< "$messages" || fail "the journal's calls were stored again: $messages"
send_calls 500 520
[ "$(wait_calls 120 60)" -eq 120 ] || fail "new calls not stored: $(calls_in)"
sleep 2
end_program 20
n=$(calls_in) twice=$(calls_twice)
note "new calls: $n rows, $twice stored twice"
[ "$n" -eq 120 ] && [ "$twice" -eq 0 ]
SESSION
chmod +x "$ROOT/session.sh"

# The reception's settings, on a port of its own.
settings() {
    PORT=$(free_port)
    export PORT
    write_reception_settings $PORT
}
run_on_each_database wdorn_e2e_restore settings || exit 1
drop_session_database

# The direct-dial edition: the box delivers the lines of its call file at each start.
ROOT=$TOP/box
mkdir -p "$ROOT"
cat > "$ROOT/session.sh" <<'SESSION'
#!/bin/bash
source "$E2E_STEPS"
# The call file with the calls 0..$1-1 (extension 8001, numbers 05713000000 and on).
call_file() {
    python3 - "$T/calls.txt" "$1" <<'PY'
import datetime, sys
t = datetime.datetime(2026, 12, 14, 9)
with open(sys.argv[1], "w") as f:
    for i in range(int(sys.argv[2])):
        f.write("1,1,1,0571300%04d,%s,65\n" % (i, (t + datetime.timedelta(minutes=i)).strftime("%Y-%m-%d %H:%M:%S")))
PY
}

start_program
end_program || fail "wdorn did not end"
db_exec "insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName) values (1, 1, 1, '8001', '801')" \
    || fail "extension not added"
call_file 30
start_program
[ "$(wait_calls 30 60 05713)" -eq 30 ] || fail "30 box calls not stored: $(calls_in 05713)"
note "box calls stored: $(calls_in 05713)"
backup_by_hand
end_program || fail "wdorn did not end"
memory=$(find "$backup" -maxdepth 1 -iname 'dbo.BoxCallHandled')
[ -n "$memory" ] || fail "no box memory in the backup $backup"
rm "$memory"
note "the backup's box memory taken out"

call_file 50
start_program
[ "$(wait_calls 50 60 05713)" -eq 50 ] || fail "50 box calls not stored: $(calls_in 05713)"
restore_from_history
sleep 8
after=$(calls_in 05713) twice=$(calls_twice 05713)
note "after the restore: $after box calls (backup 30), $twice twice"
[ "$after" -eq 30 ] && [ "$twice" -eq 0 ] || fail "after the restore: $after box calls, $twice twice"
end_program 20 || fail "wdorn did not end after SIGTERM"
start_program
sleep 8
again=$(calls_in 05713) twice=$(calls_twice 05713)
end_program 20
note "after a restart: $again box calls, $twice twice"
[ "$again" -eq 30 ] && [ "$twice" -eq 0 ]
SESSION
chmod +x "$ROOT/session.sh"

box_settings() { write_box_settings "$T/calls.txt"; }
run_on_each_database wdorn_e2e_restore_box box_settings

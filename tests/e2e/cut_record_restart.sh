#!/bin/bash
# End-to-end check that a record cut by a reconnect is stored once and whole across a stop and a
# kill of the program, as an office meets it, on the embedded database and (with WDORN_TEST_PG) on
# PostgreSQL in the network edition:
#   TCP-listen reception and a comma-separated record format; wdorn started under Xvfb and logged in
#   as the built-in administrator; the exchange sends 5 calls, its connection ending inside the 6th;
#   the program ended (SIGTERM) and started again; the exchange's next connection brings the 6th
#   call's rest and 4 more calls, the last of them cut again; the program killed (SIGKILL) and
#   started again; the next connection brings that call's rest and 5 more. Every call is stored
#   once, the cut ones with their whole called number; the message window names the joins.
#
#   tests/e2e/cut_record_restart.sh [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
# Runs on $DISPLAY when set, else under its own xvfb-run. Needs: xvfb-run, xdotool, socat, sqlite3,
# python3, psql for PostgreSQL. Exit status 0 when the calls are right on every database.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xvfb-run xdotool socat sqlite3 python3

source "$here/lib/reception.bash"
ROOT=$(mktemp -d /tmp/wdorn-e2e-XXXXXX)
trap 'drop_session_database; rm -rf "$ROOT"' EXIT

cat > "$ROOT/session.sh" <<'SESSION'
#!/bin/bash
source "$E2E_LIB"
source "$E2E_RECEPTION"
# Sends, on one connection, calls $1..$2-1 (as send_calls makes them), then the first $3 bytes of
# call $2; with $4 and $5, call $4 from byte $5 on comes first.
send_cut() {
    python3 - "$1" "$2" "$3" "${4:-}" "${5:-0}" <<'PY' | socat -t 2 - TCP:127.0.0.1:$PORT
import sys
call = lambda i: "8%02d,0101%06d,T01,2026-12-14 09:00:00,65,\r\n" % (i % 100, i)
first, last, cut, rest, at = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
out = call(int(rest))[at:] if rest else ""
out += "".join(call(i) for i in range(first, last)) + call(last)[:cut]
sys.stdout.write(out)
PY
}
# The called number of call $1 is stored once, whole.
stored_whole() {
    local n
    n=$(db_query "select count(*) from ($(for t in $CALL_TABLES; do printf '%sselect callNum from %s ' "${u:+union all }" $t; u=1; done)) c
        where callNum = '0101$(printf %06d $1)'")
    [ "$n" = 1 ]
}

start_receiving
# 5 calls; the connection ends inside the 6th, in its called number.
send_cut 0 5 12
[ "$(wait_calls 5 30)" -eq 5 ] || fail "5 calls not stored: $(calls_in)"
sleep 1
note "5 calls stored, the 6th cut"
end_program 20 || fail "wdorn did not end after SIGTERM"
note "program ended"

start_receiving
# The 6th call's rest, calls 6 to 8, and the 10th, cut in its called number again.
send_cut 6 9 10 5 12
[ "$(wait_calls 9 30)" -eq 9 ] || fail "9 calls not stored after the restart: $(calls_in)"
stored_whole 5 || fail "the call cut across the restart is not stored once and whole"
sleep 1
note "the cut call joined across the restart: $(calls_in) calls"
messages=$(message_window_text)
grep -q '已重新连接：上次未收完的 12 个字符接在本次收到的数据之前' <<< "$messages" \
    || fail "the message window does not name the join"
kill -9 $pid
wait $pid 2>/dev/null
note "program killed"

start_receiving
send_cut 10 15 30 9 10
[ "$(wait_calls 15 30)" -eq 15 ] || fail "15 calls not stored after the kill: $(calls_in)"
sleep 3
n=$(calls_in) twice=$(calls_twice)
stored_whole 9 || fail "the call cut across the kill is not stored once and whole"
end_program 20
note "after the kill: $n calls, $twice twice"
[ "$n" -eq 15 ] && [ "$twice" -eq 0 ]
SESSION
chmod +x "$ROOT/session.sh"

settings() {
    PORT=$(free_port)
    export PORT
    write_reception_settings $PORT
}
run_on_each_database wdorn_e2e_cut settings

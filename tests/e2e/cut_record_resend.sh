#!/bin/bash
# End-to-end check that a record the exchange sends again after a reconnect is stored once, as an
# office meets it, on the embedded database and (with WDORN_TEST_PG) on PostgreSQL:
#   TCP-listen reception and a comma-separated record format; wdorn started under Xvfb and logged in
#   as the built-in administrator. The exchange's connection ends after every column of a record
#   (before its line end, or between CR and LF), and its next connection first brings a keepalive
#   ("PING"), a greeting ("LOGIN OK") or an empty line, then the same record again whole and more
#   records; once with the program ended and started again between the two connections; and once
#   the connection stays open, a newer one brings another record, then the older one goes on with
#   its line end and more. Every call is stored once.
#
#   tests/e2e/cut_record_resend.sh [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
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
# Sends, on one connection, the text $1 (Python escapes), calls $2..$3-1 whole, then the first $4
# bytes of call $3 (its whole line when $4 is empty).
send_text_calls() {
    python3 - "$1" "$2" "$3" "${4:-}" <<'PY' | socat -t 2 - TCP:127.0.0.1:$PORT
import sys
call = lambda i: "8%02d,0101%06d,T01,2026-12-14 09:00:00,65,\r\n" % (i % 100, i)
text, first, last, cut = sys.argv[1].encode().decode("unicode_escape"), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
out = text + "".join(call(i) for i in range(first, last))
out += call(last)[:int(cut)] if cut else ""
sys.stdout.write(out)
PY
}
# Bytes of a call up to its last separator, and up to its CR.
LAST=$(python3 -c 'print(len("800,0101000000,T01,2026-12-14 09:00:00,65,"))')
CR=$((LAST + 1))
expect() {
    [ "$(wait_calls $1 30)" -ge $1 ] || fail "$1 calls not stored: $(calls_in)"
    sleep 2
    local n=$(calls_in) twice=$(calls_twice)
    note "$2: $n calls, $twice twice"
    [ "$n" -eq $1 ] && [ "$twice" -eq 0 ] || fail "$2: $n calls for $1, $twice twice"
}

start_receiving
# Calls 0-2, call 3 cut after its last column; "PING", call 3 again, call 4.
send_text_calls "" 0 3 $LAST
send_text_calls 'PING\r\n' 3 5
expect 5 "resent after a keepalive"
# Call 5 cut between CR and LF; an empty line, call 5 again, call 6.
send_text_calls "" 5 5 $CR
send_text_calls '\r\n' 5 7
expect 7 "resent after an empty line"
# Call 7 cut after its last column; the program ended and started; "LOGIN OK", call 7 again, call 8.
send_text_calls "" 7 7 $LAST
sleep 1
end_program 20 || fail "wdorn did not end after SIGTERM"
start_receiving
send_text_calls 'LOGIN OK\r\n' 7 9
expect 9 "resent after a restart and a greeting"
# Call 9 cut after its last column on a connection that stays open; a newer connection brings call
# 10; then the older one goes on with its line end and call 11.
python3 - <<'PY' || fail "the older connection could not go on"
import socket, time, os
port = int(os.environ["PORT"])
call = lambda i: b"8%02d,0101%06d,T01,2026-12-14 09:00:00,65,\r\n" % (i % 100, i)
older = socket.create_connection(("127.0.0.1", port))
older.sendall(call(9)[:-2])
time.sleep(1)
newer = socket.create_connection(("127.0.0.1", port))
newer.sendall(call(10))
time.sleep(1)
newer.close()
time.sleep(1)
older.sendall(b"\r\n" + call(11))
older.close()
PY
expect 12 "an older connection that goes on"
end_program 20
SESSION
chmod +x "$ROOT/session.sh"

settings() {
    PORT=$(free_port)
    export PORT
    write_reception_settings $PORT
}
run_on_each_database wdorn_e2e_resend settings

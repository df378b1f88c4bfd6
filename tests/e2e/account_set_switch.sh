#!/bin/bash
# End-to-end check that calls stay in the account set they were received into, as an office of the
# network edition (PostgreSQL) runs it:
#   account set 帐套A_... (its database made beforehand and registered as the program registers it);
#   TCP-listen reception and a comma-separated record format; wdorn started under Xvfb and logged in
#   as the built-in administrator; 50 calls received into A; 系统管理 → 帐套管理 (确定 to stopping the
#   workers), 新建帐套 帐套B_... with its database, 确认, the login the program asks for, 选择帐套 B and 是,
#   the login again: B holds none of A's calls; 20 calls received into B; the program ended and
#   started again: each set holds its own calls only; 帐套管理 again, A chosen: A holds its 50 calls
#   once; 10 more into A; started again: A 60, B 20, none twice.
#
#   WDORN_TEST_PG="host=... port=... user=..." tests/e2e/account_set_switch.sh [path to wdorn]
# The program: the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs on $DISPLAY when
# set, else under its own xvfb-run. Without WDORN_TEST_PG (no server) it is skipped with status 0.
# Needs: xvfb-run, xdotool, socat, psql, python3. Exit status 0 when every count is right.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
[ -n "${WDORN_TEST_PG:-}" ] || { echo "skipped: WDORN_TEST_PG is not set"; exit 0; }
e2e_program "${1:-}" xvfb-run xdotool socat psql python3

T=$(mktemp -d /tmp/wdorn-e2e-sets-XXXXXX)
DB=wdorn_e2e_set_a_$$_$RANDOM
DB_B=wdorn_e2e_set_b_$$_$RANDOM
# Account-set names are unique on the server.
NAME_A=帐套A${DB#wdorn_e2e_set_a}
NAME_B=帐套B${DB_B#wdorn_e2e_set_b}
cleanup() {
    psql "$WDORN_TEST_PG" -qc "drop database if exists $DB with (force)" -qc "drop database if exists $DB_B with (force)" \
        -qc "delete from vldbaccount where databasename in ('$DB', '$DB_B')" > /dev/null 2>&1
    rm -rf "$T"
}
trap cleanup EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$WDORN_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
E2E_DB=postgresql
PORT=$(free_port)
source "$here/lib/reception.bash"
write_reception_settings $PORT $NAME_A
# Account set A: its database and its row in the account-set table of the server's maintenance
# database (the columns the program creates it with).
psql "$WDORN_TEST_PG" -v ON_ERROR_STOP=1 -q <<SQL || { echo "cannot prepare account set A"; exit 1; }
create database $DB;
create table if not exists vldbaccount (id serial primary key, accountid int not null unique,
    accountname varchar(100), databasename varchar(100) not null unique, createtime timestamp(0), strmemo text);
insert into vldbaccount (accountid, accountname, databasename, createtime, strmemo)
    select coalesce(max(accountid), 0) + 1, '$NAME_A', '$DB', now(), '' from vldbaccount;
SQL

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
source "$E2E_LIB"
source "$E2E_RECEPTION"
# Logs in again when the program asks (the same keys as at start).
relogin() {
    window '操作员验证' 80 > /dev/null || fail "no login window ($1)"
    keys shift+Tab Down Tab
    typed abc
    keys Return
    gone '操作员验证' || fail "login not accepted ($1)"
}
# 系统管理 → 帐套管理 (the second item), 确定 to stopping the workers; the dialog's id in $d.
account_sets() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+s Down Return
    answer "no question before the account sets" 10 Return
    d=$(window '帐套管理' 60) || fail "no account-set dialog"
    sleep 1  # placed by the window manager
}
# The counts: "<A's 0101 calls> <B's 0101 calls> <A's 0202 calls> <B's 0202 calls>".
counts() { echo "$(calls_in 0101 $DB) $(calls_in 0101 $DB_B) $(calls_in 0202 $DB) $(calls_in 0202 $DB_B)"; }
expect() {
    local c
    c=$(counts)
    note "$1: A $(cut -d' ' -f1,3 <<< "$c"), B $(cut -d' ' -f2,4 <<< "$c") (0101 and 0202 calls)"
    [ "$c" = "$2" ] || fail "$1: counts $c, expected $2"
}

start_receiving
send_calls 0 50
[ "$(wait_calls 50 60)" -eq 50 ] || fail "50 calls not stored in A: $(calls_in)"
expect "received into A" "50 0 0 0"

# 新建帐套: name, database, 确认 and 确定; the login; 帐套 ... 创建完毕 answered; 选择帐套 and 是; the login.
account_sets
click_in $d 292 289                 # 新建帐套
sleep 0.5
typed $NAME_B
keys Tab
typed $DB_B
click_in $d 279 276                 # 确认
answer "no question before the creation" 10 Return
relogin "before the creation"
answer "no report of the creation" 120 Return
psql "$WDORN_TEST_PG" -tAc "select 1 from pg_database where datname = '$DB_B'" | grep -q 1 || fail "database $DB_B not created"
click_in $d 205 289                 # 选择帐套 (the new set is selected)
answer "no question before the switch" 10 alt+y
relogin "after the switch to B"
listening || fail "reception did not start again in B"
sleep 4
expect "switched to B" "50 0 0 0"
send_calls 0 20 0202
for i in $(seq 1 60); do [ "$(calls_in 0202 $DB_B)" -ge 20 ] && break; sleep 0.5; done
expect "received into B" "50 0 0 20"

end_program 30 || fail "wdorn did not end after SIGTERM"
start_receiving
sleep 5
expect "B after a restart" "50 0 0 20"

# Back to A: its row (the account sets are listed by number) and 选择帐套.
row=$(psql "$WDORN_TEST_PG" -tAc "select count(*) from vldbaccount where accountid <
    (select accountid from vldbaccount where databasename = '$DB')")
account_sets
click_in $d 60 53                   # the first row
for i in $(seq 1 $row); do keys Down; done
click_in $d 205 289                 # 选择帐套
answer "no question before the switch back" 10 alt+y
relogin "after the switch to A"
listening || fail "reception did not start again in A"
sleep 5
expect "back in A" "50 0 0 20"
send_calls 50 60
for i in $(seq 1 60); do [ "$(calls_in 0101 $DB)" -ge 60 ] && break; sleep 0.5; done
end_program 30 || fail "wdorn did not end after SIGTERM"
start_receiving
sleep 5
end_program 30
expect "A after a restart" "60 0 0 20"
twice="$(calls_twice 0101 $DB) $(calls_twice 0202 $DB_B)"
note "stored twice: A $(cut -d' ' -f1 <<< "$twice"), B $(cut -d' ' -f2 <<< "$twice")"
[ "$twice" = "0 0" ] || fail "calls stored twice: $twice"
exit 0
SESSION
chmod +x "$T/session.sh"
export WDORN T PORT E2E_DB DB DB_B NAME_B WDORN_TEST_PG E2E_LIB="$here/lib/xdo.bash" E2E_RECEPTION="$here/lib/reception.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

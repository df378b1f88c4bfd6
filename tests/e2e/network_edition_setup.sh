#!/bin/bash
# End-to-end check of the network edition set up as a new user does it, through the program alone:
# a fresh program folder (embedded edition); wdorn started and the login answered as the built-in
# administrator; 系统管理 → 数据库连接设置 (answered 是 to the question before it): edition 网络版,
# the server and user of WDORN_TEST_PG, a new database name; 测试连接 offers to create the missing
# database and creates it; 确定 saves and the program ends; started again it connects to the server,
# prepares the new database and shows its login. Tables, first rows and triggers are looked up with psql.
#
#   WDORN_TEST_PG="host=... port=... user=..." tests/e2e/network_edition_setup.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run. Without WDORN_TEST_PG (no server) it
# is skipped with status 0. Needs: xdotool, psql (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
[ -n "${WDORN_TEST_PG:-}" ] || { echo "skipped: WDORN_TEST_PG is not set"; exit 0; }
e2e_program "${1:-}" xdotool psql

T=$(mktemp -d /tmp/wdorn-e2e-net-XXXXXX)
DB=wdorn_e2e_net_$$_$RANDOM
cleanup() {
    psql "$WDORN_TEST_PG" -qc "drop database if exists $DB with (force)" > /dev/null 2>&1
    rm -rf "$T"
}
trap cleanup EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server. The program's own (Chinese) texts: the window names below are those.
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "$WDORN_TEST_PG"; }
host=$(field host); port=$(field port); user=$(field user)
pid=
start() { LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" >> "$T/wdorn.log" 2>&1 & pid=$!; }
source "$E2E_LIB"

# 1. First start: embedded edition; log in as the built-in administrator.
start
login_admin

# 2. 系统管理 → 数据库连接设置 (its first item), 是 to the question before it.
keys alt+s Return
window 'Prompt' 20 > /dev/null || fail "no question before the connection settings"
keys alt+y
d=$(window '数据库连接设置' 20) || fail "no connection settings"
echo "connection settings shown"
keys Down Tab                      # edition: 网络版; on to the server
retyped "$host${port:+:$port}"
keys Tab Tab Tab                   # connection kind, login kind, user
retyped "$user"
keys Tab Tab Tab Tab               # password, fallback user and password, database
retyped "$DB"
keys Tab space                     # 测试连接
window '提示' 20 > /dev/null || fail "no answer to the connection test"
keys Return                        # 是: create the missing database
sleep 1
gone '提示' || true
window '提示' 20 > /dev/null || fail "no report of the creation"
keys Return                        # 数据库 ... 已创建。
psql "$WDORN_TEST_PG" -tAc "select 1 from pg_database where datname = '$DB'" | grep -q 1 \
    || fail "database $DB not created"
echo "database $DB created"
xdotool windowfocus --sync $d 2>/dev/null; sleep 0.3
keys Return                        # 确定
# Whatever the program says after saving is answered; it then ends by itself.
for i in $(seq 1 60); do
    kill -0 $pid 2>/dev/null || break
    b=$(find_window '提示'); [ -n "$b" ] && { xdotool windowfocus --sync $b 2>/dev/null; keys Return; }
    sleep 0.5
done
kill -0 $pid 2>/dev/null && fail "the program did not end after its connection settings were saved"
wait $pid 2>/dev/null
pid=
echo "settings saved, program ended"

# 3. Second start: the network edition prepares the new database, then shows its login.
start
window '操作员验证' 120 > /dev/null || fail "no login window in the network edition"
echo "network edition started"
q() { psql "$WDORN_TEST_PG dbname=$DB" -tAc "$1"; }
tables=$(q "select count(*) from information_schema.tables where table_schema = 'public'")
rows=$(q "select count(*) from dhcxoption")
triggers=$(q "select count(*) from pg_trigger where not tgisinternal")
echo "tables: $tables, first rows of DHCXOption: $rows, triggers: $triggers"
end_program
[ "${tables:-0}" -ge 50 ] && [ "${rows:-0}" -ge 1 ] && [ "${triggers:-0}" -ge 2 ]
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" DB WDORN_TEST_PG
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

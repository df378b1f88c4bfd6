# Helpers of the end-to-end scripts that receive calls over TCP and read them back from the call
# tables, on the embedded database (rusk.db) or on PostgreSQL. Sourced outside and inside the display
# server. Expects $WDORN_HOME; $E2E_DB is "sqlite" (default) or "postgresql", the latter with
# $WDORN_TEST_PG (a libpq connection string to the server) and $DB (the account set's database).

# The tables calls are stored in.
CALL_TABLES="gjhd gnhd teshuhuadan IPhd pthd nxhd Cominghd Wakehd"

# Writes registry/HKLM.ini: reception "作为TCP/IP服务端接收话单" on port $1 and a comma-separated
# record format (extension, called number, trunk, start, seconds); on PostgreSQL also the network
# edition, the server of $WDORN_TEST_PG and DBAccount.ini naming the account set $DB ("$2", default
# 帐套A). The values are those the settings windows save.
write_reception_settings() {
    local port=$1 name=${2:-帐套A}
    mkdir -p "$WDORN_HOME/registry"
    {
        echo '; wdorn settings. Values: name=str:text, name=int:number, name=bin:hex; @ is the default value.'
        echo
        printf '[SoftWare\\VelmoraSoft\\JfRecvStyle\\wdorn]\nm_RecvStyleId=int:2\nm_StyleDesc=str:作为TCP/IP服务端接收话单\n\n'
        printf '[SoftWare\\VelmoraSoft\\SocketServerOpt\\wdorn]\nSrvPort=int:%s\n\n' "$port"
        printf '[SoftWare\\VelmoraSoft\\HuaDanGeShi]\nMachineName=str:逗号分隔话单\nHuanHang=int:10\n'
        printf 'HdFieldExtractStyle=int:1\nFieldSeparator=str:,\nzjIndex=int:1\nbjIndex=int:2\ntrkIndex=int:3\n'
        printf 'qsDateTimeIndex=int:4\ndurationIndex=int:5\n'
        [ "${E2E_DB:-sqlite}" = postgresql ] && network_edition_settings 8
    } > "$WDORN_HOME/registry/HKLM.ini"
    [ "${E2E_DB:-sqlite}" = postgresql ] && write_account_set "$name"
    return 0
}

# Prints the settings of the network edition with the run options $1 (the edition's 8 among them)
# and the server of $WDORN_TEST_PG, in the settings store's format.
network_edition_settings() {
    printf '\n[SoftWare\\VelmoraSoft\\Wdorn]\nRunOptions=str:%s\n\n' "$1"
    printf '[SoftWare\\VelmoraSoft\\DSN]\nServerName=str:%s\nUserName=str:%s\nConnProtocol=int:0\nLoginStyle=int:0\n' \
        "$(pg_field host)${E2E_PG_PORT:+:$E2E_PG_PORT}" "$(pg_field user)"
}

# Writes registry/HKLM.ini for the direct-dial edition (run option 3; on PostgreSQL the network
# edition as well, and DBAccount.ini naming $DB) with the simulated box, chassis 1 with one card,
# reading the call file $1.
write_box_settings() {
    mkdir -p "$WDORN_HOME/registry"
    {
        echo '; wdorn settings. Values: name=str:text, name=int:number, name=bin:hex; @ is the default value.'
        if [ "${E2E_DB:-sqlite}" = postgresql ]; then
            network_edition_settings "3 8"
        else
            printf '\n[SoftWare\\VelmoraSoft\\Wdorn]\nRunOptions=str:3\n'
        fi
        printf '\n[SoftWare\\VelmoraSoft\\SimBox]\nChassis=str:1:1\nCallFile=str:%s\n' "$1"
    } > "$WDORN_HOME/registry/HKLM.ini"
    [ "${E2E_DB:-sqlite}" = postgresql ] && write_account_set 默认帐套
    return 0
}

# Writes DBAccount.ini: the current account set is $1 on the database $DB.
write_account_set() {
    printf '[CurDBAccount]\nAccountId=0\nAccountName=%s\nDataBaseName=%s\nstrMemo=\n' "$1" "$DB" \
        > "$WDORN_HOME/DBAccount.ini"
}

# A field of $WDORN_TEST_PG ("host", "port", "user").
pg_field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "${WDORN_TEST_PG:-}"; }
E2E_PG_PORT=$(pg_field port 2>/dev/null)

# Runs one query on the current database ($1: database name on PostgreSQL, default $DB) and prints
# the value(s), one a line.
db_query() {
    if [ "${E2E_DB:-sqlite}" = postgresql ]; then
        psql "$WDORN_TEST_PG dbname=${2:-$DB}" -tAqc "$1" 2>/dev/null
    else
        sqlite3 "file:$WDORN_HOME/rusk.db?mode=ro" ".timeout 5000" "$1" 2>/dev/null
    fi
}

# The rows of every call table whose called number starts with $1 (default 0101), in database $2.
calls_in() {
    local n total=0 t
    for t in $CALL_TABLES; do
        n=$(db_query "select count(*) from $t where callNum like '${1:-0101}%'" "${2:-}")
        total=$((total + ${n:-0}))
    done
    echo $total
}

# The called numbers stored more than once (prefix $1, database $2).
calls_twice() {
    local union= t
    for t in $CALL_TABLES; do union="$union${union:+ union all }select callNum from $t"; done
    db_query "select count(*) from (select callNum from ($union) c where callNum like '${1:-0101}%'
        group by callNum having count(*) > 1) d" "${2:-}"
}

# Sends the calls $1..$2-1 to port $PORT as the exchange does: extension 8xx, called number
# 0101 and the call's number in six digits ($3 replaces 0101), CR LF line ends.
send_calls() {
    python3 - "$1" "$2" "${3:-0101}" <<'PY' | socat -t 2 - TCP:127.0.0.1:$PORT
import sys
for i in range(int(sys.argv[1]), int(sys.argv[2])):
    sys.stdout.write("8%02d,%s%06d,T01,2026-12-14 09:00:00,65,\r\n" % (i % 100, sys.argv[3], i))
PY
}

# Waits up to $2 seconds until $1 calls (prefix $3) are stored; prints the count.
wait_calls() {
    local n=0 i
    for i in $(seq 1 $(($2 * 2))); do
        n=$(calls_in "${3:-0101}")
        [ "$n" -ge "$1" ] && break
        sleep 0.5
    done
    echo $n
}

# Waits up to 40 s until something listens on $PORT.
listening() {
    local i
    for i in $(seq 1 80); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && return 0; sleep 0.5; done
    return 1
}
# Starts the program logged in as the administrator and waits until it listens on $PORT.
start_receiving() {
    start_program
    listening || fail "nothing listens on port $PORT"
}

# Runs statements on the database (for changes made while the program is not running).
db_exec() {
    if [ "${E2E_DB:-sqlite}" = postgresql ]; then
        psql "$WDORN_TEST_PG dbname=$DB" -v ON_ERROR_STOP=1 -qc "$1"
    else
        sqlite3 "$WDORN_HOME/rusk.db" ".timeout 10000" "$1"
    fi
}

# The rows of every call table (all numbers).
all_calls() {
    local n total=0 t
    for t in $CALL_TABLES; do
        n=$(db_query "select count(*) from $t")
        total=$((total + ${n:-0}))
    done
    echo $total
}

# Runs $ROOT/session.sh once on the embedded database and, with $WDORN_TEST_PG, once on PostgreSQL
# (a new database named $1_<pid>_<n>, dropped by drop_session_database), each in a fresh program
# folder $T=$ROOT/<database>; before each run the function $2 writes the settings. The sessions
# get $WDORN, $T, $E2E_DB, $DB, $WDORN_TEST_PG, $E2E_LIB, $E2E_RECEPTION and what the caller exports.
# Returns 0 when every run passed.
run_on_each_database() {
    local prefix=$1 setup=$2 rc=0 r lib
    lib=$(dirname "${BASH_SOURCE[0]}")
    for E2E_DB in sqlite postgresql; do
        if [ $E2E_DB = postgresql ]; then
            [ -n "${WDORN_TEST_PG:-}" ] || { echo "postgresql: skipped, WDORN_TEST_PG is not set"; continue; }
            command -v psql > /dev/null || { echo "missing: psql"; rc=2; continue; }
            DB=${prefix}_$$_$RANDOM
            psql "$WDORN_TEST_PG" -qc "create database $DB" || { echo "cannot create $DB"; rc=1; continue; }
        fi
        T=$ROOT/$E2E_DB
        export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
        mkdir -p "$WDORN_HOME/registry" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME/Documents"
        E2E_PG_PORT=$(pg_field port)
        $setup
        cp "$ROOT/session.sh" "$T/"
        export WDORN T E2E_DB DB WDORN_TEST_PG E2E_LIB="$lib/xdo.bash" E2E_RECEPTION="$lib/reception.bash"
        echo "=== $E2E_DB"
        run_session
        r=$?
        [ $r -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; rc=1; }
        echo "$E2E_DB: $([ $r -eq 0 ] && echo PASS || echo FAIL)"
    done
    echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
    return $rc
}

# Drops the PostgreSQL database of run_on_each_database, if one was made.
drop_session_database() {
    [ -n "${DB:-}" ] && psql "$WDORN_TEST_PG" -qc "drop database if exists $DB with (force)" > /dev/null 2>&1
    return 0
}

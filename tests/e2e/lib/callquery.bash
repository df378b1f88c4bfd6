# Helpers of the end-to-end sessions that query a million calls in 查询话单, sourced inside the
# display server after xdo.bash. Expect $WDORN, $WDORN_HOME, $T and $ROWS.

# Starts the program once so that it makes its database, ends it, and writes $ROWS local calls of
# today (insert_calls_of_today).
write_million_calls() {
    LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/first.log" 2>&1 &
    pid=$!
    login_admin
    end_program || fail "the first start did not end"
    insert_calls_of_today
}

# Writes $ROWS local calls of today into pthd with sqlite3 itself (a running program's database
# too), spread over the day, 0.768 each. Leaves sqlite3's count and sum of today's calls in $count
# and $sum, the sum as the footer shows money in $money.
insert_calls_of_today() {
    local db="$WDORN_HOME/rusk.db" today
    today=$(date +%F)
    sqlite3 "$db" <<SQL || fail "rows not written"
.timeout 20000
pragma journal_mode=WAL;
pragma synchronous=OFF;
pragma cache_size=-262144;
with recursive s(i) as (select 0 union all select i + 1 from s where i < $ROWS - 1)
insert into pthd (PhoneNum, UserName, callNum, callPlace, Dept, Trk, AgreeNum, BAccount, Account, AccountUser,
                  startDateTime, Duration, coefficient, callMoney)
select cast(8000 + i % 500 as text), 'U' || (i % 500), '0755' || (10000000 + i), 'place', 'D' || (i % 20), '01',
       'A', 0, '', '', strftime('%Y-%m-%d %H:%M:%S', '$today', '+' || (i * 86399 / $ROWS) || ' seconds'),
       '00:01:00', '1', 0.768
from s;
SQL
    read count sum < <(sqlite3 -separator ' ' "file:$db?mode=ro" \
        "select count(*), sum(callMoney) from pthd where startDateTime between '$today 00:00:00' and '$today 23:59:59'")
    money=$(python3 -c "import sys; print('￥{:,.2f}'.format(float(sys.argv[1])))" "$sum")
    echo "sqlite3: $count calls of today, sum $sum ($money)"
}

# Starts the program with the grid's footer and rows diagnostics on (its log $T/wdorn.log) and logs in.
start_with_footer_log() {
    QT_LOGGING_RULES="wdorn.grid.footer.debug=true;wdorn.grid.rows.debug=true" LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
    pid=$!
    login_admin
}

# Opens 查询统计 → 查询话单 from the main window, chooses "全部电话" (the first entry of the value
# box, third of the condition row) and puts the mouse on the grid in the lower part of the form.
open_call_query() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+c d
    sleep 2
    echo "query form opened"
    keys Tab Tab Down
    sleep 0.5
    eval $(xdotool getwindowgeometry --shell $main)
    xdotool mousemove --window $main $((WIDTH / 2)) $((HEIGHT * 3 / 4)) click 1
    sleep 0.5
}

# Runs the query from the grid's context menu (it repeats the tool bar, 查询 first).
run_call_query() { xdotool click 3; sleep 0.8; keys Down Return; }

# Waits until the condition "$2" holds for the grid named $1 (up to $3 quarter-seconds, default 40), as
# its rows diagnostics name them: $top (the first row shown), $current and $of (the rows listed).
rows_shown_in() {
    local grid=$1 cond=$2 line
    for i in $(seq 1 ${3:-40}); do
        sleep 0.25
        line=$(grep "$grid rows:" "$T/wdorn.log" | tail -1)
        top=$(sed -n 's/.* rows: top \(-\?[0-9]*\) .*/\1/p' <<< "$line")
        current=$(sed -n 's/.*, current \(-\?[0-9]*\) of .*/\1/p' <<< "$line")
        of=$(sed -n 's/.* of \([0-9]*\)$/\1/p' <<< "$line")
        [ -n "$top" ] && [ -n "$current" ] && [ -n "$of" ] && eval "$cond" && { echo "shown: ${line#*rows: }"; return 0; }
    done
    echo "last shown: ${line#*rows: }"
    return 1
}

#!/bin/bash
# End-to-end check of 月统计 for many extensions as an office runs it at the end of a month: a fresh
# program folder; wdorn started once so that it makes its database, then ended; 300 extensions with
# their monthly rules and their March calls written by sqlite3; wdorn started again, the login answered
# as the built-in administrator; 查询统计 → 话费月统计查询 opened from the menu, its 月统计 button
# clicked, 2024 and 3 chosen in 新增或重新计算月统计, 开始统计 and 是; once the completion box shows,
# every extension has its March row with the expected sums. Then the rent is raised and 开始统计
# clicked again: the month is recomputed in place, one row per extension.
#
#   tests/e2e/monthly_settlement_window.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, xwininfo, sqlite3 (and xvfb-run without a display). Exit status 0 when both runs
# leave every extension's row as expected.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool xwininfo sqlite3

e2e_scratch month

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
source "$E2E_LIB"
db="$WDORN_HOME/rusk.db"

# First start: the program makes its database.
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/first.log" 2>&1 &
pid=$!
login_admin
end_program || fail "the first start did not end"

# 300 extensions settled on the 21st, rent 10 and subsidy 25; each made 4 local calls of 0.50 and
# 2 long-distance calls of 1.25 between 21 February and 20 March 2024; one more call falls after the
# period.
sqlite3 "$db" <<'SQL' || fail "extensions and calls not written"
with recursive s(i) as (select 0 union all select i + 1 from s where i < 299)
insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, Ri, InitDateTime, YueZuJin, YueBuZhu, BShiHua)
select cast(8000 + i as text), 'U' || i, 'D' || (i % 7), 21, '2020-01-01 00:00:00', 10, 25, 1 from s;
with recursive s(i) as (select 0 union all select i + 1 from s where i < 300 * 4 - 1)
insert into pthd (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney)
select cast(8000 + i % 300 as text), 'U' || (i % 300), '8888' || (1000 + i), 0,
       strftime('%Y-%m-%d %H:%M:%S', '2024-02-21', '+' || (i % 4 * 7) || ' days', '+' || (i % 600) || ' minutes'), 0.5
from s;
with recursive s(i) as (select 0 union all select i + 1 from s where i < 300 * 2 - 1)
insert into gnhd (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney)
select cast(8000 + i % 300 as text), 'U' || (i % 300), '010' || (20000000 + i), 0,
       strftime('%Y-%m-%d %H:%M:%S', '2024-03-01', '+' || (i % 2 * 10) || ' days'), 1.25
from s;
insert into gnhd (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney)
values ('8000', 'U0', '01099999999', 0, '2024-03-22 09:00:00', 7.0);
SQL

# What the month rows of the extensions must hold together: 6 calls each, charges 4.50 each, nothing
# due (4.50 + 10 is below the subsidy of 25), 10.50 of the subsidy left each.
expected="300|1800|1350.00|0.00|3150.00"
month_rows() {
    sqlite3 "file:$db?mode=ro" "select count(*), sum(ptCS + gnCS), printf('%.2f', sum(sumMoney)),
                                printf('%.2f', sum(YingJiaoHuaFei)), printf('%.2f', sum(LeftBuZhu))
                                from YueJieSuan where Nian = 2024 and Yue = 3"
}

LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
login_admin
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
keys alt+c t
sleep 2
echo "monthly statistics query opened"
# 月统计, the ninth button of the form's tool bar, opens 新增或重新计算月统计.
click_in $main 522 24
d=$(window '新增或重新计算月统计' 20) || fail "no 新增或重新计算月统计 dialog"
sleep 1  # placed by the window manager
for run in 1 2; do
    if [ $run = 2 ]; then
        # The rent goes up to 20: the recomputed month leaves 0.50 of the subsidy each.
        sqlite3 "$db" "update JiXiangPeiZhi set YueZuJin = 20" || fail "rent not changed"
        expected="300|1800|1350.00|0.00|150.00"
    fi
    xdotool windowfocus --sync $d 2>/dev/null; sleep 0.3
    click_in $d 45 51                   # the year box
    retyped 2024
    keys Tab 3
    click_in $d 62 113                  # 开始统计
    window '提示' 20 > /dev/null || fail "run $run: no question before the run"
    keys alt+y
    shown=
    for i in $(seq 1 120); do
        shown=$(month_rows)
        [ "$shown" = "$expected" ] && [ -n "$(find_window '提示')" ] && break
        sleep 0.5
    done
    echo "run $run: $shown"
    [ "$shown" = "$expected" ] || fail "run $run: month rows $shown, expected $expected"
    window '提示' 20 > /dev/null || fail "run $run: no completion box"
    keys Return
    gone '提示' || fail "run $run: the completion box did not close"
done
click_in $d 148 113                     # 关闭
gone '新增或重新计算月统计' || fail "the dialog did not close"
end_program
exit 0
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" 2>/dev/null | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

#!/bin/bash
# End-to-end check of 查询话单 over a million calls as a busy site has them: a fresh program folder;
# wdorn started once so that it makes its database, then ended; 1,000,000 local calls of today
# written into pthd by sqlite3 itself; wdorn started again, the login answered as the built-in
# administrator; 查询统计 → 查询话单 opened from the menu, "全部电话" chosen and the query run from
# the grid's context menu; the footer the grid draws (its diagnostics log) compared with the count
# and the sum sqlite3 gives for the same rows; then Ctrl+End, Ctrl+Home, the wheel and Up, each
# checked in the rows the grid paints (its diagnostics log).
#
#   tests/e2e/query_million_rows.sh [path to wdorn] [rows]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3, python3 (and xvfb-run without a display). Exit status 0 when the footer
# shows sqlite3's count and sum.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
ROWS=${2:-1000000}
e2e_program "${1:-}" xdotool sqlite3 python3

e2e_scratch query

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
source "$E2E_LIB"
source "$E2E_QUERY"
write_million_calls
start_with_footer_log
open_call_query
run_call_query
started=$(date +%s)
echo "query started"
expected_count="主叫号码=$count"
expected_money="话费=$money"
shown=
for i in $(seq 1 600); do
    sleep 0.5
    shown=$(grep "DBGridEh1 footer:" "$T/wdorn.log" | tail -1)
    case "$shown" in *"$expected_count"*"$expected_money"*) break ;; esac
done
echo "footer after $(( $(date +%s) - started )) s: ${shown#*footer: }"
case "$shown" in *"$expected_count"*"$expected_money"*) ;; *) fail "footer does not show $expected_count and $expected_money" ;; esac

# Through the rows as an operator goes: the last row, the first, then the wheel. The grid's
# diagnostics name the top row shown (its first cell) and the current row.
top= current= of=
rows_shown() { rows_shown_in DBGridEh1 "$@"; }
keys ctrl+End
rows_shown '[ "$current" -eq $((count - 1)) ] && [ "$top" -ge $((count - 100)) ]' \
    || fail "Ctrl+End does not show the last of $count rows"
keys ctrl+Home
rows_shown '[ "$current" -eq 0 ] && [ "$top" -eq 0 ]' || fail "Ctrl+Home does not show the first row"
xdotool click --repeat 30 --delay 40 5
rows_shown '[ "$top" -ge 60 ] && [ "$current" -eq 0 ]' || fail "the wheel does not scroll the rows"
keys ctrl+End Up
rows_shown '[ "$current" -eq $((count - 2)) ]' || fail "Up from the last row does not reach the one before"
end_program
exit 0
SESSION
chmod +x "$T/session.sh"
export WDORN T ROWS E2E_LIB="$here/lib/xdo.bash" E2E_QUERY="$here/lib/callquery.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" 2>/dev/null | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

#!/bin/bash
# End-to-end check of saving a report from its preview, as an operator does it on an X11 desktop: a
# fresh program folder; wdorn started and the login answered as the built-in administrator; a few
# call records of today stored; 查询统计 → 查询话单, the query run and the 话单列表 report previewed
# from the grid's pop-up menu; then, once for every type the save dialog offers, 另存为 from the
# preview's pop-up menu, a file name typed into the real file dialog and the type chosen in its type
# box. Each file must be of the type chosen (first bytes: text, "{\rtf", "PK", "<!DOCTYPE"/"<html",
# "%PDF"), pdftotext must read the report's title back from the PDF, and every file gets the usual
# permissions of a new file (0666 less the umask).
#
#   tests/e2e/report_export.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3, pdftotext (and xvfb-run without a display). Exit status 0 when every file
# is of its type.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool sqlite3 pdftotext

T=$(mktemp -d /tmp/wdorn-e2e-export-XXXXXX)
trap 'rm -rf "$T"' EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$T/out"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server. The program's own (Chinese) texts: the window names below are those.
umask 022
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"

login_admin
main_geometry
store_recent_calls
preview_call_list

# 另存为 from the preview's pop-up menu (the second command from the end), then the file dialog:
# the name typed, the type chosen in the type box (one tab after the name), saved.
save_as() {
    local index=$1 name=$2
    xdotool mousemove $((MX + MW / 2)) $((MY + MH / 2)) click 3
    sleep 0.8
    keys Up Up Return
    local d
    d=$(window '另存为') || fail "no save dialog for type $index"
    keys ctrl+a
    typed "$T/out/$name"
    keys Tab Home
    for i in $(seq 2 $index); do keys Down; done
    keys Return
    gone '另存为' || fail "save dialog still open for type $index"
    sleep 1
    [ -n "$(find_window '提示')" ] && fail "a message after saving type $index"
    echo "saved type $index as $name"
}
save_as 1 report-text
save_as 2 report-word
save_as 3 report-excel
save_as 4 report-html
save_as 5 report-pdf
end_program
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash"
run_session
rc=$?

# The files, each of the type chosen.
check() {
    local file=$T/out/$1 start=$2
    [ -f "$file" ] || { echo "missing: $1 ($(ls "$T/out" | tr '\n' ' '))"; rc=1; return; }
    local head
    head=$(head -c 64 "$file" | tr -d '\0')
    case "$head" in
        "$start"*) echo "$1: starts with $start" ;;
        *) echo "$1: wrong type, starts with: $(head -c 16 "$file" | od -c | head -2)"; rc=1 ;;
    esac
    local mode
    mode=$(stat -c %a "$file")
    [ "$mode" = 644 ] || { echo "$1: mode $mode, not 644"; rc=1; }
}
if [ $rc -eq 0 ]; then
    check report-text.txt ''
    grep -q '话单列表' "$T/out/report-text.txt" || { echo "text export without the title"; rc=1; }
    check report-word.doc '{\rtf'
    check report-excel.xlsx 'PK'
    if head -c 64 "$T/out/report-html.html" | grep -q '<!DOCTYPE'; then check report-html.html '<!DOCTYPE'
    else check report-html.html '<html'; fi
    check report-pdf.pdf '%PDF'
    title=$(pdftotext "$T/out/report-pdf.pdf" - 2>&1 | head -20)
    grep -q '话单列表' <<< "$title" || { echo "pdftotext does not read the title: $title"; rc=1; }
fi
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

#!/bin/bash
# End-to-end check of the guest-room front desk in the guest-room and direct-dial edition, with the
# simulated billing box as the no-hardware mode delivers calls: two rooms with their phones and a
# small tariff set up in a fresh program folder; 客房管理 → 房态图 opened; a guest checked into 8101
# with a deposit under deposit control and local calls only; the box delivers two calls from the
# room's two phones; the running bill is previewed and saved as PDF (it lists both calls); the guest
# moves to 8102 with a room-change fee; a call from 8101 that ran across the move arrives after it;
# one more call from 8102's phone and a long one that uses the deposit up, so the room is barred; a
# top-up of the deposit opens it again with the local calls the guest had (the right the deposit form
# offers first); an other charge; checkout:
# the printed bill saved as PDF through the preview's save dialog and read back with pdftotext, every
# figure against a hand computation here; under the default checkout policy 8102 empty (空) and its
# phone barred; a call after the checkout billed to nobody. Each stage is one program run, each
# with its own call file (the box reads its call file when the program starts).
# Last the hotel runs the guest-room edition without boxes, its calls coming from the exchange over
# TCP: a record of 8102's phone that started before the checkout arrives, is stored under 8102 and
# named in the message window (room, guest, checkout time, start, charge); the closed bill stays.
#
#   tests/e2e/guest_room_front_desk.sh [path to wdorn]
# The program: $WDORN, else the argument, else $WDORN_BUILD_DIR/wdorn, else build/wdorn. Runs inside
# the display of $DISPLAY when set, else under its own xvfb-run.
# Needs: xdotool, sqlite3, pdftotext, python3 (and xvfb-run without a display).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/run.bash"
e2e_program "${1:-}" xdotool sqlite3 pdftotext python3
PORT=$(free_port)

T=$(mktemp -d /tmp/wdorn-e2e-hotel-XXXXXX)
trap 'rm -rf "$T"' EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$WDORN_HOME/registry" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME/Documents"

# Guest-room and direct-dial edition; one chassis with one card on the simulated box.
cat > "$WDORN_HOME/registry/HKLM.ini" <<'INI'
; wdorn settings. Values: name=str:text, name=int:number, name=bin:hex; @ is the default value.

[SoftWare\\VelmoraSoft\\Wdorn]
RunOptions=str:2 3

[SoftWare\\VelmoraSoft\\SimBox]
Chassis=str:1:1
INI

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
# Inside the display server.
source "$E2E_LIB"
DB="$WDORN_HOME/rusk.db"
q() { sqlite3 "file:$DB?mode=ro" "$1" 2>/dev/null; }

# Points the box at a new call file (its first line names the stage) before a start.
call_file() {
    local f="$T/calls-$1.txt"
    shift
    printf '# stage %s\n' "$(basename "$f")" > "$f"
    for line in "$@"; do echo "$line" >> "$f"; done
    python3 - "$WDORN_HOME/registry/HKLM.ini" "$f" <<'PY'
import re, sys
path, calls = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
head = "[SoftWare\\VelmoraSoft\\SimBox]"
i = text.lower().index(head.lower())
j = text.find("\n[", i + 1)
section = text[i:] if j < 0 else text[i:j]
lines = [l for l in section.split("\n") if not l.lower().startswith("callfile=")]
while lines and lines[-1] == "":
    lines.pop()
lines.insert(1, "CallFile=str:" + calls)
text = text[:i] + "\n".join(lines) + "\n" + ("" if j < 0 else text[j:])
open(path, "w", encoding="utf-8").write(text)
PY
}
start() {
    LANG=zh_CN.UTF-8 LANGUAGE=zh_CN "$WDORN" >> "$T/wdorn.log" 2>&1 &
    pid=$!
    login_admin
}
# Opens 客房管理 → 房态图 and selects a room by typing its number.
board() {
    xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
    keys alt+k f
    sleep 2
    typed "$1"
    sleep 0.5
}
# The selected room's context menu (the menu key), its n-th offered action.
room_action() {
    # The pointer away from where the menu opens, so that the keys choose.
    xdotool mousemove 1279 1023
    keys Menu
    sleep 0.5
    for i in $(seq 1 $1); do keys Down; done
    keys Return
    sleep 1
}
# The pop-up menu of what fills the work area (a right click in the middle of the main window).
work_area_menu() {
    local x y w h
    read x y w h <<< "$(window_geometry $main)"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
    sleep 0.8
}
# The bill's preview must be in front: 另存为 from its pop-up menu (the second command from the end),
# the file name $1 typed into the save dialog and PDF (the fifth type) chosen in its type box; the
# file read back with pdftotext into $1.txt; then 关闭 from the same menu.
save_preview_pdf() {
    sleep 2
    work_area_menu
    keys Up Up Return
    window '另存为' > /dev/null || fail "no save dialog: the preview is not in front"
    keys ctrl+a
    typed "$1"
    keys Tab Home Down Down Down Down Return
    gone '另存为' || fail "the save dialog stays open"
    for i in $(seq 1 20); do [ -s "$1" ] && break; sleep 0.5; done
    [ -s "$1" ] || fail "no file $1"
    pdftotext -layout "$1" "$1.txt" || fail "pdftotext cannot read $1"
    work_area_menu
    keys Up Return
    sleep 1
}
wait_rows() {
    for i in $(seq 1 60); do [ "$(q "$1")" = "$2" ] && return 0; sleep 0.5; done
    fail "waited for: $1 = $2 (is $(q "$1"))"
}
# The query must answer the value, else the failure $3.
expect() { [ "$(q "$1")" = "$2" ] || fail "$3 ($1: $(q "$1"), not $2)"; }
# The dial rights of a room's phones, in line order.
phones() { q "select group_concat(CallRight, ' ') from (select CallRight from JiXiangPeiZhi where UserName = '$1' order by lnum)"; }
# A stored time $1 plus $2 seconds.
at() {
    python3 -c "import datetime,sys; t=datetime.datetime.strptime(sys.argv[1],'%Y-%m-%d %H:%M:%S'); print((t+datetime.timedelta(seconds=int(sys.argv[2]))).strftime('%Y-%m-%d %H:%M:%S'))" "$1" "$2"
}

# Stage 0: the first start creates the database; then rooms, phones (barred while vacant) and a
# tariff of 0.60 a started minute to 0431.
start
end_program
sqlite3 "$DB" <<'SQL' || fail "set-up"
insert into FangJianSheZhi (RoomNum, RoomPrice, kfDengJi, RoomState) values ('8101', 100, '标准间', 0);
insert into FangJianSheZhi (RoomNum, RoomPrice, kfDengJi, RoomState) values ('8102', 150, '标准间', 0);
insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName, CallRight) values (1, 1, 1, '6101', '8101', 3);
insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName, CallRight) values (1, 1, 2, '6102', '8101', 3);
insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName, CallRight) values (1, 1, 3, '6201', '8102', 3);
insert into FeiLvDaiMa (strDaiMa, sdSeconds, sdJCMS, sdFeiLv, JCMS, FeiLv, hdFJ, fwFJ, qtFJ) values ('E2E', 0, 60, 0, 60, 0.6, 0, 0, 0);
insert into GnFeiLv (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay) values ('0431', '长春', 'E2E', '', 0);
SQL
echo "rooms, phones and tariff set up"

# Stage 1: a guest checked into 8101: name, a deposit of 300 in cash, deposit control on, local
# calls only (the third dial right).
start
board 8101
room_action 1
window '入住登记' > /dev/null || fail "no check-in form"
keys Tab Tab Tab
typed ZHANGSAN
keys Tab Tab Tab Tab Tab Tab Tab Tab
retyped 300
keys Tab Tab space Tab Down Down Return
gone '入住登记' || fail "check-in not accepted"
expect "select count(*) from RuZhuDengJi where RoomNum = '8101' and bYaJinControl = 1 and DialRight = 2" 1 "not checked in"
expect "select RoomState from FangJianSheZhi where RoomNum = '8101'" 1 "8101 not let"
expect "select sum(YaJin) from YaJinJiLu" 300.0 "no deposit"
[ "$(phones 8101)" = "2 2" ] || fail "8101's phones: $(phones 8101)"
T0=$(q "select djTime from RuZhuDengJi where RoomNum = '8101'")
echo "checked in at $T0"
end_program

# Stage 2: two calls from 8101's phones; the running bill; the guest moves to 8102 (fee 20).
call_file 2 "1,1,1,043185551234,$(at "$T0" 2),125" "1,1,2,043185554321,$(at "$T0" 4),61"
start
wait_rows "select count(*) from gnhd where UserName = '8101'" 2
echo "two calls of 8101 stored"
board 8101
room_action 1
save_preview_pdf "$T/running.pdf"
grep -q '客房帐单' "$T/running.pdf.txt" || fail "the running bill is not the room's bill"
for n in 043185551234 043185554321; do
    grep -q "$n" "$T/running.pdf.txt" || fail "the running bill does not list the call to $n"
done
grep -q '电话费: *3\.00' "$T/running.pdf.txt" || fail "the running bill's calls are not 3.00"
echo "running bill lists both calls"
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
room_action 2
window '换房' > /dev/null || fail "no room-change form"
keys Tab Tab
retyped 20
keys Return
gone '换房' || fail "room change not accepted"
expect "select RoomNum from RuZhuDengJi" 8102 "not moved"
expect "select RoomState from FangJianSheZhi where RoomNum = '8101'" 5 "8101 not waiting for cleaning"
[ "$(phones 8101)" = "3 3" ] || fail "8101's phones not barred after the guest left: $(phones 8101)"
[ "$(phones 8102)" = 2 ] || fail "8102's phone: $(phones 8102)"
T1=$(q "select NewRegTime from HuanFangJiLu")
echo "moved to 8102 at $T1"
end_program

# Stage 3: the call from 8101 that started 3 s before the move ends after it; one call from 8102's
# phone and a long one (20000 s) that uses the deposit up: the room is barred. A top-up of 200 opens
# it again with local calls only; an other charge of 35.50; checkout with the printed bill.
# The box hands a call over once it has begun: the program starts after the long call's start.
until [ "$(date +%s)" -gt "$(date -d "$(at "$T1" 10)" +%s)" ]; do sleep 0.5; done
call_file 3 "1,1,3,043185550000,$(at "$T1" 3),200" "1,1,1,043185556666,$(at "$T1" -3),90" \
    "1,1,3,043185557777,$(at "$T1" 10),20000"
start
wait_rows "select count(*) from gnhd where UserName = '8102'" 2
wait_rows "select count(*) from gnhd where UserName = '8101'" 3
echo "calls of 8102 and the late call of 8101 stored"
wait_rows "select DialRight from RuZhuDengJi" 3
[ "$(phones 8102)" = 3 ] || fail "8102's phone not barred when the deposit ran out: $(phones 8102)"
echo "8102 barred: deposit used up"
board 8102
room_action 4
window '旅客押金' > /dev/null || fail "no deposit form"
retyped 200
# 重新开通的拨号权限 offers the right the guest had before the bar: Return takes it.
keys Return
gone '旅客押金' || fail "top-up not accepted"
expect "select sum(YaJin) from YaJinJiLu" 500.0 "no top-up"
wait_rows "select DialRight from RuZhuDengJi" 2
[ "$(phones 8102)" = 2 ] || fail "8102's phone not reopened with local calls: $(phones 8102)"
echo "8102 reopened by the top-up"
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
room_action 3
window '旅客消费' > /dev/null || fail "no charge form"
typed MINIBAR
keys Tab
retyped 35.5
keys Return
gone '旅客消费' || fail "charge not accepted"
expect "select count(*) from QiTaShouFei" 1 "charge not stored"
xdotool windowfocus --sync $main 2>/dev/null; sleep 0.3
room_action 5
window '结帐' > /dev/null || fail "no checkout form"
keys Return
gone '结帐' || fail "checkout not accepted"
save_preview_pdf "$T/bill.pdf"
expect "select count(*) from RuZhuDengJi" 0 "still in the register"
expect "select count(*) from LvKeJieZhangJiLu where bYaJinControl = 0 and DialRight = 3" 1 "deposit control kept or phones not barred"
# The default checkout policy: the room empty (空), its phones barred.
expect "select RoomState from FangJianSheZhi where RoomNum = '8102'" 0 "8102 not empty after the checkout"
[ "$(phones 8102)" = 3 ] || fail "8102's phone not barred after the checkout (the box took no bar): $(phones 8102)"
echo "8102 empty, its phone barred"
T2=$(q "select jzTime from LvKeJieZhangJiLu")
BILL=$(q "select * from LvKeJieZhangJiLu")
echo "checked out at $T2"
end_program

# Every figure of the printed bill against a hand computation.
TQ=$(q "select RegTime from QiTaShouFei")
python3 - "$T/bill.pdf.txt" "$T0" "$T1" "$T2" "$TQ" <<'PY' || fail "bill figures"
import datetime, math, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
t0, t1, t2, tq = (datetime.datetime.strptime(s, "%Y-%m-%d %H:%M:%S") for s in sys.argv[2:6])
def tod(t): return t.hour * 3600 + t.minute * 60 + t.second
def r(x): return math.floor(x * 100 + 0.5 + 1e-6) / 100
sec = datetime.timedelta(seconds=1)
# The calls, 0.60 a started minute: three from 8101 (2 s and 4 s after the check-in, and 3 s before
# the move, recorded after it), two from 8102 (3 s and 10 s after the move).
calls = [(t0 + 2 * sec, r(math.ceil(125 / 60) * 0.6)), (t0 + 4 * sec, r(math.ceil(61 / 60) * 0.6)),
         (t1 - 3 * sec, r(math.ceil(90 / 60) * 0.6)),
         (t1 + 3 * sec, r(math.ceil(200 / 60) * 0.6)), (t1 + 10 * sec, r(math.ceil(20000 / 60) * 0.6))]
def charged(calls, frm, to): return sum(m for t, m in calls if frm <= t <= to)
old, new = calls[:3], calls[3:]
# The room left (100.00): its calendar days, plus a day for a check-in up to 06:00; its calls; fee 20.
ts = (t1.date() - t0.date()).days + (1.0 if tod(t0) <= 6 * 3600 else 0.0)
hf = r(r(ts * 100) + r(charged(old, t0, t1)) + 20)
# The room at checkout (150.00): calendar days, half a day from 12:00 to 18:00, a day after 18:00;
# the whole stay at least one day (the days of the room left count).
days = (t2.date() - t1.date()).days
if 12 * 3600 <= tod(t2) <= 18 * 3600: days += 0.5
elif 18 * 3600 <= tod(t2) <= 86399: days += 1.0
days = max(days, max(0.0, 1 - ts))
zs = r(days * 150)
dh, qt, yj = r(charged(new, t1, t2)), 35.5, 500.0
jz = r(zs + hf + dh + qt)
yb = r(jz - yj)
# The checkout day: the room price, the day's calls, the day's part of the room left, the day's charges.
day0 = datetime.datetime.combine(t2.date(), datetime.time())
day1 = day0 + 86399 * sec
dr_dh = r(charged(new, t1 if t1.date() == t2.date() else day0, t2))
dr_hf = 0.0
if day0 <= t1 <= day1:
    s0 = t0 if t0.date() == t2.date() else day0
    dr_hf = (ts - (t1 - t0).days) * 100 + charged(old, s0, t1)
dr_qt = qt if day0 <= tq <= day1 else 0.0
dr = r(r(150) + dr_dh + r(dr_qt) + r(dr_hf))
want = {"房间号": "8102", "住宿天数或钟点": f"{days:g}天", "优惠房价": "150.00", "住宿费": f"{zs:.2f}",
        "电话费": f"{dh:.2f}", "换房次数": "1", "换房费": f"{hf:.2f}", "其它消费": f"{qt:.2f}",
        "结帐金额": f"{jz:.2f}", "押金": f"{yj:.2f}", "剩余押金": f"{-yb:.2f}", "应补金额": f"{yb:.2f}",
        "当日消费": f"{dr:.2f}", "通话话费合计": f"{sum(m for _, m in calls):.2f}", "结帐方式": "现金"}
bad = 0
for caption, value in want.items():
    m = re.search(r"(?<![\w])" + re.escape(caption) + r":\s*(\S+)", text)
    got = m.group(1) if m else None
    print(f"  {caption}: printed {got}, computed {value}")
    bad += got != value
listed = sum(text.count(n) for n in ("043185551234", "043185554321", "043185556666", "043185550000", "043185557777"))
print(f"  calls listed: {listed}")
sys.exit(1 if bad or listed != 5 else 0)
PY
echo "every bill figure equals the hand computation"

# Stage 4: a call from 8102 after the checkout is stored and billed to nobody.
call_file 4 "1,1,3,043185559999,$(at "$T2" 3),30"
start
wait_rows "select count(*) from gnhd where UserName = '8102'" 3
sleep 2
expect "select count(*) from RuZhuDengJi" 0 "a register row appeared"
[ "$(q "select * from LvKeJieZhangJiLu")" = "$BILL" ] || fail "the bill of the guest who left changed"
expect "select RoomState from FangJianSheZhi where RoomNum = '8102'" 0 "8102 no longer empty"
echo "call after the checkout billed to nobody"
end_program

# Stage 5: the guest-room edition without boxes; the exchange sends its records over TCP (a
# comma-separated format). A call of 8102's phone that started a second before the checkout comes
# now: stored under 8102 (0.60 for 61 s is 1.20), named in the message window, on no bill.
python3 - "$WDORN_HOME/registry/HKLM.ini" "$PORT" <<'PY' || fail "edition and reception settings"
import re, sys
path, port = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
text = re.sub(r"(?im)^RunOptions=str:.*$", "RunOptions=str:2", text)
sections = {
    "SoftWare\\VelmoraSoft\\JfRecvStyle\\wdorn": ["m_RecvStyleId=int:2", "m_StyleDesc=str:作为TCP/IP服务端接收话单"],
    "SoftWare\\VelmoraSoft\\SocketServerOpt\\wdorn": ["SrvPort=int:" + port],
    "SoftWare\\VelmoraSoft\\HuaDanGeShi": ["MachineName=str:逗号分隔话单", "HuanHang=int:10", "HdFieldExtractStyle=int:1",
        "FieldSeparator=str:,", "zjIndex=int:1", "bjIndex=int:2", "trkIndex=int:3", "qsDateTimeIndex=int:4",
        "durationIndex=int:5"],
}
for name, values in sections.items():
    # The program writes one backslash between the parts of a key; either form is read.
    key = r"\\+".join(re.escape(p) for p in name.split("\\"))
    text = re.sub(r"(?ims)^\[" + key + r"\]\n.*?(?=^\[|\Z)", "", text)
    text = text.rstrip("\n") + "\n\n[" + name + "]\n" + "\n".join(values) + "\n"
open(path, "w", encoding="utf-8").write(text)
PY
start
for i in $(seq 1 40); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.5; done
TL=$(at "$T2" -1)
python3 - "$PORT" "6201,043185558888,T01,$TL,61," <<'PY' || fail "nothing listens on port $PORT"
import socket, sys, time
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
c.sendall(sys.argv[2].encode() + b"\r\n")
time.sleep(1)
c.close()
PY
wait_rows "select count(*) from gnhd where UserName = '8102' and startDateTime = '$TL' and callMoney = 1.2" 1
sleep 2
[ "$(q "select * from LvKeJieZhangJiLu")" = "$BILL" ] || fail "the bill of the guest who left changed"
expect "select count(*) from RuZhuDengJi" 0 "a register row appeared"
GUEST=$(q "select LvKeName from LvKeJieZhangJiLu")
messages=$(message_window_text)
late=$(grep -F "房间 8102 的旅客 $GUEST 已于 $T2 结帐" <<< "$messages")
echo "--- message window (late call)"; echo "$late"
[ -n "$GUEST" ] && [ "$(grep -c . <<< "$late")" = 1 ] || fail "the late call is not named once in the message window"
for part in "$TL" 043185558888 "话费 1.20 元"; do
    grep -qF "$part" <<< "$late" || fail "the late call's line lacks $part"
done
echo "late call from the exchange named for the desk, on no bill"
end_program
exit 0
SESSION
chmod +x "$T/session.sh"
export WDORN T PORT E2E_LIB="$here/lib/xdo.bash"
run_session
rc=$?
[ $rc -eq 0 ] || { echo "--- wdorn output"; grep -v privilege "$T/wdorn.log" | tail -20; }
echo "result: $([ $rc -eq 0 ] && echo PASS || echo FAIL)"
exit $rc

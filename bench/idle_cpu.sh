#!/bin/bash
# Idle cost of the real program: wdorn started under Xvfb on a fresh program folder with the default
# reception (serial, here on a socat pseudo-terminal through the DeviceName setting) and a record
# format, logged in as the built-in administrator, then left alone with nothing arriving. Printed
# once a minute: the CPU the process used in that minute (% of one core), its resident memory and
# the machine's load average beside it (a busy machine makes the figure less telling); at the end the
# CPU time of each thread, so the one that costs shows.
#
#   bench/idle_cpu.sh [minutes = 3] [path to wdorn]   (default: $WDORN_BUILD_DIR/wdorn, else build/wdorn)
# Needs: xvfb-run, xdotool, socat.
set -u
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/lib/run.bash"
MINUTES=${1:-3}
e2e_program "${2:-}" xvfb-run xdotool socat

T=$(mktemp -d /tmp/wdorn-idle-XXXXXX)
trap 'kill $socat 2>/dev/null; rm -rf "$T"' EXIT
export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
mkdir -p "$WDORN_HOME/registry" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

socat pty,raw,echo=0,link="$T/ttyA" pty,raw,echo=0,link="$T/ttyB" &
socat=$!
for i in $(seq 1 50); do [ -e "$T/ttyA" ] && break; sleep 0.1; done

# The record format of the reception scripts; the reception mode left at its default (serial), on
# the pseudo-terminal.
source "$here/lib/reception.bash"
write_reception_settings 0
sed -i '/^\[SoftWare\\VelmoraSoft\\JfRecvStyle/,/^$/d' "$WDORN_HOME/registry/HKLM.ini"
printf '\n[SoftWare\\VelmoraSoft\\HuaDanGeShi\\SerialComm\\wdorn]\nDeviceName=str:%s\n' "$T/ttyA" \
    >> "$WDORN_HOME/registry/HKLM.ini"

cat > "$T/session.sh" <<'SESSION'
#!/bin/bash
"$WDORN" > "$T/wdorn.log" 2>&1 &
pid=$!
source "$E2E_LIB"
login_admin
sleep 10   # start-up settles
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
hz=$(getconf CLK_TCK)
total=0
for m in $(seq 1 $MINUTES); do
    before=$(ticks)
    sleep 60
    used=$(( $(ticks) - before ))
    total=$((total + used))
    rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
    printf 'minute %d: %s %% of a core, RSS %d MB, load average %s\n' $m \
        "$(awk -v u=$used -v hz=$hz 'BEGIN {printf "%.2f", u / hz / 60 * 100}')" $((rss / 1024)) \
        "$(cut -d' ' -f1-3 /proc/loadavg)"
done
printf 'idle CPU over %d minute(s): %s %% of a core (goal < 0.5 %%)\n' $MINUTES \
    "$(awk -v u=$total -v hz=$hz -v m=$MINUTES 'BEGIN {printf "%.2f", u / hz / 60 / m * 100}')"
echo "CPU ticks per thread since the start (1/$hz s), the busiest last:"
for t in /proc/$pid/task/*; do echo "  $(cat $t/comm) $(awk '{print $14 + $15}' $t/stat)"; done | sort -k2 -n | tail -8
end_program
SESSION
chmod +x "$T/session.sh"
export WDORN T E2E_LIB="$here/lib/xdo.bash" MINUTES
run_session

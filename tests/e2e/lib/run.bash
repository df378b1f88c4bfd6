# Helpers of the end-to-end scripts outside the display server. $T is the script's scratch folder,
# $T/session.sh the part that runs inside the display server.

# A free TCP port between 40000 and 49999.
free_port() {
    python3 - <<'PY'
import random, socket
for _ in range(200):
    p = random.randint(40000, 49999)
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", p)); s.close(); print(p); break
    except OSError:
        s.close()
PY
}

E2E_RUN_LIB=$(readlink -f "${BASH_SOURCE[0]}")

# The program to drive in $WDORN: $WDORN, else the given argument, else $WDORN_BUILD_DIR/wdorn, else
# the tree's build/wdorn. Exits 2 when it or one of the tools named after the argument is missing.
e2e_program() {
    local arg=$1 tool
    shift
    WDORN=${WDORN:-${arg:-${WDORN_BUILD_DIR:-$(dirname "$E2E_RUN_LIB")/../../../build}/wdorn}}
    WDORN=$(readlink -f "$WDORN")
    for tool in "$@"; do
        command -v $tool > /dev/null || { echo "missing: $tool"; exit 2; }
    done
    [ -x "$WDORN" ] || { echo "no program at $WDORN"; exit 2; }
}

# A scratch folder $T named after $1, removed at exit, holding the program's home and the user's
# configuration and data folders.
e2e_scratch() {
    T=$(mktemp -d "/tmp/wdorn-e2e-$1-XXXXXX")
    trap 'rm -rf "$T"' EXIT
    export WDORN_HOME=$T/home HOME=$T/user XDG_CONFIG_HOME=$T/user/.config XDG_DATA_HOME=$T/user/.local/share
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
}

# Runs "$@" on $DISPLAY with a window manager: when none manages the display, openbox is started for
# the command and ended after it, so windows get frames, placement, focus and stacking as on a desktop.
# Returns the command's exit status.
with_window_manager() {
    local wm= rc
    if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        command -v openbox > /dev/null || { echo "missing: openbox"; return 2; }
        # Up to three tries of 30 s each: an openbox that ends before it manages the display (a busy
        # display server) is started again.
        for try in 1 2 3; do
            openbox --sm-disable >> "${T:-/tmp}/openbox.log" 2>&1 &
            wm=$!
            for i in $(seq 1 300); do
                xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break 2
                kill -0 $wm 2>/dev/null || break
                sleep 0.1
            done
            kill $wm 2>/dev/null; wait $wm 2>/dev/null
            echo "openbox try $try did not manage the display"
        done
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
            echo "openbox did not start"
            tail -5 "${T:-/tmp}/openbox.log"
            kill $wm 2>/dev/null
            return 2
        }
    fi
    "$@"
    rc=$?
    if [ -n "$wm" ]; then kill $wm 2>/dev/null; wait $wm 2>/dev/null; fi
    return $rc
}

# Runs $T/session.sh on $DISPLAY when set, else under its own xvfb-run (screen $E2E_SCREEN, default
# 1280x1024x24), with a window manager; returns its exit status.
run_session() {
    command -v xprop > /dev/null || { echo "missing: xprop"; return 2; }
    if [ -n "${DISPLAY:-}" ]; then
        with_window_manager "$T/session.sh"
        return
    fi
    command -v xvfb-run > /dev/null || { echo "missing: xvfb-run"; return 2; }
    xvfb-run -a -s "-screen 0 ${E2E_SCREEN:-1280x1024x24}" bash -c 'source "$0"; with_window_manager "$T/session.sh"' "$E2E_RUN_LIB"
}

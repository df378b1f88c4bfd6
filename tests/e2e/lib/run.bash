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

# Runs $T/session.sh on $DISPLAY when set, else under its own xvfb-run (screen $E2E_SCREEN, default
# 1280x1024x24); returns its exit status.
run_session() {
    if [ -n "${DISPLAY:-}" ]; then
        "$T/session.sh"
        return
    fi
    command -v xvfb-run > /dev/null || { echo "missing: xvfb-run"; return 2; }
    xvfb-run -a -s "-screen 0 ${E2E_SCREEN:-1280x1024x24}" "$T/session.sh"
}

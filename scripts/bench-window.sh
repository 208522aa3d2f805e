#!/usr/bin/env bash
# The window's cost beside a minimal Qt Quick window built in the same tree, both drawn
# offscreen with the software renderer:
#   bash scripts/bench-window.sh [RUNS]
# For each program, RUNS starts (default 5): the time from starting the process to its
# first swapped frame; the resident memory with the window shown and idle (after 3 s);
# then the window hidden and the CPU time it uses over 20 s, as a share of one core.
# The app runs against the stand-in service, signed out, with its folders in a fresh
# temporary folder. Prints one table and the ratios; asserts nothing.
set -euo pipefail
cd "$(dirname "$(realpath "$0")")/.."
runs=${1:-5}
build=$PWD/build/release
[ -d "$build" ] || build=$PWD/build/dev
preset=$(basename "$build")
cmake --preset "$preset" >/dev/null
cmake --build "$build" -j2 --target qor-bench-minimal-window qor-bench-app-window qor-devservice
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tools/devservice/qor-devservice" --port "$port" >"$work/devservice.log" 2>&1 &
for _ in $(seq 50); do grep -qs "listening on" "$work/devservice.log" && break; sleep 0.1; done
export QOR_API_BASE_URL=http://127.0.0.1:$port QOR_AGENT_PIPE=$work/no-agent.sock
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
echo "build: $preset; $runs runs each; platform offscreen, software renderer"
python3 - "$runs" "$work" "$build/client/bench/window/qor-bench-minimal-window" \
  "$build/client/bench/window/qor-bench-app-window" <<'PY'
import os, statistics, subprocess, sys, time
runs, work, minimal, app = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
tick = os.sysconf("SC_CLK_TCK")

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def one(exe, n):
    home = os.path.join(work, f"home-{os.path.basename(exe)}-{n}")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", LOCALAPPDATA=home + "/data",
               XDG_STATE_HOME=home + "/state", XDG_CONFIG_HOME=home + "/config", XDG_RUNTIME_DIR=home)
    start = time.monotonic()
    p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    line = p.stdout.readline().decode().strip()
    first = (time.monotonic() - start) * 1000
    if line != "first-frame":
        p.kill()
        raise SystemExit(f"{exe}: no first frame ({line!r})")
    time.sleep(3)
    rss = rss_kib(p.pid)
    p.stdin.write(b"hide\n"); p.stdin.flush()
    time.sleep(2)
    c0, t0 = cpu_s(p.pid), time.monotonic()
    time.sleep(20)
    cpu = (cpu_s(p.pid) - c0) / (time.monotonic() - t0) * 100
    p.kill(); p.wait()
    return first, rss / 1024, cpu

results = {}
for name, exe in (("minimal Qt Quick window", minimal), ("qor_client window", app)):
    rows = [one(exe, n) for n in range(runs)]
    results[name] = [statistics.median(col) for col in zip(*rows)]
print(f"{'program':26} {'start→first frame':>18} {'RSS shown, idle':>16} {'CPU hidden':>11}")
for name, (first, rss, cpu) in results.items():
    print(f"{name:26} {first:15.0f} ms {rss:13.1f} MiB {cpu:9.2f} %")
(mf, mr, _), (af, ar, ac) = results["minimal Qt Quick window"], results["qor_client window"]
print(f"ratio (app / minimal): start {af / mf:.2f}×, memory {ar / mr:.2f}× (goals: ≤ 1.5×); "
      f"CPU hidden {ac:.2f} % of one core (goal: ≤ 0.5 %)")
PY

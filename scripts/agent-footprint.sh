#!/usr/bin/env bash
# What the idle agent costs: starts `qor-agent --foreground` with a data folder, socket and
# console-user home of its own (as the tests do), makes one authenticated call, lets it
# settle, then prints its threads, resident memory, Pss and the shared libraries it maps.
#
#   scripts/agent-footprint.sh [BUILD_DIR]    (default: build/rel, a Release build)
#
# Builds only what is missing: the build folder when it is not configured yet, the agent
# when its binary is not there. QOR_FOOTPRINT_SETTLE (seconds, default 2) is how long the
# agent sits idle after the call before it is measured.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/rel}
agent=$build/agent/qor-agent
if [ ! -f "$build/build.ninja" ]; then
  # A build that never ships: the development update key is allowed.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_CLIENT=OFF \
    -DQOR_BUILD_TESTS=OFF -DQOR_ALLOW_DEV_UPDATE_KEY=ON >/dev/null
fi
if [ ! -x "$agent" ]; then
  cmake --build "$build" -j2 --target qor-agent
fi

scratch=$(mktemp -d /tmp/qor-footprint.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

python3 - "$agent" "$scratch" "$(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2)" \
  "${QOR_FOOTPRINT_SETTLE:-2}" <<'PY'
import collections, json, os, re, signal, socket, subprocess, sys, time

agent, scratch, build_type, settle = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
sock_path = os.path.join(scratch, "agent.sock")
home = os.path.join(scratch, "home")
os.makedirs(home)

# Stands in for systemd: the agent says READY=1 here once its socket accepts clients.
notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
notify.bind(os.path.join(scratch, "notify.sock"))
notify.settimeout(30)
env = dict(os.environ, PROGRAMDATA=os.path.join(scratch, "data"), QOR_AGENT_PIPE=sock_path,
           QOR_CONSOLE_HOME=home, NOTIFY_SOCKET=os.path.join(scratch, "notify.sock"))
env.pop("QOR_AGENT_LOG", None)
proc = subprocess.Popen([agent, "--foreground", "--console-user", str(os.getuid())], env=env,
                        stderr=open(os.path.join(scratch, "agent.err"), "wb"))
try:
    while b"READY=1" not in notify.recv(256):
        pass
    token = open(os.path.join(home, ".local/share/com.qor/agent.tok")).read().strip()

    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
        c.connect(sock_path)
        f = c.makefile("rwb")
        for line in ({"id": "auth", "method": "auth", "params": {"token": token}},
                     {"id": 1, "method": "ping"}):
            f.write((json.dumps(line) + "\n").encode()); f.flush()
            answer = json.loads(f.readline())
            if not answer.get("ok"):
                sys.exit(f"agent-footprint: the call failed: {answer}")
    time.sleep(settle)

    pid = proc.pid
    status = dict(l.split(":", 1) for l in open(f"/proc/{pid}/status") if ":" in l)
    rollup = {m.group(1): int(m.group(2)) for m in
              re.finditer(r"^(\w+):\s+(\d+) kB", open(f"/proc/{pid}/smaps_rollup").read(), re.M)}
    names = collections.Counter(open(f"/proc/{pid}/task/{t}/comm").read().strip()
                                for t in os.listdir(f"/proc/{pid}/task"))
    # Resident and proportional kB of every mapped file, from smaps.
    per_file = collections.defaultdict(lambda: [0, 0])
    current = None
    for line in open(f"/proc/{pid}/smaps"):
        head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$", line)
        if head:
            current = head.group(1) or "[anon]"
            continue
        m = re.match(r"^(Rss|Pss):\s+(\d+) kB", line)
        if m and current:
            per_file[current][0 if m.group(1) == "Rss" else 1] += int(m.group(2))
    libs = sorted(p for p in per_file if re.search(r"\.so(\.|$)", os.path.basename(p)))

    mib = lambda kb: kb / 1024
    print(f"qor-agent ({build_type} build), idle {settle:g} s after one authenticated call")
    print(f"  threads:          {status['Threads'].strip()}  ({', '.join(f'{n} x{k}' if k > 1 else n for n, k in sorted(names.items()))})")
    kb = lambda key: int(status[key].split()[0])
    print(f"  VmRSS:            {mib(kb('VmRSS')):.1f} MiB  (anon {mib(kb('RssAnon')):.1f}, "
          f"file {mib(kb('RssFile')):.1f}, shmem {mib(kb('RssShmem')):.1f})")
    print(f"  Pss:              {mib(rollup['Pss']):.1f} MiB  (anon {mib(rollup.get('Pss_Anon', 0)):.1f}, "
          f"file {mib(rollup.get('Pss_File', 0)):.1f})")
    lib_rss = sum(per_file[p][0] for p in libs)
    print(f"  shared libraries: {len(libs)} mapped, {mib(lib_rss):.1f} MiB of the resident set")
    for p in sorted(libs, key=lambda p: -per_file[p][0]):
        print(f"    {per_file[p][0]:6d} kB rss {per_file[p][1]:6d} kB pss  {p}")
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
PY

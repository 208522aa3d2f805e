#!/usr/bin/env bash
# The main job: builds everything and starts the agent in the foreground, ready for
# connections, with the invoking user as the console user. Everything the demo writes
# stays under demo-data/ in the working tree: the agent's data folder, its socket, and
# the console user's token (in demo-data/home, never in the real home). Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

data=$PWD/demo-data
socket=$data/qor-agent.sock

# One agent per data folder. A socket file alone may be left over from an agent that
# was killed; only a socket something listens on means the demo already runs.
if [ -S "$socket" ] && command -v ss >/dev/null && [ -n "$(ss -xlH src "$socket")" ]; then
  echo "demo: an agent is already running on $socket; use it, or stop it (Ctrl+C in its terminal) first" >&2
  exit 1
fi

bash scripts/setup.sh
bash scripts/build.sh dev

user=${SUDO_USER:-$(id -un)}
agent=$PWD/build/dev/agent/qor-agent

# The agent refuses a data or socket folder that is not root's alone.
mkdir -p "$data"
chown root:root "$data"
chmod 0755 "$data"
# The console user's home as far as the agent is concerned: it writes the session
# token below it with that user's identity, so the user owns it.
home=$data/home
mkdir -p "$home"
chown "$user:" "$home"
chmod 0700 "$home"

export PROGRAMDATA=$data
export QOR_AGENT_PIPE=$socket
export QOR_CONSOLE_HOME=$home

# The engine as the agent will find it: QOR_SINGBOX_EXE when it names a file, then the
# engine beside the agent, then the packaged one (the agent never searches PATH).
# Without any of them, connect runs the engine stand-in.
if [ -n "${QOR_SINGBOX_EXE:-}" ] && [ -f "$QOR_SINGBOX_EXE" ]; then
  engine=$QOR_SINGBOX_EXE
elif [ -f "$(dirname "$agent")/sing-box" ]; then
  engine=$(dirname "$agent")/sing-box
elif [ -f /usr/lib/qor/bin/sing-box ]; then
  engine=/usr/lib/qor/bin/sing-box
else
  engine=$PWD/build/dev/tools/engine-stub/qor-engine-stub
  export QOR_SINGBOX_EXE=$engine
fi

echo "demo: agent socket $QOR_AGENT_PIPE, data folder $data, console user $user"
echo "demo: engine $engine"
echo "demo: in another terminal, as $user:"
echo "  export PROGRAMDATA=$data QOR_AGENT_PIPE=$socket LOCALAPPDATA=$home/.local/share"
exec "$agent" --foreground --console-user "$user"

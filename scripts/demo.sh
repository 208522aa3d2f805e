#!/usr/bin/env bash
# The main job: builds everything and starts the agent in the foreground, ready for
# connections, with its data folder under the working tree and the invoking user as the
# console user. Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh dev

data=$PWD/demo-data
mkdir -p "$data"
# The agent refuses a data or socket folder that others may write, whatever the umask.
chmod go-w "$data"
export PROGRAMDATA=$data
export QOR_AGENT_PIPE=$data/qor-agent.sock
# Without an installed engine, connect runs the engine stand-in.
if [ -z "${QOR_SINGBOX_EXE:-}" ] && ! command -v sing-box >/dev/null; then
  export QOR_SINGBOX_EXE=$PWD/build/dev/tools/engine-stub/qor-engine-stub
fi
user=${SUDO_USER:-$(id -un)}
echo "demo: agent socket $QOR_AGENT_PIPE, data folder $data, console user $user"
exec build/dev/agent/qor-agent --foreground --console-user "$user"

#!/usr/bin/env bash
# Connect end to end, with the kill-switch engaged, inside a network namespace of its own:
#   bash scripts/demo-up.sh        (as root; under sudo the invoking user is the console user)
# Starts, inside a fresh namespace (loopback only), the stand-in API service, the agent
# (foreground, the invoking user as console user) and, on a test account signed in with
# `qorctl signin key`, `qorctl up`. It prints the agent's state with the kill-switch
# engaged and keeps the tunnel up until Ctrl+C, which disconnects (kill-switch off, engine
# stopped) and stops everything it started. The engaged kill-switch closes only that
# namespace; the machine's own network is never touched. Everything it writes is under
# demo-data/up/, made afresh on every run (the stand-in service forgets its accounts too).
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

build=$PWD/build/dev
agent=$build/agent/qor-agent
qorctl=$build/client/tools/qorctl/qorctl
devservice=$build/tools/devservice/qor-devservice
stub=$build/tools/engine-stub/qor-engine-stub
data=$PWD/demo-data/up
port=18080
api=http://127.0.0.1:$port

say() { echo "demo-up: $*" >&2; }

outside() {
  if [ "$(id -u)" -ne 0 ]; then
    say "run it as root (bash scripts/demo-up.sh as root, or through sudo where it is installed): the agent and its kill-switch need it"
    exit 1
  fi
  local missing=0
  for f in "$agent" "$qorctl" "$devservice" "$stub"; do [ -x "$f" ] || missing=1; done
  if [ "$missing" -eq 1 ]; then
    say "building (scripts/build.sh dev)"
    bash scripts/build.sh dev
  fi

  local user=${SUDO_USER:-$(id -un)}
  # The agent refuses a data or socket folder that is not root's alone; the console
  # user's home below it is that user's, as the agent writes the session token there.
  rm -rf "$data"
  mkdir -p "$data/home"
  chown root:root "$PWD/demo-data" "$data"
  chmod 0755 "$PWD/demo-data" "$data"
  chown "$user:" "$data/home"
  chmod 0700 "$data/home"

  say "entering a network namespace of its own (loopback only)"
  DEMO_UP_USER=$user exec unshare --net bash "$self" --inside
}

# Runs a command as the console user (root runs it as is); setpriv execs, so a
# background command's pid is the command's own.
as_user() {
  if [ "$DEMO_UP_USER" = root ]; then
    "$@"
  else
    setpriv --reuid="$DEMO_UP_USER" --regid="$(id -g "$DEMO_UP_USER")" --init-groups "$@"
  fi
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

agent_state() { as_user "$qorctl" state 2>/dev/null; }
agent_answers() { agent_state >/dev/null; }
kill_switch_engaged() { agent_state | jq -e '.state == "connected" and .kill_switch_engaged == true' >/dev/null; }

service_pid='' agent_pid='' up_pid=''

# Stops what this script started, newest first: qorctl up disconnects (kill-switch off,
# engine stopped) before the agent and the service end.
stop_all() {
  trap - INT TERM EXIT
  if [ -n "$up_pid" ] && kill -0 "$up_pid" 2>/dev/null; then
    say "disconnecting"
    kill -TERM "$up_pid" 2>/dev/null || true
    wait "$up_pid" 2>/dev/null || true
    say "agent state after the disconnect:"
    agent_state || true
  fi
  for pid in "$agent_pid" "$service_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  say "stopped; logs are in $data"
}

inside() {
  # The kill-switch closes the namespace it runs in: never go on where the machine's own
  # interfaces are in sight.
  if [ -n "$(ip -o link show | grep -v ': lo:' || true)" ] || [ -z "${DEMO_UP_USER:-}" ]; then
    say "--inside runs only in the fresh network namespace this script makes; start it without arguments"
    exit 1
  fi
  ip link set lo up
  trap stop_all EXIT
  trap 'exit 0' INT TERM

  # Each in a session of its own, so a Ctrl+C reaches only this script, which then stops
  # them in order.
  setsid "$devservice" --port "$port" >"$data/devservice.log" 2>&1 &
  service_pid=$!
  if ! wait_for 10 grep -qs "listening on" "$data/devservice.log"; then
    say "the stand-in service did not start:"
    cat "$data/devservice.log" >&2
    exit 1
  fi

  local engine=$stub
  if [ -n "${QOR_SINGBOX_EXE:-}" ] && [ -f "$QOR_SINGBOX_EXE" ]; then engine=$QOR_SINGBOX_EXE; fi
  PROGRAMDATA=$data QOR_AGENT_PIPE=$data/qor-agent.sock QOR_CONSOLE_HOME=$data/home QOR_SINGBOX_EXE=$engine \
    setsid "$agent" --foreground --console-user "$DEMO_UP_USER" >"$data/agent.log" 2>&1 &
  agent_pid=$!
  # The client's side: the demo's agent, service, probe targets and per-user folders.
  export PROGRAMDATA=$data QOR_AGENT_PIPE=$data/qor-agent.sock QOR_API_BASE_URL=$api
  export QOR_PING_TARGETS=$api/generate_204 QOR_DNS_TIMING_SITES=$api/generate_204
  export HOME=$data/home LOCALAPPDATA=$data/home/.local/share XDG_STATE_HOME=$data/home/.local/state
  unset XDG_DATA_HOME
  if ! wait_for 15 agent_answers; then
    say "the agent did not start:"
    cat "$data/agent.log" >&2
    exit 1
  fi
  say "stand-in service on $api, agent on $QOR_AGENT_PIPE, engine $engine, console user $DEMO_UP_USER"

  # A test account: a key the stand-in service sells, redeemed as a person would.
  local code
  code=$(curl -fsS -X POST -H 'Content-Type: application/json' -d '{}' "$api/_control/redeem/keys" | jq -r .code)
  say "signing in with the test key ${code:0:4}…${code: -4}"
  as_user "$qorctl" signin key "$code"

  # The kill-switch setting is on: its stored default, and this fresh folder has no other.
  say "qorctl up (one JSON line per state change and trace line; Ctrl+C disconnects)"
  if [ "$DEMO_UP_USER" = root ]; then
    setsid "$qorctl" up &
  else
    setsid setpriv --reuid="$DEMO_UP_USER" --regid="$(id -g "$DEMO_UP_USER")" --init-groups "$qorctl" up &
  fi
  up_pid=$!
  if ! wait_for 30 kill_switch_engaged; then
    say "no connection with the kill-switch engaged; the agent's log is $data/agent.log"
    exit 1
  fi
  say "agent state, connected with the kill-switch engaged in this namespace:"
  agent_state
  say "the tunnel stays up; Ctrl+C disconnects and stops everything"
  wait "$up_pid" || true
  up_pid=''
  say "qorctl up ended by itself"
}

if [ "${1:-}" = --inside ]; then
  inside
else
  outside
fi

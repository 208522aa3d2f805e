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

DEMO_NAME=demo-up
# shellcheck source=demo-lib.sh
. "$(dirname "$self")/demo-lib.sh"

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

  DEMO_USER=${SUDO_USER:-$(id -un)}
  prepare_data_folder

  say "entering a network namespace of its own (loopback only)"
  DEMO_USER=$DEMO_USER exec unshare --net bash "$self" --inside
}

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
  require_fresh_namespace
  trap stop_all EXIT
  trap 'exit 0' INT TERM

  start_service_and_agent
  sign_in_test_account

  # The kill-switch setting is on: its stored default, and this fresh folder has no other.
  say "qorctl up (one JSON line per state change and trace line; Ctrl+C disconnects)"
  spawn_as_user "$qorctl" up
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

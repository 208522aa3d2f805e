# Pieces both demos use inside their network namespace (sourced by demo.sh and
# demo-up.sh). Expects: $DEMO_USER (the console user), $data (the run's folder),
# $devservice, $agent, $stub, $port and $api.

say() { echo "$DEMO_NAME: $*" >&2; }

# Runs a command as the console user (root runs it as is); setpriv execs, so a
# background command's pid is the command's own.
as_user() {
  if [ "$DEMO_USER" = root ]; then
    "$@"
  else
    setpriv --reuid="$DEMO_USER" --regid="$(id -g "$DEMO_USER")" --init-groups "$@"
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

# The kill-switch closes the namespace it runs in: never go on where the machine's own
# interfaces are in sight.
require_fresh_namespace() {
  if [ -n "$(ip -o link show | grep -v ': lo:' || true)" ] || [ -z "${DEMO_USER:-}" ]; then
    say "--inside runs only in the fresh network namespace this script makes; start it without arguments"
    exit 1
  fi
  ip link set lo up
}

# The stand-in service and the agent, each in a session of its own (a Ctrl+C reaches
# only the script, which stops them in order); sets service_pid, agent_pid and engine.
# Then the client's side: the demo's agent, service, probe targets and per-user folders.
start_service_and_agent() {
  setsid "$devservice" --port "$port" >"$data/devservice.log" 2>&1 &
  service_pid=$!
  if ! wait_for 10 grep -qs "listening on" "$data/devservice.log"; then
    say "the stand-in service did not start:"
    cat "$data/devservice.log" >&2
    exit 1
  fi

  engine=$stub
  if [ -n "${QOR_SINGBOX_EXE:-}" ] && [ -f "$QOR_SINGBOX_EXE" ]; then engine=$QOR_SINGBOX_EXE; fi
  PROGRAMDATA=$data QOR_AGENT_PIPE=$data/qor-agent.sock QOR_CONSOLE_HOME=$data/home QOR_SINGBOX_EXE=$engine \
    setsid "$agent" --foreground --console-user "$DEMO_USER" >"$data/agent.log" 2>&1 &
  agent_pid=$!

  export PROGRAMDATA=$data QOR_AGENT_PIPE=$data/qor-agent.sock QOR_API_BASE_URL=$api
  export QOR_PING_TARGETS=$api/generate_204 QOR_DNS_TIMING_SITES=$api/generate_204
  export HOME=$data/home LOCALAPPDATA=$data/home/.local/share XDG_STATE_HOME=$data/home/.local/state
  unset XDG_DATA_HOME
  if ! wait_for 15 agent_answers; then
    say "the agent did not start:"
    cat "$data/agent.log" >&2
    exit 1
  fi
  say "stand-in service on $api, agent on $QOR_AGENT_PIPE, engine $engine, console user $DEMO_USER"
}

# A test account: a key the stand-in service sells, redeemed as a person would.
sign_in_test_account() {
  local code
  code=$(curl -fsS -X POST -H 'Content-Type: application/json' -d '{}' "$api/_control/redeem/keys" | jq -r .code)
  say "signing in with the test key ${code:0:4}…${code: -4}"
  as_user "$qorctl" signin key "$code"
}

# Makes the run's folder afresh: root's alone (the agent refuses anything else), with the
# console user's home below it (the agent writes that user's session token there).
prepare_data_folder() {
  rm -rf "$data"
  mkdir -p "$data/home"
  chown root:root "$PWD/demo-data" "$data"
  chmod 0755 "$PWD/demo-data" "$data"
  chown "$DEMO_USER:" "$data/home"
  chmod 0700 "$data/home"
}

# Starts the command as the console user, in a session of its own (so a Ctrl+C reaches
# only the script), in the background: $! is its pid, and its process group's.
spawn_as_user() {
  if [ "$DEMO_USER" = root ]; then
    setsid "$@" &
  else
    setsid setpriv --reuid="$DEMO_USER" --regid="$(id -g "$DEMO_USER")" --init-groups "$@" &
  fi
}

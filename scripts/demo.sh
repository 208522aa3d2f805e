#!/usr/bin/env bash
# The main job: opens the QOR window on a working stand-in of everything behind it.
#   bash scripts/demo.sh      (as root; under sudo -E the invoking user is the console user)
# Builds what is missing, then, inside a network namespace of its own (loopback only),
# starts the stand-in API service, the agent (the invoking user as console user) and,
# for connects, the engine stand-in; signs a test account in on a key of the stand-in
# service; and opens qor_client as the invoking user on their display (X11 or Wayland,
# passed through: DISPLAY/XAUTHORITY or WAYLAND_DISPLAY/XDG_RUNTIME_DIR). Without a
# display it runs the window under Xvfb and writes screenshots of it to
# demo-data/screens/. Ctrl+C, or quitting the app, stops everything it started.
# Everything it writes is under demo-data/window/ (made afresh each run) and
# demo-data/screens/; the real home is never touched.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

build=$PWD/build/dev
agent=$build/agent/qor-agent
client=$build/client/src/app/qor_client
qorctl=$build/client/tools/qorctl/qorctl
devservice=$build/tools/devservice/qor-devservice
stub=$build/tools/engine-stub/qor-engine-stub
data=$PWD/demo-data/window
screens=$PWD/demo-data/screens
port=18080
api=http://127.0.0.1:$port

DEMO_NAME=demo
# shellcheck source=demo-lib.sh
. "$(dirname "$self")/demo-lib.sh"

outside() {
  if [ "$(id -u)" -ne 0 ]; then
    say "run it as root (bash scripts/demo.sh as root, or through sudo -E where it is installed): the agent and its namespace need it"
    exit 1
  fi
  bash scripts/setup.sh
  local missing=() target
  for target in "qor-agent:$agent" "qor_client:$client" "qorctl:$qorctl" "qor-devservice:$devservice" \
                "qor-engine-stub:$stub"; do
    [ -x "${target#*:}" ] || missing+=("${target%%:*}")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "building ${missing[*]}"
    cmake --preset dev >/dev/null
    cmake --build "$build" -j2 --target "${missing[@]}"
  fi

  DEMO_USER=${SUDO_USER:-$(id -un)}
  prepare_data_folder
  mkdir -p "$screens"
  chown "$DEMO_USER:" "$screens"

  # The user's display, as far as it reaches into a namespace: a display socket in the
  # file system (X11's /tmp/.X11-unix, Wayland's runtime folder) does; X11 over TCP
  # (ssh forwarding) does not.
  local runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u "$DEMO_USER")}
  local display=''
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "$runtime/$WAYLAND_DISPLAY" ]; then
    display=wayland
  elif [ -n "${DISPLAY:-}" ] && [[ "$DISPLAY" =~ ^:([0-9]+) ]] && [ -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
    display=x11
  else
    say "no display to open the window on (DISPLAY or WAYLAND_DISPLAY; with sudo, keep them: sudo -E)"
  fi

  say "entering a network namespace of its own (loopback only)"
  DEMO_USER=$DEMO_USER DEMO_DISPLAY=$display DEMO_RUNTIME=$runtime \
    DEMO_XAUTHORITY=${XAUTHORITY:-$(getent passwd "$DEMO_USER" | cut -d: -f6)/.Xauthority} \
    exec unshare --net bash "$self" --inside
}

service_pid='' agent_pid='' xvfb_pid='' app_pid='' shots_pid=''

# Stops what this script started, newest first; the app disconnects the VPN on its way out.
stop_all() {
  trap - INT TERM EXIT
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  local pid
  for pid in "$shots_pid" "$xvfb_pid" "$agent_pid" "$service_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  say "stopped; logs are in $data"
}

# What the virtual screen shows: a picture 4 s after the start, then one every 15 s.
take_screenshots() {
  local n=0 file
  sleep 4
  while true; do
    n=$((n + 1))
    file=$screens/window-$(printf %03d "$n").png
    if import -display "$DISPLAY" -window root "$file" 2>/dev/null; then cp -f "$file" "$screens/latest.png"; fi
    sleep 15
  done
}

# A virtual X server of its own, with a cookie only the console user holds.
start_xvfb() {
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=:$n XAUTHORITY=$data/xauthority
  touch "$XAUTHORITY"
  xauth -f "$XAUTHORITY" add "$DISPLAY" . "$(mcookie)"
  chown "$DEMO_USER:" "$XAUTHORITY"
  setsid Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp -auth "$XAUTHORITY" >"$data/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 10 test -S "/tmp/.X11-unix/X$n" || { say "Xvfb did not start (see $data/xvfb.log)"; exit 1; }
}

inside() {
  require_fresh_namespace
  trap stop_all EXIT
  trap 'exit 0' INT TERM

  start_service_and_agent
  export XDG_CONFIG_HOME=$data/home/.config
  sign_in_test_account >"$data/signin.log" 2>&1 || say "the sign-in failed (see $data/signin.log); the window opens signed out"

  local launch=("$client")
  case "$DEMO_DISPLAY" in
    wayland)
      export XDG_RUNTIME_DIR=$DEMO_RUNTIME QT_QPA_PLATFORM=wayland
      say "opening the window on Wayland ($WAYLAND_DISPLAY)"
      ;;
    x11)
      export XAUTHORITY=$DEMO_XAUTHORITY QT_QPA_PLATFORM=xcb
      if [ -d "$DEMO_RUNTIME" ]; then export XDG_RUNTIME_DIR=$DEMO_RUNTIME; fi
      say "opening the window on X11 ($DISPLAY)"
      ;;
    *)
      start_xvfb
      export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$data/run
      mkdir -p "$XDG_RUNTIME_DIR" && chown "$DEMO_USER:" "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
      # A session bus of its own, for the accessibility bridge and, later, the tray.
      launch=(dbus-run-session -- "$client")
      rm -f "$screens"/window-*.png "$screens/latest.png"
      take_screenshots &
      shots_pid=$!
      say "no display: the window runs under Xvfb ($DISPLAY); screenshots go to $screens (latest.png every 15 s)"
      ;;
  esac
  say "the window is open; quit it (\"Выход\" in its sidebar, or close it) or press Ctrl+C to stop everything"
  spawn_as_user "${launch[@]}" >"$data/client.log" 2>&1
  app_pid=$!
  wait "$app_pid" || true
  app_pid=''
  say "the app has quit"
}

if [ "${1:-}" = --inside ]; then
  inside
else
  outside
fi

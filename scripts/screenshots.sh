#!/usr/bin/env bash
# Pictures of every route of the window, at a wide (1100×720) and a compact (420×820)
# size, drawn offscreen against the stand-in service in each account state the screens
# have: signed out, and signed in on a key with a release newer than this client
# announced. Writes build/screenshots/{signed-out,signed-in}-<route>-<size>.png.
#   bash scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$(realpath "$0")")/.."

build=$PWD/build/dev
screens=$build/client/tools/screens/qor-screens
qorctl=$build/client/tools/qorctl/qorctl
devservice=$build/tools/devservice/qor-devservice
out=$PWD/build/screenshots

for f in "$screens" "$qorctl" "$devservice"; do
  if [ ! -x "$f" ]; then
    cmake --preset dev >/dev/null
    cmake --build "$build" -j2 --target qor-screens qorctl qor-devservice
    break
  fi
done

work=$(mktemp -d)
service_pid=''
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A free port, then the stand-in service on it.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$devservice" --port "$port" >"$work/devservice.log" 2>&1 &
service_pid=$!
for _ in $(seq 50); do grep -qs "listening on" "$work/devservice.log" && break; sleep 0.1; done
api=http://127.0.0.1:$port

# The app's folders for this run only; no agent answers, which the screens here do not need.
export QOR_API_BASE_URL=$api QOR_AGENT_PIPE=$work/no-agent.sock
export HOME=$work/home LOCALAPPDATA=$work/home/.local/share XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
rm -rf "$out" && mkdir -p "$out"

"$screens" "$out" signed-out

code=$(curl -fsS -X POST -H 'Content-Type: application/json' -d '{}' "$api/_control/redeem/keys" | jq -r .code)
"$qorctl" signin key "$code" >/dev/null
curl -fsS -X POST -H 'Content-Type: application/json' \
  -d '{"manifest": {"version": "0.1.66", "url": "https://qor.example/download"}}' \
  "$api/_control/updates/release" >/dev/null
"$screens" "$out" signed-in

# Every home layout (no key, inactive, expired, active idle, connecting, connected, error)
# at a wide and a compact width, drawn by the home view test over fixed states:
# home-<layout>-<wide|compact>.png.
home_views=$build/client/tests/home_quick/client_home_quick_tests
[ -x "$home_views" ] || cmake --build "$build" -j2 --target client_home_quick_tests
QOR_HOME_SHOTS=$out "$home_views" --gtest_filter='HomeViewTest.SavesEveryLayoutAtBothWidths' >/dev/null

# The settings and split-tunnel screens with rules in place, the application picker and
# both dialogs of the split-tunnel page, at a wide and a compact width, drawn by the
# settings view test: settings-<screen|picker|manual-exe|bulk-domains>-<wide|compact>.png.
settings_shots() {
  local views=$build/client/tests/app/client_app_tests
  [ -x "$views" ] || cmake --build "$build" -j2 --target client_app_tests
  QOR_SETTINGS_SHOTS=$out "$views" \
    --gtest_filter='SettingsViewTest.SavesTheScreensThePickerAndTheDialogsAtBothSizes' >/dev/null
}
settings_shots
# The access sheets (enter key, with a refusal too; switch key; Telegram; account sign-in;
# OAuth wait) and the loaded profile tab at both sizes, drawn in the real window
# by the access view test against a stand-in service of its own:
# sheet-<name>-<wide|compact>.png and profile-<state>-<wide|compact>.png.
access_shots() {
  local views=$build/client/tests/access_quick/client_access_quick_tests
  [ -x "$views" ] || cmake --build "$build" -j2 --target client_access_quick_tests
  QOR_ACCESS_SHOTS=$out "$views" --gtest_filter='AccessWindowTest.SavesEachSheetAndProfileState' >/dev/null
}
access_shots

echo "screenshots: $(ls "$out" | wc -l) pictures in $out"

#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds, runs every test, then the
# Windows cross build and its test programs under Wine. The tests run in homes of their
# own; the run fails when the invoking user's qor folders differ afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh dev
# The QML modules' linter: any warning fails the run.
cmake --build --preset dev --target all_qmllint

# The homes of whoever ran this: the account itself, and the one behind sudo.
homes=("$HOME")
if [ -n "${SUDO_USER:-}" ]; then
  homes+=("$(getent passwd "$SUDO_USER" | cut -d: -f6)")
fi
# Every file and folder of the qor folders in those homes, with its kind, size and time.
qor_folders_snapshot() {
  local home root
  for home in "${homes[@]}"; do
    for root in "$home/.local/share" "$home/.local/state" "$home/.config" "$home/.cache"; do
      [ -d "$root" ] || continue
      find "$root" -mindepth 1 -maxdepth 1 -iname '*qor*' -exec find {} -printf '%p %y %s %T@\n' \; 2>/dev/null
    done
  done | sort
}

before=$(qor_folders_snapshot)
status=0
ctest --preset dev || status=$?
after=$(qor_folders_snapshot)
if [ "$before" != "$after" ]; then
  echo "test.sh: the tests changed the qor folders of the real home:" >&2
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"
bash scripts/cross-build.sh
bash scripts/wine-tests.sh

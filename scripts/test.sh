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

# Each fuzz target for a few seconds from its seeds: the targets still build and start,
# and a fault near the seeds shows at once. Long runs are scripts/fuzz.sh's.
fuzz_briefly() {
  local probe
  probe=$(mktemp)
  if ! command -v clang++ >/dev/null ||
     ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
       clang++ -x c++ -fsanitize=fuzzer -o "$probe" - 2>/dev/null; then
    rm -f "$probe"
    echo "test.sh: clang with libFuzzer is not installed; the fuzz targets are skipped"
    return 0
  fi
  rm -f "$probe"
  bash scripts/fuzz.sh --build
  local target
  for target in $(bash scripts/fuzz.sh --list); do
    echo "test.sh: fuzzing $target briefly"
    bash scripts/fuzz.sh --from-seeds "$target" 5 >"build/fuzz/$target.log" 2>&1 || {
      tail -n 40 "build/fuzz/$target.log" >&2
      echo "test.sh: fuzz target $target failed; its input is in build/fuzz/findings/$target" >&2
      return 1
    }
  done
}
fuzz_briefly
bash scripts/cross-build.sh
bash scripts/wine-tests.sh

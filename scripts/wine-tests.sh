#!/usr/bin/env bash
# Runs the Windows test programs of the cross build under Wine, in a Wine prefix of this
# checkout's own (build/wine-prefix), made on the first run and reused after. No display
# is needed: the programs are console programs, and Wine's .NET and HTML engines, which
# would ask to be downloaded into a new prefix, are switched off.
#
# Usage: wine-tests.sh [BUILD_DIR]   (default build/mingw)
#   Every build/mingw/tests/windows/*.exe runs; the run fails when one of them fails.
#   Cases that need something Wine does not do as Windows does say so and are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/mingw}
tests_dir=$build/tests/windows

export WINEPREFIX=$PWD/build/wine-prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

command -v wine >/dev/null || { echo "wine-tests: wine is missing (run scripts/setup.sh)" >&2; exit 1; }

# Made once (wineboot takes some seconds), then reused; Wine refuses a prefix that
# belongs to another user, so each checkout's runner owns its own.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-tests: creating the Wine prefix $WINEPREFIX" >&2
  mkdir -p "$WINEPREFIX"
  wine wineboot -i >/dev/null 2>&1
  wineserver -w
fi

shopt -s nullglob
programs=("$tests_dir"/*.exe)
if [ ${#programs[@]} -eq 0 ]; then
  echo "wine-tests: no Windows test programs in $tests_dir (cross build with QOR_BUILD_WINDOWS_TESTS=ON)" >&2
  exit 1
fi

status=0
for program in "${programs[@]}"; do
  echo "wine-tests: $(basename "$program")"
  if ! wine "$program" --gtest_brief=1; then
    echo "wine-tests: $(basename "$program") FAILED" >&2
    status=1
  fi
done
# The prefix's server ends with the last program; waiting keeps the next run from
# meeting a server that is shutting down.
wineserver -w
exit "$status"

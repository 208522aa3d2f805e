#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds, runs every test, then the
# Windows cross build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh dev
# The QML modules' linter: any warning fails the run.
cmake --build --preset dev --target all_qmllint
ctest --preset dev
bash scripts/cross-build.sh

#!/usr/bin/env bash
# Cross-compiles the Windows sources (agent, updater, the client's platform layer) and
# their Windows test programs with mingw-w64, warnings as errors. Nothing is run here;
# scripts/wine-tests.sh runs the test programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# A compile check, never shipped: it keeps the development update key.
cmake --preset mingw -DQOR_ALLOW_DEV_UPDATE_KEY=ON >/dev/null
cmake --build --preset mingw

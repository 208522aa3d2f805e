#!/usr/bin/env bash
# Cross-compiles the Windows sources (agent, updater, the client's platform layer) with
# mingw-w64, warnings as errors. Nothing is run: this proves the Windows code compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
# A compile check, never shipped: it keeps the development update key.
cmake --preset mingw -DQOR_ALLOW_DEV_UPDATE_KEY=ON >/dev/null
cmake --build --preset mingw

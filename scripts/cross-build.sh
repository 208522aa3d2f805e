#!/usr/bin/env bash
# Cross-compiles the Windows sources (agent, updater, the client's platform layer) with
# mingw-w64, warnings as errors. Nothing is run: this proves the Windows code compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset mingw >/dev/null
cmake --build --preset mingw

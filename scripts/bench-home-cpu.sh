#!/usr/bin/env bash
# The home screen's CPU cost, measured side by side (all three run at once, so a busy
# machine weighs on each alike): the home view connected and shown, the same hidden, and
# a minimal Qt Quick window running one 60 fps animation, all offscreen with the software
# renderer. Prints each run's figure and the ratios; the goals are hidden ≤ 0.5 % of one
# core and shown ≤ 2 × the minimal window.
#   bash scripts/bench-home-cpu.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
build=${1:-build/dev}
seconds=${2:-20}
rounds=${3:-3}
bench="$build/client/bench/qor_home_cpu_bench"
[[ -x $bench ]] || { echo "no $bench; build the target qor_home_cpu_bench first" >&2; exit 1; }

figure() { sed -n "s/^mode=$1 cpu_percent=//p" "$2"; }
for round in $(seq 1 "$rounds"); do
  out=$(mktemp)
  "$bench" home --seconds "$seconds" >>"$out" &
  "$bench" hidden --seconds "$seconds" >>"$out" &
  "$bench" baseline --seconds "$seconds" >>"$out" &
  wait
  home=$(figure home "$out") hidden=$(figure hidden "$out") base=$(figure baseline "$out")
  rm -f "$out"
  awk -v r="$round" -v h="$home" -v d="$hidden" -v b="$base" 'BEGIN {
    printf "round %d: shown %.2f %%, hidden %.2f %%, minimal window %.2f %%, shown/minimal %.2f\n",
           r, h, d, b, (b > 0 ? h / b : 0) }'
done

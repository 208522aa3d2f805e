#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan, in build/fuzz) when needed,
# then runs one for as long as asked, at the lowest CPU priority:
#
#   scripts/fuzz.sh [--from-seeds] TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --list          the targets
#   scripts/fuzz.sh --build         only the build
#
# The run starts from the target's committed seeds (fuzz/TARGET/corpus) and keeps what it
# finds in build/fuzz/corpus/TARGET, so the next run goes on from there; the seeds are
# never written to. With --from-seeds it starts from the seeds alone and keeps nothing,
# so its cost does not grow with earlier runs (the test command's brief runs). A crash, leak or hang leaves its input in build/fuzz/findings/TARGET
# and fails the script; replay it with build/fuzz/fuzz_TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/fuzz

targets() {
  find fuzz -mindepth 2 -maxdepth 2 -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/^fuzz_//; s/\.cpp$//' | sort
}

build_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  fi
  nice -n 19 cmake --build "$build" -j2 "$@"
}

usage="usage: scripts/fuzz.sh [--from-seeds] TARGET SECONDS [libFuzzer options...] | --list | --build"
from_seeds=false
case "${1:-}" in
  --list) targets; exit 0 ;;
  --build) build_targets; exit 0 ;;
  --from-seeds) from_seeds=true; shift ;;
esac
case "${1:-}" in
  '' | -*) echo "$usage" >&2; exit 2 ;;
esac
target=$1
seconds=${2:?"$usage"}
shift 2
if ! targets | grep -qx "$target"; then
  echo "fuzz.sh: no target '$target'; the targets are: $(targets | tr '\n' ' ')" >&2
  exit 2
fi
build_targets --target "fuzz_$target"

findings=$build/findings/$target
mkdir -p "$findings" "$build/scratch"
scratch=$(mktemp -d "$build/scratch/$target.XXXXXX")  # this run's own
work=$build/corpus/$target
$from_seeds && work=$scratch/corpus
mkdir -p "$work"
options=()
[ -f "fuzz/$target/$target.dict" ] && options+=("-dict=fuzz/$target/$target.dict")
# The targets that write files do so under TMPDIR; it is removed after the run.
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch nice -n 19 "$build/fuzz_$target" \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${options[@]}" "$@" "$work" "fuzz/$target/corpus"

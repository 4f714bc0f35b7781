#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset fuzz) and runs them all at once, each on a copy of its seed
# corpus.
#   tools/run-fuzzers.sh [seconds] [build-dir]     (defaults: 60 seconds, build/fuzz)
# Prints one line per target with the executions it ran. Exits non-zero when any target finds a crash,
# a leak, undefined behaviour or a hang; the input that did it is kept in <build-dir>/findings/<target>/
# and the fuzzer's output in <build-dir>/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

seconds=${1:-60}
build=${2:-build/fuzz}

cmake --preset fuzz -B "$build" >/dev/null
# Everything the build says but its progress lines: the compiler's warnings and errors stay in sight.
cmake --build "$build" --target lumo_fuzzers -j"${LUMO_JOBS:-$(nproc)}" 2>&1 |
  sed -E -e '/^\[ *[0-9]+(%|\/[0-9]+)\] /d' -e '/^Consolidate compiler generated dependencies/d'

# The seeds in the tree stay as they are: each run grows a scratch copy.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/logs"

targets=()
pids=()
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  findings="$PWD/$build/findings/$target"
  mkdir -p "$findings"
  cp -r "$seeds" "$scratch/$target"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$scratch/$target" >"$build/logs/$target.log" 2>&1 &
  targets+=("$target")
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/logs/$target.log"
  outcome="no finding"
  if ! wait "${pids[$i]}"; then
    outcome="FINDING in $build/findings/$target/ (log: $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  fi
  echo "$target: ${runs:-0} executions in ${seconds} s, $outcome"
done
exit "$status"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset fuzz) and runs each on a copy of its seed corpus, for
# `seconds` in all: as many targets at a time as there are processors (LUMO_JOBS, else all of them), in
# rounds when there are more targets than that, each target for its round's share of the time. With a
# processor per target every target runs the whole time; on two processors six targets run two at a time,
# a third of the time each.
#   tools/run-fuzzers.sh [seconds] [build-dir]     (defaults: 60 seconds, build/fuzz)
# Prints one line per target with the executions it ran. Exits non-zero when any target finds a crash,
# a leak, undefined behaviour or a hang; the input that did it is kept in <build-dir>/findings/<target>/
# and the fuzzer's output in <build-dir>/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

seconds=${1:-60}
build=${2:-build/fuzz}
slots=${LUMO_JOBS:-$(nproc)}

cmake --preset fuzz -B "$build" >/dev/null
# Everything the build says but its progress lines: the compiler's warnings and errors stay in sight.
cmake --build "$build" --target lumo_fuzzers -j"$slots" 2>&1 |
  sed -E -e '/^\[ *[0-9]+(%|\/[0-9]+)\] /d' -e '/^Consolidate compiler generated dependencies/d'

targets=()
for seeds in fuzz/corpus/*/; do
  targets+=("$(basename "$seeds")")
done
rounds=$(((${#targets[@]} + slots - 1) / slots))
each=$((seconds / rounds))
[ "$each" -ge 1 ] || each=1

# The seeds in the tree stay as they are: each run grows a scratch copy.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/logs"

declare -A target_of outcome
start() { # target
  local target=$1 findings="$PWD/$build/findings/$1"
  mkdir -p "$findings"
  cp -r "fuzz/corpus/$target" "$scratch/$target"
  "$build/fuzz/$target" -max_total_time="$each" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$scratch/$target" >"$build/logs/$target.log" 2>&1 &
  target_of[$!]=$target
}
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  outcome[${target_of[$pid]}]=$status
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$slots" ]; then
    finish_one
    running=$((running - 1))
  fi
  start "$target"
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  finish_one
  running=$((running - 1))
done

status=0
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  found="no finding"
  if [ "${outcome[$target]}" -ne 0 ]; then
    found="FINDING in $build/findings/$target/ (log: $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  fi
  echo "$target: ${runs:-0} executions in ${each} s, $found"
done
exit "$status"

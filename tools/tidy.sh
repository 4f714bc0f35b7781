#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over C++ sources of the tree, through the compile commands of a
# configured build (build/ci unless LUMO_TIDY_BUILD names another), LUMO_JOBS runs at a time. Any finding
# fails the run.
#   tools/tidy.sh            the files this work changed: on a branch, since it left main; on main itself,
#                            since the main line before the latest merge (what the merged branch brings,
#                            and any commit after it), or what the last commit changed where none is merged
#   tools/tidy.sh --all      every source the build compiles (about an hour of one core)
#   tools/tidy.sh FILE...    the files named
# A changed header is checked through its own source file, or else through one source that includes it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LUMO_TIDY_BUILD:-build/ci}
jobs=${LUMO_JOBS:-$(nproc)}
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "tidy: no $database; configure that build first (cmake --preset ci)" >&2
  exit 1
fi

# The sources the build compiles, relative to the tree, generated files left out.
compiled=$(sed -n 's|^ *"file": "'"$PWD"'/\(.*\.cpp\)",\{0,1\}$|\1|p' "$database" | grep -v '^build' | sort -u)

changed_files() {
  if ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "tidy: not a git checkout, so nothing counts as changed; tools/tidy.sh --all checks everything" >&2
    return
  fi
  local base
  base=$(git merge-base HEAD main 2>/dev/null || true)
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    # On main itself: since the main line before its latest merge (what that branch brought and the commits
    # after it), or else the last commit.
    local merge
    merge=$(git log --first-parent --merges -n 1 --format=%H HEAD 2>/dev/null || true)
    base=$(git rev-parse --verify --quiet "${merge:-HEAD}^1" || true)
  fi
  if [ -n "$base" ]; then
    git diff --name-only --diff-filter=d "$base" HEAD
  else
    echo "tidy: no earlier commit to compare with (a shallow clone?); tools/tidy.sh --all checks everything" >&2
  fi
  git diff --name-only --diff-filter=d HEAD # and what is not committed yet
}

# Each file named becomes the sources that check it.
sources_for() {
  local file
  while read -r file; do
    case "$file" in
      *.cpp) grep -qxF "$file" <<<"$compiled" && echo "$file" ;;
      *.h)
        local own=${file%.h}.cpp
        if grep -qxF "$own" <<<"$compiled"; then
          echo "$own"
        else
          # The first compiled source that includes the header by its name from the root or, in its
          # own folder, by its bare name.
          local includer
          includer=$(grep -lE "#include \"(${file}|$(basename "$file"))\"" $compiled 2>/dev/null | head -n 1 || true)
          [ -n "$includer" ] && echo "$includer"
        fi
        ;;
    esac
  done | sort -u
}

if [ "${1:-}" = "--all" ]; then
  files=$compiled
elif [ $# -gt 0 ]; then
  files=$(printf '%s\n' "$@" | sources_for)
else
  files=$(changed_files | sort -u | sources_for)
fi
if [ -z "$files" ]; then
  echo "tidy: no C++ source to check"
  exit 0
fi

count=$(wc -l <<<"$files")
echo "tidy: $count source(s), $jobs at a time"
export build
if ! xargs -P "$jobs" -I{} sh -c 'out=$(clang-tidy -p "$build" --quiet --warnings-as-errors="*" "$1" 2>&1) ||
    { printf "%s\n" "$out"; exit 1; }' sh {} <<<"$files"; then
  echo "tidy: findings above (the checks and why each is there: .clang-tidy); fix them, or where a finding" \
    "is wrong, say why in a NOLINT(check-name) comment on its line" >&2
  exit 1
fi
echo "tidy: clean"

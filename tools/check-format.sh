#!/usr/bin/env bash
# Checks that every C++ file of the tree reads as clang-format writes it with .clang-format.
#   tools/check-format.sh          lists the files that differ, and fails if any does
#   tools/check-format.sh --fix    formats those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LUMO_JOBS:-$(nproc)}
command -v clang-format >/dev/null || { echo "format: no clang-format; tools/install-deps.sh installs it" >&2; exit 1; }

if git rev-parse --git-dir >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard '*.h' '*.cpp')
else
  files=$(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||')
fi

if [ "${1:-}" = "--fix" ]; then
  xargs -P "$jobs" -n 20 clang-format -i <<<"$files"
  exit 0
fi

# clang-format names every difference as a warning on its file; it fails only when it cannot read one.
status=0
report=$(xargs -P "$jobs" -n 20 clang-format --dry-run 2>&1 <<<"$files") || status=$?
if [ "$status" -ne 0 ]; then
  grep -v -e ': warning: ' -e '^ ' <<<"$report" >&2 || true
  echo "format: clang-format failed" >&2
  exit 1
fi
unformatted=$(sed -n 's/^\([^ :]*\):[0-9]*:[0-9]*: warning: .*/\1/p' <<<"$report" | sort -u)
if [ -n "$unformatted" ]; then
  echo "Not formatted as .clang-format says:" >&2
  sed 's/^/  /' <<<"$unformatted" >&2
  echo "Run tools/check-format.sh --fix (or clang-format -i FILE) and commit the formatting by itself." >&2
  exit 1
fi
echo "format: $(wc -l <<<"$files") files as .clang-format writes them"

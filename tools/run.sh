#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/dev -j"$(nproc)" >/dev/null
if [ -x build/dev/app/lumoftp ]; then
  exec build/dev/app/lumoftp "$@"
fi
echo "Built. The main window is not there yet; what can be run now:"
[ -x build/dev/tools/lumoftp-cli ] && echo "  build/dev/tools/lumoftp-cli   command-line transfers (see README)"
echo "  tools/test.sh                 the test suite"

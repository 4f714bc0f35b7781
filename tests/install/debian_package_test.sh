#!/usr/bin/env bash
# cpack -G DEB from the build tree, then lintian on the package: no errors. Exit 77 (skipped) with the
# reason where a tool it needs is missing.
#   debian_package_test.sh BUILD-DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-shlibdeps dpkg-deb lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (Debian cmake, dpkg-dev, lintian)"
    exit 77
  fi
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
deb=$(find "$out" -maxdepth 1 -name 'lumoftp_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no lumoftp package" >&2; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps found the libraries the programs link.
case "$depends" in
  *libqt6widgets6*) ;;
  *) echo "FAIL: the package does not depend on Qt's widgets library" >&2; exit 1 ;;
esac
lintian --fail-on error --tag-display-limit 0 "$deb"

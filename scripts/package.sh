#!/usr/bin/env bash
# Builds the Debian package of this tree with all cores, building only what it installs
# (no tests, benchmarks or gallery), the same bytes from every build of one commit:
# times come from SOURCE_DATE_EPOCH (the last commit's, else the changelog's date).
# The .deb is left in the build folder (build-package/ unless BUILD_DIR says otherwise).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${BUILD_DIR:-$root/build-package}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
    date -d "$(sed -n 's/^ -- .*>  //p' "$root/dist/changelog" | head -n 1)" +%s)"
fi
export SOURCE_DATE_EPOCH
export LC_ALL=C.UTF-8 TZ=UTC
umask 022
# Optimised as the distribution builds, without debug information: the package strips it,
# and it names the folders the build ran in.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DLIBRARY_PACKAGE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
cpack -G DEB

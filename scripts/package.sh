#!/usr/bin/env bash
# Builds the Debian 12 packages into one folder (default dist/):
#   scripts/package.sh [folder]
# A build tree of its own (build-deb, or PACKAGE_BUILD_DIR) configured for
# /usr with Debian's build flags (hardening included), then CPack's DEB
# generator: one package per install component, see cmake/packaging.cmake.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/dist}")
build=$(realpath -m "${PACKAGE_BUILD_DIR:-$top/build-deb}")

"$top/scripts/deps.sh"

# What Debian's own packages are built with; -Werror stays off, as a
# distribution build must not fail on a newer compiler's new warning.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads CFLAGS and CXXFLAGS but not CPPFLAGS, which holds _FORTIFY_SOURCE.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DDOVIRAZ_TESTS=OFF -DDOVIRAZ_BENCH=OFF -DDOVIRAZ_WERROR=OFF -DDOVIRAZ_MANPAGES=ON "${launcher[@]}"
cmake --build "$build" -j"${JOBS:-2}"

rm -rf "$build/_packages"
(cd "$build" && cpack -G DEB -B "$build/_packages")
rm -rf "$out"
mkdir -p "$out"
cp "$build"/_packages/*.deb "$out"/
echo "package.sh: packages in $out:"
ls -1 "$out"

#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests, all of them
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz
# targets for a fixed time each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds="${KAVIO_FUZZ_SECONDS:-60}"

echo "== build and test"
# Tests and benchmarks asked for by name: the README's run line configures
# this build directory without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVIO_BUILD_TESTS=ON -DKAVIO_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# Every label (unit, peer, e2e): the end-to-end tests then drive the
# sanitizer build of the binary, whose reports are all fatal.
echo "== every test under ASan and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVIO_SANITIZE=ON -DKAVIO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600

echo "== release package: lintian and desktop-file-validate"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKAVIO_BUILD_TESTS=OFF -DKAVIO_BUILD_BENCH=OFF
cmake --build build-package -j "$jobs"
rm -f build-package/*.deb
(cd build-package && cpack -G DEB)
deb=$(ls build-package/kavio-authenticator_*.deb)
# Every error and warning fails, and so does an info tag on the binary's
# hardening; the other info tags are shown.
lintian --display-info --fail-on error,warning "$deb" | tee build-package/lintian.txt
if grep -E '^I: .* hardening-' build-package/lintian.txt; then
  echo "release binary built without a hardening flag" >&2; exit 1
fi
rm -rf build-package/deb-root
dpkg-deb -x "$deb" build-package/deb-root
entry=build-package/deb-root/usr/share/applications/kavio-authenticator.desktop
validation=$(desktop-file-validate "$entry" 2>&1) || { echo "$validation" >&2; exit 1; }
echo "$validation"
if echo "$validation" | grep -Eq ': (error|warning): '; then exit 1; fi

if [ -x fuzz/run.sh ]; then
  echo "== fuzz targets, ${fuzz_seconds} s each"
  fuzz/run.sh "$fuzz_seconds"
fi
echo "== all tests passed"

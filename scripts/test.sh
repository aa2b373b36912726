#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a plain build (which fails on an include
# or a call that runs up the layers; its test "layers" shows each layer refusing the folders above
# it: cmake/MervaleLayers.cmake), then the packaging checks on it (install, headers, the example
# by find_package and as a subproject, the Debian packages: scripts/check-packaging.sh) and the
# page of `mervale serve` in headless Chromium, then a build under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the tests of threads (the lock, window messages, the log, path
# mapping, concurrent import and its stop, the web server) under ThreadSanitizer, then each fuzz
# target for a minute (scripts/fuzz.sh). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its sanitizer runtimes build the fuzz targets; Chromium runs the page of `mervale serve`,
# driven by playwright-core from npm (the machine's Node.js; its version fixed by the lock file).
./scripts/install-deps.sh clang libclang-rt-14-dev chromium
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALE_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The tests that run threads, built and run alone under ThreadSanitizer.
run_thread_tests() {
  local dir=build-tsan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALE_TSAN=ON \
    -DMERVALE_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target platform_tests library_tests import_tests \
    reliability_tests app_tests serve_tests mervale_cli
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  "$dir"/platform_tests --gtest_filter='CriticalSection*:WindowMessages*:Log*:PathsTest.TwoThreads*'
  "$dir"/library_tests --gtest_filter='*Lock*:*TwoThreads*'
  "$dir"/import_tests --gtest_filter='*StopFromAnotherThread*:KillImport*'
  "$dir"/reliability_tests --gtest_filter='ConcurrentImport*'
  # The web server's request threads, its background import and update and its stop, and the
  # commands that follow its runs, in the built program; an update stopped or run to its end.
  "$dir"/serve_tests --gtest_filter='ServeTest.AnImport*:ServeTest.AnUpdate*:ServeTest.AnInterrupt*:ServeTest.Changes*:ServeTest.Forwarded*'
  "$dir"/app_tests --gtest_filter='UpdateRunTest.*'
}

# The plain build is laid out for /usr, as the Debian packages are.
run_suite build -DCMAKE_INSTALL_PREFIX=/usr
./scripts/check-packaging.sh build
node tests/browser/page_test.mjs build/mervale
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DMERVALE_SANITIZE=ON -DMERVALE_BENCHMARKS=OFF
run_thread_tests
./scripts/fuzz.sh 60
echo "All tests passed."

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
# driven by playwright-core from npm (its version fixed by the lock file); zsh runs the test of the
# zsh completion in an interactive shell. Node.js and npm come from Debian where the machine has
# none.
node_packages=()
command -v npm >/dev/null || node_packages=(nodejs npm)
./scripts/install-deps.sh clang libclang-rt-14-dev chromium zsh "${node_packages[@]}"
# playwright-core needs Node.js 20 or later; Debian 12's own is 18. Where the machine's is older, the
# npm registry's node package (a Node.js 20 build) is installed into build-node/ and put first on
# the PATH for the rest of the run.
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  npm install --prefix build-node --no-audit --no-fund --loglevel=error node@20.20.2
  export PATH="$PWD/build-node/node_modules/.bin:$PATH"
  echo "Using Node.js $(node --version) from build-node/"
fi
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALE_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The tests that run threads (those labelled "threads", CMakeLists.txt), built and run under
# ThreadSanitizer.
run_thread_tests() {
  local dir=build-tsan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALE_TSAN=ON \
    -DMERVALE_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
  (cd "$dir" && ctest -L threads --output-on-failure)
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

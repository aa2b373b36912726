#!/usr/bin/env bash
# Builds with benchmarks on, runs the side-by-side benchmark of the library and SQLite at 1,000,
# 10,000 and 100,000 songs, and writes doc/compare.csv and the plot doc/compare.png (installing
# gnuplot-nox first when it is missing). Arguments go to bench_compare (for example --reps=3).
# Takes a few minutes and some 2 GB of temporary disk space.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v gnuplot >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq gnuplot-nox >/dev/null
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALE_BENCHMARKS=ON \
  -DMERVALE_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_compare
mkdir -p doc
./build-bench/bench_compare --csv="$PWD/doc/compare.csv" "$@"
gnuplot -e "csv='doc/compare.csv'; png='doc/compare.png'" bench/compare_plot.gnuplot
echo "Wrote doc/compare.csv and doc/compare.png."

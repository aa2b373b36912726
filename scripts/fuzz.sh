#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++ under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each target for a bounded time on a copy
# of its seed corpus (fuzz/corpus/<target>/, kept small in the repository). Fails on any crash,
# leak, hang or sanitizer report; what a target found is kept in build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh            60 seconds per target (what CI runs)
#   scripts/fuzz.sh 3600       the longer run: an hour per target
#
# Re-running goes on from the corpus the earlier runs grew in build-fuzz/corpus/. A finding can
# be replayed with: build-fuzz/<target> build-fuzz/findings/<target>/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
root=$PWD/build-fuzz
cmake -S fuzz -B "$root" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$root" -j "$(nproc)"

failed=0
for target in "$root"/*_fuzz; do
  name=$(basename "$target")
  corpus=$root/corpus/$name
  findings=$root/findings/$name
  log=$root/$name.log
  options=()
  # The library of the import and playlist targets keeps what it grew (songs, index entries) from
  # one input to the next, which would start a full leak scan after nearly every input and slow
  # the run twentyfold; their leaks are checked when the run ends instead.
  case $name in import_fuzz | playlist_fuzz) options+=(-detect_leaks=0) ;; esac
  mkdir -p "$corpus" "$findings"
  cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${options[@]}" "$corpus" >"$log" 2>&1; then
    result="no findings"
  else
    result="FAILED, see $log"
    failed=1
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$name: ${runs:-0} executions in $seconds s, $result"
done
exit $failed

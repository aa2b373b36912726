#!/usr/bin/env bash
# The comparison with the peers, in three parts (PARTS, default "engine programs import"):
#   engine    bench_compare: the library and SQLite at 1,000, 10,000 and 100,000 songs; writes
#             doc/compare.csv and the plot doc/compare.png
#   programs  scripts/bench-programs.sh: the mervale program against the sqlite3 program on
#             100,000 songs; writes doc/programs.csv
#   import    scripts/bench-import.sh: importing a 20,000-file tree beside MPD and TagLib
#             alone; writes doc/import.csv
# Arguments go to bench_compare (for example --reps=3). Installs what the parts need
# (gnuplot-nox, hyperfine, sqlite3, time, mpd, mpc) when missing. Takes from some 10 minutes to
# well over half an hour (while 100,000 additions take minutes each) and about 3 GB of
# temporary disk space in WORK (default /tmp/mervale-bench, removed at the end
# unless KEEP=1).
set -euo pipefail
cd "$(dirname "$0")/.."
parts=${PARTS:-engine programs import}
export WORK=${WORK:-/tmp/mervale-bench}
./scripts/install-deps.sh gnuplot-nox hyperfine sqlite3 time mpd mpc

./scripts/bench-build.sh bench_compare bench_music_tree mervale_cli
mkdir -p doc "$WORK"
if [[ " $parts " == *" engine "* ]]; then
  ./build-bench/bench_compare --csv="$PWD/doc/compare.csv" --dir="$WORK/compare" --keep "$@"
  gnuplot -e "csv='doc/compare.csv'; png='doc/compare.png'" bench/compare_plot.gnuplot
  echo "Wrote doc/compare.csv and doc/compare.png."
fi
if [[ " $parts " == *" programs "* ]]; then ./scripts/bench-programs.sh; fi
if [[ " $parts " == *" import "* ]]; then ./scripts/bench-import.sh; fi
if [ "${KEEP:-0}" != 1 ]; then rm -rf "$WORK"; fi

#!/usr/bin/env bash
# An update of an unchanged music tree (bench/MusicTree.h; 20,000 files unless FILES is set)
# that is already in each program's library, each a whole process timed by hyperfine (median of
# RUNS runs, default 5, after one warm-up run):
#   mervale        `mervale update TREE`, and `mervale update` (the whole library)
#   mpd            `mpc --wait update` against an mpd whose database already holds the tree
#   beets          `beet update` of a beets library that already holds the tree (imported
#                  as it is: no autotagging, no copying, no writing)
# Prints the table with the ratios and writes update.csv into OUT (default doc/). WORK (default
# /tmp/mervale-bench) holds the tree and the programs' files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
files=${FILES:-20000}
runs=${RUNS:-5}
work=${WORK:-/tmp/mervale-bench}
out=${OUT:-$root/doc}
./scripts/install-deps.sh hyperfine mpd mpc beets

./scripts/bench-build.sh bench_music_tree mervale_cli
here=$work/update
music=$here/music
tree=$music/tree-$files
mkdir -p "$here/home" "$music"
./build-bench/bench_music_tree write "$tree" "$files"
export HOME=$here/home XDG_CONFIG_HOME=$here/home/config XDG_STATE_HOME=$here/home/state \
  XDG_DATA_HOME=$here/home/data

# hyperfine's median in seconds for one command.
median() {  # name, command
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$here/h.csv" -n "$1" "$2" \
    >/dev/null 2>>"$here/hyperfine.log"
  awk -F, 'NR == 2 { print $4 }' "$here/h.csv"
}

# --- the program
mervale=$root/build-bench/mervale
if [ "$("$mervale" --library "$here/lib" count 2>/dev/null || echo 0)" != "$files" ]; then
  rm -rf "$here/lib"
  "$mervale" --library "$here/lib" import "$tree" >/dev/null
fi
mervale_time=$(median mervale "$mervale --library $here/lib update $tree")
whole_time=$(median mervale-whole "$mervale --library $here/lib update")
"$mervale" --library "$here/lib" update "$tree" | tail -1

# --- MPD, its database built once
mpd_dir=$here/mpd
mkdir -p "$mpd_dir"
source scripts/mpd-bench.sh
mpd_config "$mpd_dir" "$music"
export MPD_HOST=$mpd_dir/socket
stop_mpd() {
  if [ -s "$mpd_dir/pid" ]; then kill "$(cat "$mpd_dir/pid")" 2>/dev/null || true; fi
}
trap stop_mpd EXIT
mpd --no-daemon "$mpd_dir/mpd.conf" </dev/null >>"$mpd_dir/stdout" 2>&1 &
for _ in $(seq 200); do mpc -q status >/dev/null 2>&1 && break; sleep 0.05; done
mpc --wait -q update
echo "mpd holds: $(mpc stats | awk '/^Songs:/ { print $2 }') songs"
mpd_time=$(median mpd "mpc --wait -q update")
stop_mpd
trap - EXIT

# --- beets, its library built once
beets_dir=$here/beets
mkdir -p "$beets_dir"
cat >"$beets_dir/config.yaml" <<CONF
directory: $music
library: $beets_dir/library.db
import:
  copy: no
  write: no
  autotag: no
  quiet: yes
plugins: []
CONF
if [ ! -s "$beets_dir/library.db" ]; then
  beet -c "$beets_dir/config.yaml" import -A -q "$tree" >/dev/null 2>&1
fi
echo "beets holds: $(beet -c "$beets_dir/config.yaml" ls | wc -l) songs"
beets_time=$(median beets "beet -c $beets_dir/config.yaml update")

mkdir -p "$out"
awk -v n="$files" -v m="$mervale_time" -v w="$whole_time" -v d="$mpd_time" -v b="$beets_time" \
  -v csv="$out/update.csv" 'BEGIN {
  printf "\n| update of %d unchanged files | median |\n|---|---:|\n", n
  printf "| mervale update TREE | %.3f s |\n", m
  printf "| mervale update (whole library) | %.3f s |\n", w
  printf "| mpd (mpc --wait update) | %.3f s |\n", d
  printf "| beets (beet update) | %.3f s |\n", b
  printf "\nmpd / mervale: %.2f; beets / mervale: %.2f (goal: under 0.5 s)\n", d / m, b / m
  print "program,files,seconds" > csv
  printf "mervale,%d,%.6f\nmervale-whole,%d,%.6f\nmpd,%d,%.6f\nbeets,%d,%.6f\n", n, m, n, w, n, d,
    n, b > csv
}'
echo "Wrote $out/update.csv."

#!/usr/bin/env bash
# Import of a generated music tree (bench/MusicTree.h; 20,000 files unless FILES is set: 80 %
# MP3, 10 % WAV, 10 % WMA, all tagged) by three readers, each a whole process timed by hyperfine
# (median of RUNS runs, default 5, after one warm-up run), in files per second:
#   mervale   `mervale import TREE` into an empty library (removed before each run)
#   mpd       MPD building its database of the tree: before each run a fresh mpd starts in the
#             foreground with a private configuration (no database yet, logging errors only),
#             its music folder empty, and the tree is moved into that folder once it answers;
#             `mpc --wait update` is timed
#   taglib    TagLib alone opening every file and reading its tags and audio properties
#             (bench_music_tree read TREE)
# Prints the table with the ratios the goals name and writes import.csv into OUT (default
# doc/). WORK (default /tmp/mervale-bench) holds the tree, the library and MPD's files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
files=${FILES:-20000}
runs=${RUNS:-5}
work=${WORK:-/tmp/mervale-bench}
out=${OUT:-$root/doc}
./scripts/install-deps.sh hyperfine mpd mpc

./scripts/bench-build.sh bench_music_tree mervale_cli
here=$work/import
tree=$here/tree-$files
mpd_dir=$here/mpd
mkdir -p "$here" "$here/home" "$mpd_dir/music"
# A run stopped while MPD held the tree left it in MPD's music folder.
if [ -d "$mpd_dir/music/tree" ]; then
  rm -rf "$tree"
  mv "$mpd_dir/music/tree" "$tree"
fi
./build-bench/bench_music_tree write "$tree" "$files"
# The program's settings and log stay in the work folder.
export HOME=$here/home XDG_CONFIG_HOME=$here/home/config XDG_STATE_HOME=$here/home/state \
  XDG_DATA_HOME=$here/home/data

# hyperfine's median in seconds for one command, with its preparation before every run.
median() {  # name, prepare, command
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$here/h.csv" -n "$1" \
    --prepare "$2" "$3" >/dev/null 2>>"$here/hyperfine.log"
  awk -F, 'NR == 2 { print $4 }' "$here/h.csv"
}

# --- the program
mervale_time=$(median mervale "rm -rf $here/lib" \
  "$root/build-bench/mervale --library $here/lib import $tree")
stored=$("$root/build-bench/mervale" --library "$here/lib" count)
echo "mervale stored: $stored"

# --- MPD, with its own configuration, socket and files in the work folder
source scripts/mpd-bench.sh
mpd_config "$mpd_dir" "$mpd_dir/music"
cat >"$mpd_dir/fresh.sh" <<EOF
#!/usr/bin/env bash
# Stops the mpd this benchmark started, if any, and starts a fresh one with no database and an
# empty music folder; once it answers, moves the tree into the music folder.
set -euo pipefail
export MPD_HOST="$mpd_dir/socket"
if [ -s "$mpd_dir/pid" ]; then
  kill "\$(cat "$mpd_dir/pid")" 2>/dev/null || true
  for _ in \$(seq 100); do [ -e "$mpd_dir/pid" ] || break; sleep 0.05; done
fi
[ -d "$mpd_dir/music/tree" ] && mv "$mpd_dir/music/tree" "$tree"
rm -f "$mpd_dir/database" "$mpd_dir/state" "$mpd_dir/log"
mpd --no-daemon "$mpd_dir/mpd.conf" </dev/null >>"$mpd_dir/stdout" 2>&1 &
for _ in \$(seq 200); do mpc -q status >/dev/null 2>&1 && break; sleep 0.05; done
mpc -q status >/dev/null
mv "$tree" "$mpd_dir/music/tree"
EOF
chmod +x "$mpd_dir/fresh.sh"
stop_mpd() {
  if [ -s "$mpd_dir/pid" ]; then kill "$(cat "$mpd_dir/pid")" 2>/dev/null || true; fi
  sleep 0.5
  if [ -d "$mpd_dir/music/tree" ]; then mv "$mpd_dir/music/tree" "$tree"; fi
}
trap stop_mpd EXIT
export MPD_HOST=$mpd_dir/socket
mpd_time=$(median mpd "$mpd_dir/fresh.sh" "mpc --wait -q update")
mpd_songs=$(mpc stats | awk '/^Songs:/ { print $2 }')
echo "mpd stored: $mpd_songs songs"
stop_mpd
trap - EXIT

# --- TagLib alone
taglib_time=$(median taglib "true" "$root/build-bench/bench_music_tree read $tree")

mkdir -p "$out"
awk -v n="$files" -v m="$mervale_time" -v d="$mpd_time" -v t="$taglib_time" \
  -v csv="$out/import.csv" 'BEGIN {
  printf "\n| import of %d files | median | files per second |\n|---|---:|---:|\n", n
  printf "| mervale import | %.2f s | %.0f |\n", m, n / m
  printf "| mpd (mpc --wait update) | %.2f s | %.0f |\n", d, n / d
  printf "| TagLib alone | %.2f s | %.0f |\n", t, n / t
  printf "\nmervale / mpd files per second: %.2f (goal: at least 2)\n", d / m
  printf "TagLib alone / mervale files per second: %.2f (goal: at most 3)\n", m / t
  print "reader,files,seconds,files_per_second" > csv
  printf "mervale,%d,%.6f,%.1f\n", n, m, n / m > csv
  printf "mpd,%d,%.6f,%.1f\n", n, d, n / d > csv
  printf "taglib,%d,%.6f,%.1f\n", n, t, n / t > csv
}'
echo "Wrote $out/import.csv."

#!/usr/bin/env bash
# Whole processes: the mervale program on a library of generated songs (100,000 unless SONGS is
# set) against the sqlite3 program on a SQLite database holding the same songs, both made by
# bench_compare. Every song's file exists on disk (a short untagged file of its kind, placed by
# bench_music_tree), so what the program does per song file is in the figures. hyperfine times a
# bare count, a count by two terms, the listing of every song, a listing by artist:moreau, the
# ten most played, show 5 and stats, beside each
# program's start-up (mervale --help, sqlite3 -version): the median of RUNS runs (default 10)
# after two warm-up runs. The changes (a play, a mark, a restore) are timed beside the UPDATE
# that makes the same change, with the bytes each sends to storage. Two imports, each the median
# of IMPORT_RUNS runs (default 5), with their bytes: 2,000 new tagged files into the library
# (beside sqlite3 inserting 2,000 rows in one transaction; goal: at most twice the added records
# and the cache's growth), and 20,000 tagged files into a new library (beside TagLib alone
# reading the same files; goal: at most twice the final file). /usr/bin/time -f %M gives the
# peak memory (median of 3 runs) of every listing command on that library and on an empty one.
# Prints the tables and writes programs.csv into OUT (default doc/). WORK (default
# /tmp/mervale-bench) holds the files; bench_compare's fixtures and the placed song files there
# are reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
songs=${SONGS:-100000}
runs=${RUNS:-10}
import_runs=${IMPORT_RUNS:-5}
work=${WORK:-/tmp/mervale-bench}
out=${OUT:-$root/doc}
./scripts/install-deps.sh hyperfine sqlite3 time

./scripts/bench-build.sh bench_compare bench_music_tree mervale_cli
mervale=$root/build-bench/mervale

# The library file and the SQLite database of the same songs.
compare=$work/compare
./build-bench/bench_compare --sizes="$songs" --workloads=size --reps=1 --dir="$compare" \
  --keep >/dev/null
# The drive Z: of the library's paths is the folder z here: the songs' files
# (Z:\home\user\Music\...) lie below it, as do the libraries and the imported trees.
here=$work/programs
z=$here/z
rm -rf "${z:?}/lib" "$z/empty" "$z/new-lib" "${here:?}/home" "$here/lib-base" "$here"/*.db
mkdir -p "$z/lib" "$z/empty" "$here/home"
cp "$compare/library-$songs.wdb" "$z/lib/Wexbridge.wdb"
cp "$compare/sqlite-$songs.db" "$here/songs.db"
sqlite3 "$here/songs.db" .schema | sqlite3 "$here/empty.db"
sqlite3 "$here/songs.db" "SELECT FilePath FROM songs" |
  ./build-bench/bench_music_tree place "$z" >/dev/null
./build-bench/bench_music_tree write "$z/tree-2000" 2000 >/dev/null
./build-bench/bench_music_tree write "$z/tree-20000" 20000 >/dev/null
# The program's settings and log stay in the work folder.
export HOME=$here/home XDG_CONFIG_HOME=$here/home/config XDG_STATE_HOME=$here/home/state \
  XDG_DATA_HOME=$here/home/data WEXBRIDGE_DRIVES="Z=$z"
lib=(--library "$z/lib")
empty=(--library "$z/empty")
"$mervale" "${empty[@]}" count >/dev/null

# The statements that answer what each mervale command prints.
listing="SELECT SongID - 1, Artist, Album, Title, Length, FilePath FROM songs"
declare -A sql=(
  [count-all]="SELECT count(*) FROM songs"
  [count]="SELECT count(*) FROM songs WHERE Artist LIKE '%the%' AND Year >= 2000"
  [ls-artist]="$listing WHERE Artist LIKE '%moreau%'"
  [top]="SELECT SongID - 1, Artist, Title, Plays FROM songs ORDER BY Plays DESC LIMIT 10"
  [show]="SELECT * FROM songs WHERE SongID = 6"
  [ls]="$listing"
  [artists]="SELECT Artist, count(*) FROM songs GROUP BY Artist ORDER BY Artist"
  [albums]="SELECT Album, Artist, count(*) FROM songs GROUP BY Album, Artist ORDER BY Album"
  [genres]="SELECT Genre, count(*) FROM songs GROUP BY Genre ORDER BY 2 DESC"
  [stats]="SELECT Format, count(*), sum(Length), sum(FileSize) FROM songs GROUP BY Format"
)
declare -A args=(
  [count-all]="count" [count]="count artist:the year>=2000" [ls-artist]="ls artist:moreau"
  [top]="top 10" [show]="show 5" [ls]="ls" [artists]="artists" [albums]="albums"
  [genres]="genres" [stats]="stats"
)

# Both programs must agree on the count and on the number of songs listed.
# shellcheck disable=SC2086
check() {
  local ours theirs
  ours=$("$mervale" "${lib[@]}" ${args[count]})
  theirs=$(sqlite3 "$here/songs.db" "${sql[count]}")
  [[ "$ours" == *"$theirs"* ]] || { echo "count differs: $ours / $theirs" >&2; exit 1; }
  ours=$("$mervale" "${lib[@]}" ${args[ls-artist]} | tail -n +2 | wc -l)
  theirs=$(sqlite3 "$here/songs.db" "${sql[ls-artist]}" | wc -l)
  [ "$ours" -eq "$theirs" ] || { echo "ls artist:moreau: $ours / $theirs songs" >&2; exit 1; }
}
check

# The median wall time in seconds of a command, from hyperfine's CSV export.
median() {
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-csv "$here/h.csv" -n timed "$1" \
    >/dev/null 2>>"$here/hyperfine.log"
  awk -F, 'NR == 2 { print $4 }' "$here/h.csv"
}

# The median wall time of a command that changes the library, each run after `prepare` (which
# puts back what the run changes), from hyperfine's CSV export.
median_change() {  # prepare, command
  hyperfine -N --style none --warmup 2 --runs "$runs" --prepare "$1" --export-csv "$here/h.csv" \
    -n timed "$2" >/dev/null 2>>"$here/hyperfine.log"
  awk -F, 'NR == 2 { print $4 }' "$here/h.csv"
}

# The median of RUNS runs of the bytes a command sends to storage (write_bytes of /proc/self/io
# of a parent that runs it: the count takes in the children it has waited for), each run after
# `prepare` (a shell command, may be empty).
written() {  # prepare, command...
  python3 - "$runs" "$@" <<'PY'
import statistics, subprocess, sys
def written():
    for line in open("/proc/self/io"):
        if line.startswith("write_bytes:"):
            return int(line.split(":")[1])
runs, prepare, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
got = []
for _ in range(runs):
    if prepare:
        subprocess.run(prepare, shell=True, check=True, stdout=subprocess.DEVNULL)
    before = written()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got.append(written() - before)
print(int(statistics.median(got)))
PY
}

# The median peak resident memory in kilobytes of three runs of a command (which may fail, as
# show 5 does on the empty library).
peak() {
  for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$here/t" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$here/t"
  done | sort -n | sed -n 2p
}

csv=$out/programs.csv
mkdir -p "$out"
echo "measure,command,mervale,peer,ratio,unit,peer_name" >"$csv"
printf '\n| whole process, %s songs | mervale | peer (sqlite3 unless named) | mervale / peer |\n' \
  "$songs"
printf '|---|---:|---:|---:|\n'
row() {  # measure, command, mervale figure, peer figure, unit, peer (default sqlite3)
  local ratio peer=${6:-sqlite3} named=""
  [ "$peer" = sqlite3 ] || named=" ($peer)"
  ratio=$(awk -v a="$3" -v b="$4" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
  echo "$1,$2,$3,$4,$ratio,$5,$peer" >>"$csv"
  if [ "$5" = bytes ]; then
    awk -v n="$1 $2" -v a="$3" -v b="$4" -v r="$ratio" -v p="$named" \
      'BEGIN { printf "| %s | %.1f KiB | %.1f KiB%s | %s |\n", n, a / 1024, b / 1024, p, r }'
  elif [ "$5" = seconds ]; then
    awk -v n="$1 $2" -v a="$3" -v b="$4" -v r="$ratio" -v p="$named" \
      'BEGIN { printf "| %s | %.1f ms | %.1f ms%s | %s |\n", n, a * 1000, b * 1000, p, r }'
  else
    awk -v n="$1 $2" -v a="$3" -v b="$4" -v r="$ratio" -v p="$named" \
      'BEGIN { printf "| %s | %.1f MiB | %.1f MiB%s | %s |\n", n, a / 1024, b / 1024, p, r }'
  fi
}

row time start-up "$(median "$mervale --help")" "$(median "sqlite3 -version")" seconds
for c in count-all count ls ls-artist top show stats; do
  row time "$c" "$(median "$mervale --library $z/lib ${args[$c]}")" \
    "$(median "sqlite3 $here/songs.db \"${sql[$c]}\"")" seconds
done
# Changes, each a command of its own on the 100,000-song library: a play, a mark (rm of a song
# not marked) and its restore, beside the UPDATE that makes the same change in SQLite; the time
# and the bytes sent to storage (the library, its cache and journal, the lock and the log).
m="$mervale --library $z/lib"
db=$here/songs.db
mark="UPDATE songs SET Flags = Flags | 2147483648 WHERE SongID = 10"
unmark="UPDATE songs SET Flags = Flags & 2147483647 WHERE SongID = 10"
declare -A change=(
  [played]="$m played 7" [rm]="$m rm 9" [restore]="$m restore 9"
)
# Before each run of rm the song is unmarked (restore fails harmlessly on an unmarked song);
# before each run of restore it is marked (rm of a song left unmarked by the run before).
unmarked="sh -c '$m restore 9 >/dev/null 2>&1; true'"
declare -A change_prepare=([played]="" [rm]="$unmarked" [restore]="$m rm 9")
declare -A update=(
  [played]="UPDATE songs SET Plays = Plays + 1 WHERE SongID = 8" [rm]="$mark" [restore]="$unmark"
)
declare -A update_prepare=([played]="" [rm]="sqlite3 $db '$unmark'" [restore]="sqlite3 $db '$mark'")
for c in played rm restore; do
  [ "$c" = restore ] && eval "$unmarked"
  # shellcheck disable=SC2086
  row time "$c" "$(median_change "${change_prepare[$c]:-true}" "${change[$c]}")" \
    "$(median_change "${update_prepare[$c]:-true}" "sqlite3 $db \"${update[$c]}\"")" seconds
  [ "$c" = restore ] && eval "$unmarked"
  # shellcheck disable=SC2086
  row written "$c" "$(written "${change_prepare[$c]}" ${change[$c]})" \
    "$(written "${update_prepare[$c]}" sqlite3 "$db" "${update[$c]}")" bytes
done
"$mervale" "${lib[@]}" restore 9 >/dev/null 2>&1 || true

# Imports. 2,000 new files into the library of $songs songs, each run on a fresh copy of it whose
# cache the copy's first open rebuilt; beside sqlite3 adding 2,000 rows in one transaction to a
# fresh copy of its database. The goal is twice the added records (their count times the song
# record's 4,488 bytes) and the cache's growth (cache and journal, from one run).
record=4488
cp -a "$z/lib" "$here/lib-base"
cp "$db" "$here/songs-base.db"
fresh="sh -c 'rm -rf $z/lib && cp -a $here/lib-base $z/lib && $m count >/dev/null && \
sync $z/lib/*'"
add=(--library "$z/lib" import "$z/tree-2000")
insert="BEGIN; CREATE TEMP TABLE t AS SELECT * FROM songs WHERE SongID <= 2000;
UPDATE t SET SongID = SongID + 1000000, FilePath = 'Z:\new\' || FilePath;
INSERT INTO songs SELECT * FROM t; COMMIT;"
fresh_db="cp $here/songs-base.db $db"
sizes() { stat -c %s "$z/lib"/* | awk '{ n += $1 } END { print n }'; }
eval "$fresh"
before=$(sizes)
songs_before=$("$mervale" "${lib[@]}" count)
"$mervale" "${add[@]}" >/dev/null 2>&1
added=$(($("$mervale" "${lib[@]}" count) - songs_before))
cache_growth=$(($(sizes) - before - $(stat -c %s "$z/lib/Wexbridge.wdb") + \
  $(stat -c %s "$here/lib-base/Wexbridge.wdb")))
[ "$added" -eq 2000 ] || { echo "the import of 2,000 files added $added songs" >&2; exit 1; }
runs_before=$runs
runs=$import_runs
row time import-2000 "$(median_change "$fresh" "$mervale ${add[*]}")" \
  "$(median_change "$fresh_db" "sqlite3 $db \"$insert\"")" seconds
add_written=$(written "$fresh" "$mervale" "${add[@]}")
row written import-2000 "$add_written" "$(written "$fresh_db" sqlite3 "$db" "$insert")" bytes
goal=$((2 * (added * record + cache_growth)))
row "written / goal" import-2000 "$add_written" "$goal" bytes goal

# 20,000 files into a new library, beside TagLib alone reading the same files; the goal is
# twice the final library file.
new=(--library "$z/new-lib" import "$z/tree-20000")
gone="rm -rf $z/new-lib"
row time import-20000 "$(median_change "$gone" "$mervale ${new[*]}")" \
  "$(median_change true "$root/build-bench/bench_music_tree read $z/tree-20000")" seconds TagLib
new_written=$(written "$gone" "$mervale" "${new[@]}")
stored=$("$mervale" --library "$z/new-lib" count)
[ "$stored" -eq 20000 ] || { echo "the import of 20,000 files stored $stored songs" >&2; exit 1; }
row "written / goal" import-20000 "$new_written" \
  "$((2 * $(stat -c %s "$z/new-lib/Wexbridge.wdb")))" bytes goal
runs=$runs_before
# The listings below look at the library as it was before the imports.
eval "$fresh"

# shellcheck disable=SC2086
for c in ls artists albums genres stats count ls-artist top show; do
  full=$(peak "$mervale" "${lib[@]}" ${args[$c]})
  none=$(peak "$mervale" "${empty[@]}" ${args[$c]})
  sfull=$(peak sqlite3 "$here/songs.db" "${sql[$c]}")
  snone=$(peak sqlite3 "$here/empty.db" "${sql[$c]}")
  row "peak memory" "$c" "$full" "$sfull" kilobytes
  row "above empty" "$c" "$((full - none))" "$((sfull - snone))" kilobytes
done
echo "Wrote $csv."

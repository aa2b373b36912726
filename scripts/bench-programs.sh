#!/usr/bin/env bash
# Whole processes: the mervale program on a library of generated songs (100,000 unless SONGS is
# set) against the sqlite3 program on a SQLite database holding the same songs, both made by
# bench_compare. hyperfine times a count by two terms, a listing by artist:moreau, the ten most
# played and show 5, beside each program's start-up (mervale --help, sqlite3 -version): the
# median of RUNS runs (default 10) after two warm-up runs. /usr/bin/time -f %M gives the peak
# memory (median of 3 runs) of every listing command on that library and on an empty one.
# Prints the tables and writes programs.csv into OUT (default doc/). WORK (default
# /tmp/mervale-bench) holds the files; bench_compare's fixtures there are reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
songs=${SONGS:-100000}
runs=${RUNS:-10}
work=${WORK:-/tmp/mervale-bench}
out=${OUT:-$root/doc}
./scripts/install-deps.sh hyperfine sqlite3 time

./scripts/bench-build.sh bench_compare mervale_cli
mervale=$root/build-bench/mervale

# The library file and the SQLite database of the same songs.
compare=$work/compare
./build-bench/bench_compare --sizes="$songs" --workloads=size --reps=1 --dir="$compare" \
  --keep >/dev/null
here=$work/programs
rm -rf "$here"
mkdir -p "$here/lib" "$here/empty" "$here/home"
cp "$compare/library-$songs.wdb" "$here/lib/Wexbridge.wdb"
cp "$compare/sqlite-$songs.db" "$here/songs.db"
sqlite3 "$here/songs.db" .schema | sqlite3 "$here/empty.db"
# The program's settings and log stay in the work folder.
export HOME=$here/home XDG_CONFIG_HOME=$here/home/config XDG_STATE_HOME=$here/home/state \
  XDG_DATA_HOME=$here/home/data
lib=(--library "$here/lib")
empty=(--library "$here/empty")
"$mervale" "${empty[@]}" count >/dev/null

# The statements that answer what each mervale command prints.
listing="SELECT SongID - 1, Artist, Album, Title, Length, FilePath FROM songs"
declare -A sql=(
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
  [count]="count artist:the year>=2000" [ls-artist]="ls artist:moreau" [top]="top 10"
  [show]="show 5" [ls]="ls" [artists]="artists" [albums]="albums" [genres]="genres"
  [stats]="stats"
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
echo "measure,command,mervale,sqlite3,ratio,unit" >"$csv"
printf '\n| whole process, %s songs | mervale | sqlite3 | mervale / sqlite3 |\n' "$songs"
printf '|---|---:|---:|---:|\n'
row() {  # measure, command, mervale figure, sqlite3 figure, unit
  local ratio
  ratio=$(awk -v a="$3" -v b="$4" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
  echo "$1,$2,$3,$4,$ratio,$5" >>"$csv"
  if [ "$5" = bytes ]; then
    awk -v n="$1 $2" -v a="$3" -v b="$4" -v r="$ratio" \
      'BEGIN { printf "| %s | %.1f KiB | %.1f KiB | %s |\n", n, a / 1024, b / 1024, r }'
  elif [ "$5" = seconds ]; then
    awk -v n="$1 $2" -v a="$3" -v b="$4" -v r="$ratio" \
      'BEGIN { printf "| %s | %.1f ms | %.1f ms | %s |\n", n, a * 1000, b * 1000, r }'
  else
    awk -v n="$1 $2" -v a="$3" -v b="$4" -v r="$ratio" \
      'BEGIN { printf "| %s | %.1f MiB | %.1f MiB | %s |\n", n, a / 1024, b / 1024, r }'
  fi
}

row time start-up "$(median "$mervale --help")" "$(median "sqlite3 -version")" seconds
for c in count ls-artist top show; do
  row time "$c" "$(median "$mervale --library $here/lib ${args[$c]}")" \
    "$(median "sqlite3 $here/songs.db \"${sql[$c]}\"")" seconds
done
# Changes, each a command of its own on the 100,000-song library: a play, a mark (rm of a song
# not marked) and its restore, beside the UPDATE that makes the same change in SQLite; the time
# and the bytes sent to storage (the library, its cache and journal, the lock and the log).
m="$mervale --library $here/lib"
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
  # shellcheck disable=SC2086
  [ "$c" = restore ] && eval "$unmarked"
  row written "$c" "$(written "${change_prepare[$c]}" ${change[$c]})" \
    "$(written "${update_prepare[$c]}" sqlite3 "$db" "${update[$c]}")" bytes
done
"$mervale" "${lib[@]}" restore 9 >/dev/null 2>&1 || true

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

#!/usr/bin/env bash
# The web server on a library of generated songs (100,000 unless SONGS is set), made by
# bench_compare: the time of each search-as-you-type request (every prefix of a few words, as the
# page sends them while a person types, a page of 100 songs each, in table order and sorted by
# title as a sorted column asks) and of a song's details
# (/api/songs/ID), taken by curl over one kept-alive connection for ROUNDS rounds (default 20):
# median and 99th percentile; then commands run by the server (mervale count artist:the, mervale
# dump) beside the same commands run alone, by hyperfine (median of RUNS runs, default 10). WORK (default
# /tmp/mervale-bench) holds the files; bench_compare's fixtures there are reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
songs=${SONGS:-100000}
rounds=${ROUNDS:-20}
runs=${RUNS:-10}
work=${WORK:-/tmp/mervale-bench}
./scripts/install-deps.sh hyperfine curl

./scripts/bench-build.sh bench_compare mervale_cli
mervale=$root/build-bench/mervale
compare=$work/compare
./build-bench/bench_compare --sizes="$songs" --workloads=size --reps=1 --dir="$compare" \
  --keep >/dev/null
here=$work/serve
rm -rf "$here"
mkdir -p "$here/lib" "$here/home"
cp "$compare/library-$songs.wdb" "$here/lib/Wexbridge.wdb"
export HOME=$here/home XDG_CONFIG_HOME=$here/home/config XDG_STATE_HOME=$here/home/state \
  XDG_DATA_HOME=$here/home/data
lib=(--library "$here/lib")
commands=("$mervale ${lib[*]} count artist:the" "$mervale ${lib[*]} dump")
hyperfine --warmup 2 --runs "$runs" --export-json "$here/alone.json" "${commands[@]}" >/dev/null

"$mervale" "${lib[@]}" serve --port 0 >"$here/serve.out" 2>"$here/serve.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q 'http://127.0.0.1:' "$here/serve.out" && break; sleep 0.1; done
base=$(grep -o 'http://127.0.0.1:[0-9]*' "$here/serve.out")

# Every prefix of the words typed, one request each, as the page asks while typing.
urls=()
sortedUrls=()
for word in moreau the love night; do
  for ((i = 1; i <= ${#word}; i++)); do
    urls+=(-o /dev/null "$base/api/songs?q=${word:0:i}&limit=100")
    sortedUrls+=(-o /dev/null "$base/api/songs?q=${word:0:i}&limit=100&sort=title")
  done
done
songUrls=()
for id in 5 500 5000 50000 99999; do songUrls+=(-o /dev/null "$base/api/songs/$id"); done

# Median and 99th percentile, in milliseconds, of the seconds read on standard input.
summary() {
  sort -n | awk '{ t[NR] = $1 * 1000 } END {
    m = t[int((NR + 1) / 2)]; p = t[int(NR * 0.99 + 0.999)];
    printf "%d requests: median %.2f ms, p99 %.2f ms\n", NR, m, p }'
}
for _ in $(seq "$rounds"); do
  curl -s -w '%{time_total}\n' "${urls[@]}"
done | summary | sed 's/^/search as you type: /'
for _ in $(seq "$rounds"); do
  curl -s -w '%{time_total}\n' "${sortedUrls[@]}"
done | summary | sed 's/^/search as you type, sorted by title: /'
for _ in $(seq "$rounds"); do
  curl -s -w '%{time_total}\n' "${songUrls[@]}"
done | summary | sed 's/^/a song: /'
hyperfine --warmup 2 --runs "$runs" --export-json "$here/forwarded.json" "${commands[@]}" \
  >/dev/null
# The median of command `$2` (0, 1, ...) of hyperfine's results in `$1`.
median() {
  python3 -c "import json, sys; print('%.1f ms' % (json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'] * 1000))" "$1" "$2"
}
for i in "${!commands[@]}"; do
  name=${commands[$i]#"$mervale ${lib[*]} "}
  echo "$name alone: median $(median "$here/alone.json" "$i"); run by the server: median" \
    "$(median "$here/forwarded.json" "$i")"
done
kill -TERM "$server"
wait "$server"

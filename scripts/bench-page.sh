#!/usr/bin/env bash
# The page of `mervale serve` at scale (scripts/bench-page.mjs): a library of generated songs
# (100,000 unless SONGS is set) whose files are on disk (bench/MusicTree.h, written once and
# reused), imported by mervale into a library of its own (kept while it holds as many songs),
# served on a free port; the benchmark logs in through the one-time address the server prints,
# as a person opening it does, and measures the requests, the typing, the scrollbar drag and the
# scrolling in Debian's Chromium. ROUNDS and QUERIES go to the benchmark; WORK (default
# /tmp/mervale-bench) holds the files. The benchmark build (build-bench) runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
songs=${SONGS:-100000}
work=${WORK:-/tmp/mervale-bench}
./scripts/install-deps.sh chromium
command -v node >/dev/null || ./scripts/install-deps.sh nodejs npm
[ -d tests/browser/node_modules/playwright-core ] || (cd tests/browser && npm ci --no-audit --no-fund)

./scripts/bench-build.sh bench_music_tree mervale_cli
mervale=$root/build-bench/mervale
here=$work/page
tree=$here/tree-$songs
mkdir -p "$here/home"
export HOME=$here/home XDG_CONFIG_HOME=$here/home/config XDG_STATE_HOME=$here/home/state \
  XDG_DATA_HOME=$here/home/data XDG_RUNTIME_DIR=$here/home/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "Writing the tree of $songs songs (kept for the next run): $tree"
./build-bench/bench_music_tree write "$tree" "$songs"
lib=(--library "$here/lib")
if [ "$("$mervale" "${lib[@]}" count 2>/dev/null || echo 0)" != "$songs" ]; then
  echo "Importing it into $here/lib"
  rm -rf "${here:?}/lib"
  "$mervale" "${lib[@]}" import "$tree" >"$here/import.out" 2>"$here/import.err" || {
    cat "$here/import.err" >&2
    exit 1
  }
  tail -n 1 "$here/import.out"
fi

"$mervale" "${lib[@]}" serve --port 0 >"$here/serve.out" 2>"$here/serve.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
login=
for _ in $(seq 200); do
  login=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$here/serve.out" || true)
  [ -n "$login" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$here/serve.err" >&2; exit 1; }
  sleep 0.1
done
[ -n "$login" ] || { echo "the server printed no address" >&2; exit 1; }
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
node scripts/bench-page.mjs "$login"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM "$server"
wait "$server"
trap - EXIT

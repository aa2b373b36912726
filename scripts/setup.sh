#!/usr/bin/env bash
# Sets the music library up on this machine and runs its main job: installs what is missing,
# builds the mervale program, imports your music folder (or the folders given) and lists what it
# found. With no music at all, it makes a small demo folder of generated, tagged songs and
# imports that instead. The program is linked from ~/.local/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMERVALE_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target mervale_cli >/dev/null
mervale=build-release/mervale

"$mervale" import "$@"
if [ "$("$mervale" count)" = "0" ]; then
  demo="${XDG_DATA_HOME:-$HOME/.local/share}/mervale/demo-music"
  echo "No music found; importing generated demo songs from $demo"
  "$mervale" demo "$demo"
  "$mervale" import "$demo"
fi
"$mervale" ls
mkdir -p "$HOME/.local/bin"
ln -sf "$(pwd)/$mervale" "$HOME/.local/bin/mervale"
echo
echo "mervale is linked from ~/.local/bin/mervale; 'mervale --help' lists its commands."

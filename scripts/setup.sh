#!/usr/bin/env bash
# Sets the music library up on this machine and runs its main job: installs what is missing,
# builds the mervale program and installs it with its library into ~/.local (bin/mervale,
# lib/libmervale.so.*, lib/mervale/mervale-serve.so and libmervale-app.so; MERVALE_PREFIX names
# another prefix), imports your music folder (or the folders given) and lists what it found. With
# no music at all, it makes a small demo folder of generated, tagged songs and imports that
# instead.
#
#   scripts/setup.sh [MUSIC_FOLDER ...]
#   scripts/setup.sh --remove      removes the installed program and library again (the music
#                                  library itself, its settings and its log stay)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${MERVALE_PREFIX:-$HOME/.local}
build="build-release"

if [ "${1:-}" = "--remove" ]; then
  removed=0
  for manifest in "$build"/install_manifest*.txt; do
    [ -f "$manifest" ] || continue
    while IFS= read -r file || [ -n "$file" ]; do
      if [ -e "$file" ] || [ -L "$file" ]; then rm -f "$file" && removed=$((removed + 1)); fi
      # The program's own library folder (lib/mervale/: its application code and web server's
      # module) goes with it.
      case $file in */mervale/*) rmdir --ignore-fail-on-non-empty "$(dirname "$file")" ;; esac
    done <"$manifest"
  done
  echo "Removed $removed installed files."
  echo "The library, its settings and its log stay in ${XDG_DATA_HOME:-$HOME/.local/share}/mervale," \
    "${XDG_CONFIG_HOME:-$HOME/.config}/mervale and ${XDG_STATE_HOME:-$HOME/.local/state}/mervale."
  exit 0
fi

./scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMERVALE_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j "$(nproc)" --target mervale_cli mervale_program_files >/dev/null
mervale=$prefix/bin/mervale
# An earlier setup linked the program from the build folder; the install puts a file there.
if [ -L "$mervale" ]; then rm "$mervale"; fi
cmake --install "$build" --component runtime >/dev/null

"$mervale" import "$@"
if [ "$("$mervale" count)" = "0" ]; then
  demo="${XDG_DATA_HOME:-$HOME/.local/share}/mervale/demo-music"
  echo "No music found; importing generated demo songs from $demo"
  "$mervale" demo "$demo"
  "$mervale" import "$demo"
fi
"$mervale" ls
echo
echo "mervale is installed as $mervale; 'mervale --help' lists its commands."
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "$prefix/bin is not on your PATH; add it, or run $mervale." ;;
esac
echo "scripts/setup.sh --remove takes it away again."

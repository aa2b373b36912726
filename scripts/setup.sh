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
#
# MERVALE_SETUP_BUILD names a finished build folder to install from instead of configuring and
# building build-release (the test of this script does that, in seconds); --remove then reads that
# folder's install manifest.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${MERVALE_PREFIX:-$HOME/.local}
build=${MERVALE_SETUP_BUILD:-build-release}

# What the install put into the prefix, kept beside the program's log (the build folder's own
# manifest is rewritten by any later install from it).
installed=${XDG_STATE_HOME:-$HOME/.local/state}/mervale/installed-files

if [ "${1:-}" = "--remove" ]; then
  removed=0
  list=$installed
  [ -f "$list" ] || list=$build/install_manifest_runtime.txt  # a setup that kept no list
  if [ -f "$list" ]; then
    while IFS= read -r file || [ -n "$file" ]; do
      # Only what lies in the prefix: a list is never a way to remove anything else.
      case $file in "$prefix"/*) ;; *) continue ;; esac
      if [ -e "$file" ] || [ -L "$file" ]; then rm -f "$file" && removed=$((removed + 1)); fi
      # The program's own library folder (lib/mervale/: its application code and web server's
      # module) goes with it.
      case $file in */mervale/*) rmdir --ignore-fail-on-non-empty "$(dirname "$file")" ;; esac
    done <"$list"
    rm -f "$installed"
  fi
  echo "Removed $removed installed files."
  echo "The library, its settings and its log stay in ${XDG_DATA_HOME:-$HOME/.local/share}/mervale," \
    "${XDG_CONFIG_HOME:-$HOME/.config}/mervale and ${XDG_STATE_HOME:-$HOME/.local/state}/mervale."
  exit 0
fi

echo "Checking the packages the build needs..."
./scripts/install-deps.sh
# Configures build-release and builds the program in it, its progress shown as it goes.
build_it() {
  echo "Configuring the build in $build..."
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMERVALE_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  echo "Building mervale (a few minutes the first time; the log is $build/build.log)..."
  # The build's progress on one line of a terminal (elsewhere a line at each quarter); its whole
  # output in the log.
  tty=0
  [ -t 1 ] && tty=1
  if ! cmake --build "$build" -j "$(nproc)" --target mervale mervale_cli mervale_program_files 2>&1 |
    tee "$build/build.log" |
    awk -v tty="$tty" '
      match($0, /^\[ *[0-9]+%\]/) {
        step = substr($0, RSTART, RLENGTH)
        percent = substr(step, 2) + 0
        if (tty) printf "\r  %s done", step
        else if (percent >= due) { print "  " step " done"; due = percent - percent % 25 + 25 }
        fflush()
      }
      END { if (tty) print "" }'; then
    echo "The build failed; the end of $build/build.log:"
    tail -n 20 "$build/build.log"
    exit 1
  fi
}
if [ -n "${MERVALE_SETUP_BUILD:-}" ]; then
  echo "Installing from the finished build in $build (MERVALE_SETUP_BUILD)."
else
  build_it
fi
mervale=$prefix/bin/mervale
echo "Installing into $prefix..."
# An earlier setup linked the program from the build folder; the install puts a file there.
if [ -L "$mervale" ]; then rm "$mervale"; fi
cmake --install "$build" --component runtime --prefix "$prefix" >/dev/null
mkdir -p "$(dirname "$installed")"
# (The manifest ends without a newline: one is added, so the list can grow by lines.)
{ cat "$build/install_manifest_runtime.txt" && echo; } >"$installed"

# Without folders named, a music folder that is not there is said by name, and the demo songs
# are imported instead.
if [ $# -eq 0 ]; then "$mervale" import || true; else "$mervale" import "$@"; fi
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

#!/usr/bin/env bash
# Takes the engine in every way an application developer would, from a finished top-level build
# (by default build/, configured with -DCMAKE_INSTALL_PREFIX=/usr for Debian's layout):
#   - installs it into a temporary prefix and compiles each installed public header on its own;
#   - builds and runs the example (examples/) against that install with find_package, and again
#     with Mervale's sources as a subproject;
#   - builds the Debian packages, checks their file lists, their declared dependencies and the
#     library's soname, unpacks them and runs the program and the example (built with
#     pkg-config) from what they hold.
# Everything happens in a temporary folder, HOME and the current folder included. Exits non-zero on the first fault.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build}" && pwd)
jobs=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
  XDG_STATE_HOME=$work/home/state
mkdir -p "$HOME"
cd "$work"

fail() {
  echo "check-packaging: $*" >&2
  exit 1
}

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
[ -n "$version" ] && [ -n "$libdir" ] || fail "$build is not a configured top-level build"

# Runs the example on the demo songs: it must import all twelve, list ten and find the one
# song whose title holds "Harbour".
music=$work/music
"$build/mervale" demo "$music" >/dev/null
run_example() {
  local program=$1 library=$2 output
  output=$("$program" "$library" "$music" Harbour) || fail "$program failed: $output"
  grep -qx "After importing $music: 12 songs" <<<"$output" &&
    [ "$(sed -n '/^The ten most played:/,/^Songs/p' <<<"$output" | grep -c ' plays ')" = 10 ] &&
    grep -A1 -x 'Songs with "Harbour":' <<<"$output" | grep -q 'Quiet Harbour' ||
    fail "$program printed:
$output"
}

# The install, and each public header compiled alone with the flags pkg-config gives.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
cflags=$(pkg-config --cflags mervale)
(cd "$prefix/include/mervale" && find . -name '*.h' | sed 's|^\./||' | sort) >"$work/headers"
[ -s "$work/headers" ] || fail "no public header was installed"
# shellcheck disable=SC2086  # the flags are words
xargs -P "$jobs" -I{} g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only $cflags -x c++ \
  -include {} /dev/null <"$work/headers" ||
  fail "a public header does not compile on its own (C++17, its own includes only)"
echo "Installed headers: $(wc -l <"$work/headers") compile on their own."

# The example against the install (find_package), then with the sources as a subproject.
cmake -S "$source_dir/examples" -B "$work/example-installed" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example-installed" -j "$jobs" >/dev/null
run_example "$work/example-installed/music_report" "$work/library-installed"
echo "Example built with find_package against the install: runs."
cmake -S "$source_dir/examples" -B "$work/example-subproject" -DMERVALE_SOURCE_DIR="$source_dir" >/dev/null
cmake --build "$work/example-subproject" -j "$jobs" >/dev/null
run_example "$work/example-subproject/music_report" "$work/library-subproject"
echo "Example built with Mervale as a subproject: runs."

# The Debian packages: their files, their dependencies, then what they hold at work.
packages=$work/packages
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$packages" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
arch=$(dpkg --print-architecture)
runtime=$packages/mervale_${version}_$arch.deb
development=$packages/mervale-dev_${version}_$arch.deb
[ -f "$runtime" ] && [ -f "$development" ] || fail "cpack made: $(ls "$packages")"

# The files of a package (folders left out), one a line, without the leading "./".
package_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
root=$work/root
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$development" "$root"
soname=$(readelf -d "$root/usr/$libdir/libmervale.so.$version" |
  sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ -n "$soname" ] || fail "the packaged library has no soname"
printf '%s\n' usr/bin/mervale "usr/$libdir/$soname" "usr/$libdir/libmervale.so.$version" \
  "usr/$libdir/mervale/mervale-serve.so" "usr/$libdir/mervale/mervale-media.so" \
  "usr/$libdir/mervale/libmervale-app.so" usr/share/man/man1/mervale.1 usr/share/bash-completion/completions/mervale \
  usr/share/zsh/vendor-completions/_mervale | sort >"$work/runtime-expected"
{
  sed 's|^|usr/include/mervale/|' "$work/headers"
  printf '%s\n' "usr/$libdir/libmervale.so" "usr/$libdir/pkgconfig/mervale.pc"
  for file in MervaleConfig.cmake MervaleConfigVersion.cmake MervaleTargets.cmake \
    MervaleTargets-relwithdebinfo.cmake; do
    echo "usr/$libdir/cmake/Mervale/$file"
  done
} | sort >"$work/development-expected"
build_type=$(cache_value CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')
sed -i "s/-relwithdebinfo/-${build_type:-noconfig}/" "$work/development-expected"
for package in runtime development; do
  deb=${!package}
  if ! diff <(package_files "$deb") "$work/$package-expected" >"$work/$package.diff"; then
    fail "$(basename "$deb") holds other files than it should (< holds, > expected):
$(cat "$work/$package.diff")"
  fi
done
dpkg-deb -f "$runtime" Depends | grep -q 'libtag1v5' || fail "mervale does not depend on TagLib"
dpkg-deb -f "$runtime" Depends | grep -q 'libglib2.0-0' || fail "mervale does not depend on GIO"
dpkg-deb -f "$runtime" Depends | grep -q 'libcpp-httplib' ||
  fail "mervale does not depend on the HTTP library its web server's module links"
dpkg-deb -f "$development" Depends | grep -q "mervale (= $version)" ||
  fail "mervale-dev does not depend on mervale of its version"
apt-get install --simulate -qq "$runtime" "$development" >/dev/null 2>&1 ||
  fail "apt cannot install the packages: $(apt-get install --simulate "$runtime" "$development" 2>&1 | tail -3)"
echo "Packages $(basename "$runtime") and $(basename "$development"): files and dependencies as expected."

export LD_LIBRARY_PATH=$root/usr/$libdir
"$root/usr/bin/mervale" --library "$work/library-package" import "$music" >/dev/null
[ "$("$root/usr/bin/mervale" --library "$work/library-package" count)" = 12 ] ||
  fail "the packaged program did not import the demo songs"
# The packaged program loads its web server's module from its library folder: a command sent to
# the packaged server is answered by it.
"$root/usr/bin/mervale" --library "$work/library-package" serve --port 0 >"$work/serve.out" 2>&1 &
server=$!
for _ in $(seq 50); do
  grep -q '^Serving' "$work/serve.out" && break
  sleep 0.1
done
served=$("$root/usr/bin/mervale" --library "$work/library-package" count 2>&1) || true
kill -INT "$server"
wait "$server" || fail "the packaged server failed: $(cat "$work/serve.out")"
[ "$served" = 12 ] || fail "the packaged server did not answer a command: $served
$(cat "$work/serve.out")"
# shellcheck disable=SC2016  # expanded by the inner shell
bash -c 'source "$0" && complete -p mervale' "$root/usr/share/bash-completion/completions/mervale" \
  >/dev/null 2>&1 || fail "the packaged bash completion does not load"
grep -q '^\.TH MERVALE 1' "$root/usr/share/man/man1/mervale.1" ||
  fail "the packaged manual page is not one"
# shellcheck disable=SC2046  # the flags are words
g++ -std=c++17 -o "$work/music_report-pkgconfig" "$source_dir/examples/music_report.cpp" \
  $(PKG_CONFIG_PATH=$root/usr/$libdir/pkgconfig pkg-config --cflags --libs mervale)
run_example "$work/music_report-pkgconfig" "$work/library-pkgconfig"
echo "Unpacked packages: the program imports and serves; the example built with pkg-config runs."

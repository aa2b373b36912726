#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test, run and package (dpkg-dev and
# file let CPack work out the Debian packages' dependencies), when any is missing. Quick and
# quiet when they are all present. Further packages named as arguments are installed too: the
# benchmark scripts name what they need (for example hyperfine sqlite3 time mpd mpc). cpp-httplib
# and nlohmann-json serve `mervale serve` (HTTP and JSON).
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libtag1-dev
          libglib2.0-dev libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev dpkg-dev file "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Tries the README's two commands as a new user would on a fresh machine: a minimal Debian 12
# (debootstrap --variant=minbase) in a temporary folder with only git and ca-certificates added,
# this repository cloned into the empty home of its root user, then `./scripts/setup.sh` and
# `./scripts/test.sh` run there exactly as written, each timed. Needs root (debootstrap, mount,
# chroot) and the Debian and npm registries. The commands' output goes to build-fresh/*.log of
# this clone; the summary is printed. The chroot, its mounts and what ran in it are removed at the
# end, however it ends. Exits non-zero when either command fails.
#
#   scripts/check-fresh-machine.sh [COMMIT]     COMMIT defaults to HEAD
# (`taskset -c 0-5 scripts/check-fresh-machine.sh` runs it as on a machine of 6 cores.)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "check-fresh-machine.sh: run it as root (debootstrap, mount and chroot need root)" >&2
  exit 2
fi
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
origin=$(git rev-parse --path-format=absolute --git-common-dir)
logs=$PWD/build-fresh
mkdir -p "$logs"
root=$(mktemp -d "${TMPDIR:-/var/tmp}/mervale-fresh.XXXXXX")
mounts=()

# Ends what still runs inside the chroot, unmounts in reverse order, then removes the folder (on
# its own file system only, so nothing mounted can be reached).
cleanup() {
  local pid m
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for ((m = ${#mounts[@]} - 1; m >= 0; m--)); do
    umount -R "${mounts[m]}" 2>/dev/null || umount -R -l "${mounts[m]}" 2>/dev/null || true
  done
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "check-fresh-machine.sh: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
mount_in() { # mount_in TARGET MOUNT-ARGUMENTS...
  mkdir -p "$root$1"
  mount "${@:2}" "$root$1"
  mounts+=("$root$1")
}

elapsed() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

echo "Making a minimal Debian 12 in $root"
start=$SECONDS
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" \
  http://deb.debian.org/debian >"$logs/debootstrap.log" 2>&1 ||
  { echo "debootstrap failed; see $logs/debootstrap.log" >&2; exit 1; }
# The package sources a new Debian 12 installation has: the release, its updates and security.
rm -f "$root/etc/apt/sources.list"
cat >"$root/etc/apt/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
# This machine's network settings go in as they are: its name servers, and the certificate
# authorities it added locally (a network that reaches the registries through a TLS proxy needs
# them), which Node.js takes through NODE_EXTRA_CA_CERTS where this machine sets it.
cp /etc/resolv.conf "$root/etc/resolv.conf"
if [ -n "$(ls -A /usr/local/share/ca-certificates 2>/dev/null)" ]; then
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >>"$logs/debootstrap.log" 2>&1
fi
echo "Debian made in $(elapsed $((SECONDS - start)))"

mount_in /proc -t proc proc
mount_in /sys --rbind /sys
mount --make-rslave "$root/sys"
mount_in /dev --rbind /dev
mount --make-rslave "$root/dev"
mount_in /mnt/origin --bind "$origin"
mount -o remount,bind,ro "$root/mnt/origin"

# A login's environment and nothing of this one's.
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} /bin/bash -c "cd && $1"
}
in_chroot "git clone -q /mnt/origin mervale && git -C mervale checkout -q --detach $commit" \
  >"$logs/clone.log" 2>&1 || { echo "the clone failed; see $logs/clone.log" >&2; exit 1; }
umount "$root/mnt/origin"
unset 'mounts[-1]'
echo "Cloned $(git log -1 --format='%h %s' "$commit")"

status=0
for command in ./scripts/setup.sh ./scripts/test.sh; do
  log=$logs/$(basename "$command" .sh).log
  start=$SECONDS
  if in_chroot "cd mervale && $command" >"$log" 2>&1; then
    result=passed
  else
    result="FAILED (exit $?)"
    status=1
  fi
  echo "$command: $result in $(elapsed $((SECONDS - start))) on $(nproc) cores; log: $log"
  tail -n 3 "$log" | sed 's/^/    /'
  [ $status -eq 0 ] || break
done
exit $status

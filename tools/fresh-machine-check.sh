#!/usr/bin/env bash
# tools/fresh-machine-check.sh [DIR]
# Runs the README's two commands on a fresh Debian 12 made with debootstrap
# (minbase, nothing else installed), so that a package missing from
# tools/packages.txt or a file an installed system always has shows up here
# and not on a new developer's machine. Run it whenever the package list
# changes. Needs root and Debian's mirror; takes a while.
#
# DIR (default /tmp/rellix-fresh) is made anew. The clone is of the last
# commit, not of the working tree. RELLIX_JOBS sets the build's job count
# inside (default 2, as the machine is usually busy with other builds);
# CI=true is set inside so that a missing peer program fails its test.
# RELLIX_FRESH_KEEP=1 leaves the root in place for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-/tmp/rellix-fresh}")
jobs=${RELLIX_JOBS:-2}
mirror=${RELLIX_FRESH_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine-check: needs root (debootstrap, mount, chroot)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

# Processes left running inside the root (a server a test did not stop, an
# apt helper) would keep its mounts busy: end them, and only them.
stop_inside() {
  local pid
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$dir" ]; then
      pid=${proc#/proc/}
      echo "fresh-machine-check: ending $pid ($(tr '\0' ' ' <"$proc/cmdline" | cut -c1-80)), left running inside"
      kill "$pid" 2>/dev/null || true
      sleep 1
    fi
  done
}
unmount_all() {
  stop_inside
  # The network-namespace tests leave their namespaces' mount points under
  # run/netns: those go first, or the folder cannot be removed.
  for m in run/netns dev sys proc; do
    if mountpoint -q "$dir/$m"; then umount -R "$dir/$m" || umount -lR "$dir/$m" || true; fi
  done
}
cleanup() {
  unmount_all
  if [ "${RELLIX_FRESH_KEEP:-0}" != 1 ]; then rm -rf --one-file-system "$dir"; fi
}

if [ -e "$dir" ]; then
  unmount_all
  rm -rf --one-file-system "$dir"
fi
mkdir -p "$dir"
trap cleanup EXIT

echo "== debootstrap into $dir"
debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 \
  || { echo "debootstrap failed, see $dir.debootstrap.log" >&2; tail -20 "$dir.debootstrap.log" >&2; exit 1; }

mount -t proc proc "$dir/proc"
mount -t sysfs sysfs "$dir/sys"
# A slave copy, so that unmounting it later never takes the host's /dev/pts along.
mount --rbind /dev "$dir/dev"
mount --make-rslave "$dir/dev"

# Every installed system has these; the bootstrapped root does not.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
cp -L /etc/resolv.conf "$dir/etc/resolv.conf"

git clone -q --no-local "$root" "$dir/root/rellix"
echo "== cloned $(git -C "$dir/root/rellix" log -1 --format='%h %s')"

inside() {
  chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI=true RELLIX_JOBS="$jobs" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/rellix && $1"
}

status=0
start=$(date +%s)
echo "== bash tools/run-tests.sh (jobs: $jobs)"
if inside "bash tools/run-tests.sh" 2>&1 | tee "$dir.tests.log"; then
  tests="passed"
else
  tests="FAILED"; status=1
fi
tests_time=$(( $(date +%s) - start ))

# The application runs half a second by default and then stops by itself;
# the time-out only keeps a hung start from blocking the check.
start=$(date +%s)
echo "== bash tools/run-app.sh"
set +e
inside "timeout --signal=TERM 3600 bash tools/run-app.sh" 2>&1 | tee "$dir.app.log"
app_rc=${PIPESTATUS[0]}
set -e
app_time=$(( $(date +%s) - start ))
case $app_rc in
  0) app="built, ran and stopped normally" ;;
  124) app="FAILED (still running after an hour)"; status=1 ;;
  *) app="FAILED (exit $app_rc)"; status=1 ;;
esac
disk=$(du -sh --one-file-system "$dir" | cut -f1)
builds=$(du -sh --one-file-system "$dir/root/rellix/build" | cut -f1)

echo
echo "fresh-machine-check: tests $tests in ${tests_time}s (packages, build and run, $jobs jobs);" \
  "application $app in ${app_time}s (with its build); disk: $disk in all, $builds of it build folders"
grep -E '^run-tests: |^[0-9]+% tests passed|The following tests FAILED|^\s+[0-9]+ - ' "$dir.tests.log" || true
echo "logs: $dir.tests.log $dir.app.log"
exit $status

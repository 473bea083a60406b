#!/usr/bin/env bash
# Runs the disk-full test program with a 16 KiB tmpfs mounted over the
# prefix's c:\Quelvane, so that the spool writer meets a real full disk.
#   disk_full.sh PREFIX WINE_RUN PROGRAM
# The mount is made in a private mount namespace, so that it vanishes with
# the test's processes even when CTest kills them on a time-out. Exit 77
# (skipped) where that namespace or a tmpfs cannot be had, as without root.
set -u
prefix=$1 wine_run=$2 program=$3
skip() { echo "disk_full: $1: skipped"; exit 77; }

if [ -z "${TARN_DISK_FULL_PRIVATE:-}" ]; then
  unshare -m --propagation private true 2>/dev/null || skip "no private mount namespace"
  TARN_DISK_FULL_PRIVATE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

dir=$prefix/drive_c/Quelvane
mkdir -p "$dir"
mount -t tmpfs -o size=16k tmpfs "$dir" 2>/dev/null || skip "cannot mount a tmpfs over $dir"
# A wineserver started outside would serve the prefix from the disk below
# the tmpfs. Its directory under /tmp (named in the prefix's "wineserver"
# file) is covered here, so this namespace starts a server of its own; that
# one is ended here.
if [ -f "$prefix/wineserver" ]; then
  server_dir=/tmp/$(cat "$prefix/wineserver")
  mkdir -p -m 700 "$server_dir"
  mount -t tmpfs -o mode=700 tmpfs "$server_dir" || skip "cannot cover $server_dir"
fi
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null' EXIT
# Lets the program see that Wine works on the tmpfs, not the disk below it.
echo mounted > "$dir/tmpfs.mounted"
"$wine_run" "$prefix" "$program"

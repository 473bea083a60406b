#!/usr/bin/env bash
# Runs the disk-full test program with a 16 KiB tmpfs mounted over the
# prefix's c:\Quelvane, so that the spool writer meets a real full disk.
#   disk_full.sh PREFIX WINE_RUN PROGRAM
# Exit 77 (skipped) where a tmpfs cannot be mounted, as without root.
set -u
prefix=$1 wine_run=$2 program=$3
dir=$prefix/drive_c/Quelvane
mkdir -p "$dir"
if ! mount -t tmpfs -o size=16k tmpfs "$dir" 2>/dev/null; then
  echo "disk_full: cannot mount a tmpfs over $dir: skipped"
  exit 77
fi
trap 'umount "$dir" 2>/dev/null || umount -l "$dir"' EXIT
# Lets the program see that Wine works on the tmpfs, not the disk below it.
echo mounted > "$dir/tmpfs.mounted"
"$wine_run" "$prefix" "$program"
status=$?
exit $status

# Shared by the kit tests (sourced): the unpacked kit and a scale simulator.
# Expects source_dir, build, prefix and work to be set.

failed=0
fail() { echo "$(basename "$0" .sh): FAIL: $1"; failed=1; }
run() { "$source_dir/cmake/wine-run" "$prefix" "$@"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# unpack_kit: the zip made from the build tree, unpacked into $work/kit;
# prints the kit's root directory.
unpack_kit() {
  local zip
  zip=$("$source_dir/packaging/kit" zip "$build" "$work") || return 1
  rm -rf "$work/kit"
  unzip -q "$zip" -d "$work/kit" || return 1
  echo "$work/kit/$(basename "$zip" .zip)"
}

# start_scale LOAD: the build tree's scale-sim on 3002 with LOAD kg on the
# platform, until the script ends.
scale_pid=
start_scale() {
  printf 'load %s\n' "$1" >"$work/load.scale"
  "$source_dir/cmake/wine-run" "$prefix" "$build/scale-sim.exe" \
    --script "$(winpath "$work/load.scale")" >"$work/scale-sim.log" 2>&1 &
  scale_pid=$!
  for _ in $(seq 100); do
    grep -q listening "$work/scale-sim.log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "scale-sim did not start: $(cat "$work/scale-sim.log")"
  return 1
}
stop_scale() {
  [ -n "$scale_pid" ] || return 0
  kill "$scale_pid" 2>/dev/null
  wait "$scale_pid" 2>/dev/null
  scale_pid=
}
trap stop_scale EXIT

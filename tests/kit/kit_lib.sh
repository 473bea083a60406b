# Shared by the kit tests (sourced): the unpacked kit, programs in the
# background and the scale simulator.
# Expects source_dir, build, prefix and work to be set.

source "$source_dir/cmake/wine-env.sh"

failed=0
fail() { echo "$(basename "$0" .sh): FAIL: $1"; failed=1; }
run() { "$source_dir/cmake/wine-run" "$prefix" "$@"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# unpack_kit: the zip made from the build tree, unpacked into $work/kit;
# sets kit to the kit's root directory and kit_arch to win32 or win64.
unpack_kit() {
  local zip
  zip=$("$source_dir/packaging/kit" zip "$build" "$work" "$work/stage") || return 1
  zip=${zip%%$'\n'*}  # the kit; the debug zip is the second line
  rm -rf "$work/kit"
  unzip -q "$zip" -d "$work/kit" || return 1
  kit=$work/kit/$(basename "$zip" .zip)
  kit_arch=${kit##*-}
  echo "kit: $kit"
}

# start_program LOG PROGRAM [ARGS...]: a Windows program in the background,
# its output in LOG; a kill of $! ends it (the 32-bit loader is $! itself,
# wine_run hands the signal on to a 64-bit program it may have started again).
start_program() {
  local log=$1
  shift
  (wine_env "$prefix" && wine_start_server)
  (
    wine_env "$prefix"
    if [ "$WINEARCH" = win64 ]; then wine_run "$@"; else exec "$tarn_wine" "$@"; fi
  ) </dev/null >"$log" 2>&1 &
}

# start_scale LOAD [PROGRAM]: scale-sim (the build tree's, or PROGRAM) on
# 3002 with LOAD kg on the platform, until stop_scale or the script's end.
scale_pid=
start_scale() {
  printf 'load %s\n' "$1" >"$work/load.scale"
  start_program "$work/scale-sim.log" "${2:-$build/scale-sim.exe}" --script "$(winpath "$work/load.scale")"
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

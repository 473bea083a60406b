#!/usr/bin/env bash
# The kit from a CMake host's side: cmake_host_test.sh SOURCE_DIR BUILD_DIR PREFIX
#
# examples/cmake-host configured with the mingw toolchain against the
# unpacked zip (find_package(TARN_Interface 1.1 CONFIG), TARN::Interface),
# built, and run under Wine against the scale simulator through both calling
# conventions; a request for 2.0 must fail at configure time.
set -u
source_dir=$1
build=$2
prefix=$3
work=$build/kit-test/cmake-host
source "$source_dir/tests/kit/kit_lib.sh"

rm -rf "$work"
mkdir -p "$work"
kit=$(unpack_kit) || { echo "cmake_host_test: no kit"; exit 1; }
echo "kit: $kit"
toolchain=$source_dir/cmake/mingw-i686.cmake

echo "== configure and build against the kit"
cmake -S "$source_dir/examples/cmake-host" -B "$work/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$kit" >"$work/configure.log" 2>&1 ||
  fail "configure failed: $(cat "$work/configure.log")"
cmake --build "$work/host" >"$work/build.log" 2>&1 || fail "build failed: $(cat "$work/build.log")"
grep -q "TARN_Interface_DIR:PATH=$kit/lib/cmake/TARN_Interface" "$work/host/CMakeCache.txt" ||
  fail "find_package took another package than the kit's"
cmp -s "$work/host/TARN_Interface.dll" "$kit/bin/TARN_Interface.dll" || fail "the DLL was not copied beside the host"

echo "== a version the kit cannot satisfy"
if cmake -S "$source_dir/examples/cmake-host" -B "$work/host2" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
         -DCMAKE_PREFIX_PATH="$kit" -DTARN_WANTED_VERSION=2.0 >"$work/configure2.log" 2>&1; then
  fail "find_package(TARN_Interface 2.0) was satisfied by the kit"
fi
grep -A3 'Could not find a configuration file for package "TARN_Interface" that is' "$work/configure2.log" |
  grep -q 'compatible with requested version "2.0"' || fail "configure failed for another reason: $(cat "$work/configure2.log")"

echo "== the host against the scale simulator"
if [ -f "$work/host/host.exe" ] && start_scale 0.350; then
  run "$(winpath "$work/host/host.exe")" >"$work/host.log" 2>&1
  status=$?
  out=$(tr -d '\r' <"$work/host.log")
  echo "$out"
  [ "$status" -eq 0 ] || fail "the host exited with $status"
  grep -qx 'read_standard         -> 240  00.3500P00.0000' <<<"$out" || fail "no 0.350 kg through cdecl"
  grep -qx 'read_standard_stdcall -> 240  00.3500P00.0000' <<<"$out" || fail "no 0.350 kg through stdcall"
fi
stop_scale
[ $failed -eq 0 ] && echo "cmake_host_test: passed"
exit $failed

#!/usr/bin/env bash
# The kit from a CMake host's side: cmake_host_test.sh SOURCE_DIR BUILD_DIR PREFIX
#
# examples/cmake-host configured with the mingw toolchain of the kit's word
# size against the unpacked zip (find_package(TARN_Interface 1.1 CONFIG), TARN::Interface),
# built, and run under Wine against the scale simulator through both calling
# conventions; a request for 2.0 and a host of the other word size must
# fail at configure time. The same host
# built with the flags of the kit's pkg-config file runs the same way, and
# with them a compiler of the other word size stops at the header's #error.
set -u
source_dir=$1
build=$2
prefix=$3
work=$build/kit-test/cmake-host
source "$source_dir/tests/kit/kit_lib.sh"

rm -rf "$work"
mkdir -p "$work"
unpack_kit || { echo "cmake_host_test: no kit"; exit 1; }
case $kit_arch in
  win32) triple=i686-w64-mingw32 toolchain=$source_dir/cmake/mingw-i686.cmake
         other_toolchain=$source_dir/cmake/mingw-x86_64.cmake ;;
  win64) triple=x86_64-w64-mingw32 toolchain=$source_dir/cmake/mingw-x86_64.cmake
         other_toolchain=$source_dir/cmake/mingw-i686.cmake ;;
esac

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

echo "== a host of the other word size"
if cmake -S "$source_dir/examples/cmake-host" -B "$work/host3" -DCMAKE_TOOLCHAIN_FILE="$other_toolchain" \
         -DCMAKE_PREFIX_PATH="$kit" >"$work/configure3.log" 2>&1; then
  fail "a host of the other word size took the $kit_arch kit"
fi
grep -q 'version: 1\.1\.0 (\(32\|64\)bit)' "$work/configure3.log" ||
  fail "configure failed for another reason: $(cat "$work/configure3.log")"

echo "== the same host through pkg-config"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
export PKG_CONFIG_PATH=$kit/lib/pkgconfig PKG_CONFIG_LIBDIR=$kit/lib/pkgconfig
[ "$(pkg-config --modversion TARN_Interface)" = "$version" ] || fail "pkg-config does not give version $version"
mkdir -p "$work/host-pc"
# shellcheck disable=SC2046
"$triple-gcc-posix" -static -o "$work/host-pc/host.exe" "$source_dir/examples/cmake-host/host.c" \
  $(pkg-config --cflags --libs TARN_Interface) || fail "the pkg-config flags do not build the host"
cp "$kit/bin/TARN_Interface.dll" "$work/host-pc/"

echo "== a host of the other word size through the package files' flags"
bits=${kit_arch#win}
grep -q "TARN_KIT_BITS=$bits" "$work/host/CMakeFiles/host.dir/flags.make" ||
  fail "TARN::Interface does not give the header the kit's word size"
case $kit_arch in
  win32) other_triple=x86_64-w64-mingw32 want='this is the 32-bit kit (win32) and the host is 64-bit' ;;
  win64) other_triple=i686-w64-mingw32 want='this is the 64-bit kit (win64) and the host is 32-bit' ;;
esac
# shellcheck disable=SC2046
if "$other_triple-gcc-posix" -c -o "$work/other.o" "$source_dir/examples/cmake-host/host.c" \
     $(pkg-config --cflags TARN_Interface) >"$work/other.log" 2>&1; then
  fail "a $other_triple compiler took the $kit_arch kit's header"
fi
cat "$work/other.log"
grep -qF "error: #error \"TARN_Interface.h: $want" "$work/other.log" ||
  fail "the other word size did not stop at the header's #error naming the $kit_arch kit"

echo "== the hosts against the scale simulator"
start_scale 0.350
for host in "$work/host/host.exe" "$work/host-pc/host.exe"; do
  [ -f "$host" ] || continue
  run "$(winpath "$host")" >"$work/host.log" 2>&1
  status=$?
  out=$(tr -d '\r' <"$work/host.log")
  echo "$host:"
  echo "$out"
  [ "$status" -eq 0 ] || fail "$host exited with $status"
  grep -qx 'read_standard         -> 240  00.3500P00.0000' <<<"$out" || fail "$host: no 0.350 kg through cdecl"
  grep -qx 'read_standard_stdcall -> 240  00.3500P00.0000' <<<"$out" || fail "$host: no 0.350 kg through stdcall"
done
stop_scale
[ $failed -eq 0 ] && echo "cmake_host_test: passed"
exit $failed

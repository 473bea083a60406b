#!/usr/bin/env bash
# The kit's TARN_Interface.lib from an MSVC-ABI host: msvc_host_test.sh SOURCE_DIR BUILD_DIR PREFIX
#
# msvc_host.c compiled by clang-cl for i686-pc-windows-msvc (x86_64 for the
# 64-bit kit) with only the kit's header, linked by lld-link against the kit's TARN_Interface.lib
# alone (/nodefaultlib, its own entry point, the linker's default /safeseh),
# and run under Wine against the scale simulator: exit code 42 means every
# call through both conventions gave the expected result.
set -u
source_dir=$1
build=$2
prefix=$3
work=$build/kit-test/msvc-host
source "$source_dir/tests/kit/kit_lib.sh"

first_of() { local c; for c in "$@"; do command -v "${c%% *}" >/dev/null && { echo "$c"; return 0; }; done; return 1; }
cl=$(first_of clang-cl clang-cl-14 "clang-14 --driver-mode=cl") || { echo "msvc_host_test: no clang-cl (./dev setup installs clang)"; exit 1; }
link=$(first_of lld-link lld-link-14) || { echo "msvc_host_test: no lld-link (./dev setup installs lld)"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
unpack_kit || { echo "msvc_host_test: no kit"; exit 1; }
case $kit_arch in
  win32) target=i686-pc-windows-msvc objdump=i686-w64-mingw32-objdump ;;
  win64) target=x86_64-pc-windows-msvc objdump=x86_64-w64-mingw32-objdump ;;
esac

echo "== clang-cl and lld-link against TARN_Interface.lib"
# Options in the dash form: a Unix path such as /work/x.c would read as /w.
$cl --target="$target" -nologo -c -O1 -GS- -Zl -W4 -WX -I"$kit/include" \
    -Fo"$work/msvc_host.obj" -- "$source_dir/tests/kit/msvc_host.c" || fail "clang-cl failed"
$link -nologo -subsystem:console -entry:host_entry -nodefaultlib -out:"$work/msvc_host.exe" \
      "$work/msvc_host.obj" "$kit/lib/TARN_Interface.lib" || fail "lld-link failed"
cp "$kit/bin/TARN_Interface.dll" "$work/"
imports=$("$objdump" -p "$work/msvc_host.exe" 2>/dev/null | sed -n 's/^\tDLL Name: //p')
[ "$imports" = TARN_Interface.dll ] || fail "msvc_host.exe imports \"$imports\", not TARN_Interface.dll alone"

echo "== the host against the scale simulator"
if [ -f "$work/msvc_host.exe" ] && start_scale 0.350; then
  run "$(winpath "$work/msvc_host.exe")"
  status=$?
  echo "msvc_host.exe exited with $status"
  [ "$status" -eq 42 ] || fail "msvc_host.exe exited with $status, not 42 (see msvc_host.c)"
fi
stop_scale
[ $failed -eq 0 ] && echo "msvc_host_test: passed"
exit $failed

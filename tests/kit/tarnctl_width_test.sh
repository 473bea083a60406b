#!/usr/bin/env bash
# tarnctl and a DLL it cannot load: tarnctl_width_test.sh SOURCE_DIR BUILD_DIR PREFIX
#
# A DLL of the other word size, made here with the other MinGW compiler, is
# named as such with the tarnctl to use; a file that is no DLL at all keeps
# the loader's error number; the build's own DLL loads.
set -u
source_dir=$1
build=$2
prefix=$3
work=$build/kit-test/tarnctl-width
source "$source_dir/tests/kit/kit_lib.sh"

rm -rf "$work"
mkdir -p "$work"
case $(wine_arch_of "$prefix") in
  win64) own=64 other=32 other_triple=i686-w64-mingw32 ;;
  *) own=32 other=64 other_triple=x86_64-w64-mingw32 ;;
esac
echo 'int __declspec(dllexport) tarn_width_probe(void) { return 1; }' >"$work/probe.c"
"$other_triple-gcc-posix" -shared -o "$work/other.dll" "$work/probe.c" || { echo "tarnctl_width_test: no $other-bit DLL"; exit 1; }
printf 'not a program\r\n' >"$work/text.dll"

# DLL, how tarnctl --version must answer (a line of its output, as a pattern).
cases=(
  "$work/other.dll|tarnctl: cannot load Z:.*other\\.dll: this is a $other-bit DLL; use the $other-bit tarnctl"
  "$work/text.dll|tarnctl: cannot load Z:.*text\\.dll \\(error 193\\)"
  "$build/TARN_Interface.dll|^TARN_Interface\\.dll [0-9]+\\.[0-9]+\\.[0-9]+ "
)
for c in "${cases[@]}"; do
  dll=${c%%|*}
  want=${c#*|}
  out=$(run "$(winpath "$build/tarnctl.exe")" --dll "$(winpath "$dll")" --version 2>&1 | tr -d '\r')
  echo "$(basename "$dll"): $out"
  grep -qE -- "$want" <<<"$out" || fail "tarnctl ($own-bit) with $(basename "$dll"): not \"$want\""
done

[ $failed -eq 0 ] && echo "tarnctl_width_test: passed"
exit $failed

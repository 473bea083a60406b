#!/usr/bin/env bash
# The zip on its own, as a host developer meets it: sample_test.sh SOURCE_DIR BUILD_DIR
#
# The kit's zip alone in an empty directory, and there the shell block of the
# zip's own README ("Trying the sample against the simulators"), with the
# zip's version and word size filled in, in a fresh Wine prefix: the sample
# must build against the kit and finish its whole sale against the zip's
# simulators and print and drawer programs. Then what the README says of the
# zip: the kit's README at its top, LICENSE, the .def of the 50 exports, a
# version resource with CompanyName and LegalCopyright in every module, and
# the -debug zip: each stripped module names its .debug file by name and
# checksum, and addr2line finds an export's function and source line in it.
set -u
source_dir=$1
build=$2
work=$build/kit-test/sample
prefix=$work/wine
source "$source_dir/tests/kit/kit_lib.sh"
trap 'wine_drop_fresh_prefix "$prefix"' EXIT

wine_drop_fresh_prefix "$prefix"
rm -rf "$work"
mkdir -p "$work/out" "$work/empty"
zips=$("$source_dir/packaging/kit" zip "$build" "$work/out" "$work/stage") || { echo "sample_test: no kit"; exit 1; }
zip=${zips%%$'\n'*}
debug_zip=${zips#*$'\n'}
name=$(basename "$zip" .zip)
arch=${name##*-}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
case $arch in
  win32) triple=i686-w64-mingw32 ;;
  win64) triple=x86_64-w64-mingw32 ;;
esac
echo "kit: $zip ($(stat -c %s "$zip") bytes), $debug_zip ($(stat -c %s "$debug_zip") bytes)"
[ "$debug_zip" = "$work/out/$name-debug.zip" ] && [ -f "$debug_zip" ] || fail "no debug zip beside the kit: $zips"

echo "== the README's steps in an empty directory"
wine_fresh_prefix "$prefix" "$arch" "$(wine_prefix_for "$build" fresh)" >/dev/null
cp "$zip" "$work/empty/"
readme=$(unzip -p "$zip" "$name/README.md")
block=$(sed -n '/^## Trying the sample against the simulators/,/^## /p' <<<"$readme" |
        sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
[ -n "$block" ] || fail "the README has no sh block under \"Trying the sample against the simulators\""
block=${block//VERSION/$version}
block=${block//win32/$arch}
block=${block//i686-w64-mingw32-gcc/$triple-gcc}
echo "$block"
{
  echo 'set -e'
  # `wine` as the README uses it: this prefix's loader of the kit's word size.
  printf 'wine() { %q %q "$@"; }\n' "$source_dir/cmake/wine-run" "$prefix"
  echo "$block"
} >"$work/readme.sh"
(cd "$work/empty" && wine_env "$prefix" && timeout 240 bash "$work/readme.sh") >"$work/readme.log" 2>&1
status=$?
tr -d '\r' <"$work/readme.log"
[ "$status" -eq 0 ] || fail "the README's steps ended with status $status"
grep -q 'OpenCashDrawerEx' "$work/readme.log" || fail "the sample did not reach the drawer"
quelvane=$prefix/drive_c/Quelvane
compgen -G "$quelvane/receipts/*" >/dev/null || fail "no receipt in c:\\Quelvane\\receipts"
# The drawer program runs on after OpenCashDrawerEx returned.
for _ in $(seq 100); do [ -s "$quelvane/DrawerKick.log" ] && break; sleep 0.1; done
[ -s "$quelvane/DrawerKick.log" ] || fail "DrawerKick.exe recorded no kick"
(wine_env "$prefix" && wine_stop_server)

echo "== what the zip holds"
kit=$work/empty/$name
for f in LICENSE README.md bin/TARN_Interface.dll bin/tarnctl.exe bin/scale-sim.exe bin/display-sim.exe \
         bin/printer-sim.exe quelvane/SpoolOut.exe quelvane/DrawerKick.exe lib/TARN_Interface.def \
         examples/checkout.c examples/cmake-host/CMakeLists.txt examples/cmake-host/host.c; do
  [ -f "$kit/$f" ] || fail "the zip lacks $f"
done
[ "$(head -n1 "$kit/README.md")" = "# TARN Interface kit" ] || fail "the zip's README is not the kit's"
head -n1 "$kit/LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT license"
exports=$(grep -cE '^ +[A-Za-z_]+(@[0-9]+)? +@[0-9]+$' "$kit/lib/TARN_Interface.def")
[ "$exports" -eq 50 ] || fail "the .def lists $exports exports, not 50"
while IFS= read -r module; do
  rc=$("$triple-windres" -i "$module" -O rc 2>&1)
  grep -qF 'VALUE "CompanyName", "TARN Station contributors"' <<<"$rc" &&
    grep -qF 'VALUE "LegalCopyright", "Copyright (c) 2026 TARN Station contributors. MIT License."' <<<"$rc" &&
    grep -qF "VALUE \"OriginalFilename\", \"$(basename "$module")\"" <<<"$rc" ||
    fail "${module#"$kit"/}: no CompanyName, LegalCopyright or OriginalFilename in its version resource"
done < <(find "$kit/bin" "$kit/quelvane" -name '*.exe' -o -name '*.dll')

echo "== the debug zip over the kit"
(cd "$work/empty" && unzip -qo "$debug_zip") || fail "the debug zip does not unpack over the kit"
while IFS= read -r module; do
  rel=${module#"$kit"/}
  [ -f "$module.debug" ] || { fail "$rel has no $rel.debug"; continue; }
  "$triple-objdump" -h "$module" | grep -q ' \.debug_info ' && fail "$rel is not stripped"
  "$triple-objdump" -h "$module.debug" | grep -q ' \.debug_info ' || fail "$rel.debug holds no debug information"
  # The link names the file and its checksum: made again from the .debug
  # file, it is the same.
  "$triple-objcopy" --remove-section=.gnu_debuglink "$module" "$work/relinked"
  (cd "$(dirname "$module")" && "$triple-objcopy" --add-gnu-debuglink="$(basename "$module").debug" "$work/relinked")
  [ "$("$triple-objdump" -s -j .gnu_debuglink "$module" | tail -n +4)" = \
    "$("$triple-objdump" -s -j .gnu_debuglink "$work/relinked" | tail -n +4)" ] &&
    "$triple-objdump" -s -j .gnu_debuglink "$module" | grep -q . ||
    fail "$rel does not link its .debug file by name and checksum"
done < <(find "$kit/bin" "$kit/quelvane" -name '*.exe' -o -name '*.dll')
dll=$kit/bin/TARN_Interface.dll
# The address as a crash report gives it, the module's image base added.
address=$("$triple-nm" "$dll.debug" | awk '$2 == "T" && ($3 == "_read_standard" || $3 == "read_standard") {print "0x" $1}')
[ -n "$address" ] || fail "read_standard is not among the .debug file's symbols"
where=$("$triple-addr2line" -f -C -e "$dll.debug" "$address" 2>&1)
echo "read_standard at $address: $(tr '\n' ' ' <<<"$where")"
grep -qx 'read_standard' <<<"$where" && grep -q '^/tarn/src/scale/reading\.cpp:[0-9]' <<<"$where" ||
  fail "addr2line did not find read_standard in src/scale/reading.cpp through the .debug file"
grep -q "$source_dir" <<<"$where" && fail "the debug information names the build machine's paths"

[ $failed -eq 0 ] && echo "sample_test: passed"
exit $failed

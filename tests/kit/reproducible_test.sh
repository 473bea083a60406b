#!/usr/bin/env bash
# The kit's output depends on the tree alone:
#   reproducible_test.sh SOURCE_DIR BUILD_DIR [--installer [BUILD64_DIR]]
#
# The zips (with --installer also the station installer, with the 64-bit
# kit of BUILD64_DIR when that tree is built) made twice into two
# directories give the same SHA256SUMS. The modules carry SOURCE_DATE_EPOCH
# as their time stamp and the zips' entries its time, whenever they are
# made, and no file in them, nor the import libraries, names the checkout or
# the build tree.
set -u
source_dir=$1
build=$2
installer=0
[ "${3:-}" = --installer ] && installer=1
build64=${4:-}
work=$build/kit-test/reproducible
failed=0
fail() { echo "reproducible_test: FAIL: $1"; failed=1; }

rm -rf "$work"
mkdir -p "$work"
kit=$source_dir/packaging/kit
export SOURCE_DATE_EPOCH=1766620800  # 2025-12-25 00:00:00 UTC
installer_args=()
[ -n "$build64" ] && [ -f "$build64/TARN_Interface.dll" ] && installer_args=(--x64 "$build64")

make_all() {  # make_all OUT: everything into OUT, and OUT/SHA256SUMS
  local out=$1
  "$kit" zip "$build" "$out" "$out.stage" >/dev/null || fail "kit zip failed"
  if [ $installer -eq 1 ]; then
    "$kit" installer "${installer_args[@]}" "$build" "$out" "$out.stage" >/dev/null || fail "kit installer failed"
  fi
  (cd "$out" && sha256sum -- *.zip $(ls *.exe 2>/dev/null) >SHA256SUMS)
}

make_all "$work/one"
make_all "$work/two"
cat "$work/one/SHA256SUMS"
cmp -s "$work/one/SHA256SUMS" "$work/two/SHA256SUMS" ||
  fail "two runs differ: $(diff "$work/one/SHA256SUMS" "$work/two/SHA256SUMS" | tr '\n' ' ')"
[ "$(wc -l <"$work/one/SHA256SUMS")" -ge 2 ] || fail "SHA256SUMS lists fewer than the kit and its debug zip"

echo "== what the files carry"
name=$(basename "$(ls "$work/one"/TARN_Interface-*-win??.zip)" .zip)
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$work/one/$name.zip" && unzip -qo "$work/one/$name-debug.zip") ||
  fail "the zips do not unpack"
case $name in
  *-win32) triple=i686-w64-mingw32 ;;
  *) triple=x86_64-w64-mingw32 ;;
esac
for module in "$work/unpacked/$name"/bin/*.dll "$work/unpacked/$name"/bin/*.exe; do
  stamp=$(TZ=UTC "$triple-objdump" -p "$module" | sed -n 's/^Time\/Date\t\+//p')
  [ "$(TZ=UTC date -d "$stamp" +%s 2>/dev/null)" = "$SOURCE_DATE_EPOCH" ] ||
    fail "$(basename "$module")'s time stamp is $stamp, not SOURCE_DATE_EPOCH"
done
times=$(TZ=UTC unzip -l "$work/one/$name.zip" | awk 'NF == 4 && $2 ~ /^[0-9]/ {print $2, $3}' | sort -u)
[ "$times" = "$(TZ=UTC date -d @$SOURCE_DATE_EPOCH '+%Y-%m-%d %H:%M')" ] ||
  [ "$times" = "$(TZ=UTC date -d @$SOURCE_DATE_EPOCH '+%m-%d-%Y %H:%M')" ] ||
  fail "the zip's entries carry the times $(tr '\n' ' ' <<<"$times")"
# A path also as dlltool writes it into its symbol names, each character
# that is no letter or digit an underscore.
for path in "$source_dir" "$build" "${source_dir//[^A-Za-z0-9]/_}" "${build//[^A-Za-z0-9]/_}"; do
  found=$(grep -rlF -- "$path" "$work/unpacked" "$build/libTARN_Interface.dll.a" "$build/TARN_Interface.lib")
  [ -z "$found" ] || fail "these name $path: $(tr '\n' ' ' <<<"$found")"
done

[ $failed -eq 0 ] && echo "reproducible_test: passed"
exit $failed

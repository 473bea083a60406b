#!/usr/bin/env bash
# The station installer on a till: installer_test.sh SOURCE_DIR BUILD_DIR
#
# Makes the installer from the build tree, then in a fresh Wine prefix of its
# own: a silent install into the default directory, tarnctl.exe from there
# against the installed DLL and the installed scale simulator, a drawer kick
# through the installed program, the Uninstall entry, a silent
# uninstall that leaves only the station's data; then a station that already
# holds a SpoolOut.exe of another origin (kept, and kept by the uninstaller),
# and the same with /REPLACE.
set -u
source_dir=$1
build=$2
work=$build/installer-test
prefix=$work/wine
quelvane=$prefix/drive_c/Quelvane
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TARN Station'
source "$source_dir/tests/kit/kit_lib.sh"

finish() {
  stop_scale
  (wine_env "$prefix" && wine_stop_server)
}
trap finish EXIT

rm -rf "$work"
mkdir -p "$work"
setup=$("$source_dir/packaging/kit" installer "$build" "$work" "$work/stage") || { echo "installer_test: no installer"; exit 1; }
echo "installer: $setup ($(stat -c %s "$setup") bytes)"

echo "== a fresh prefix"
wine_make_prefix "$prefix" win32 >/dev/null
[ -d "$prefix/drive_c/windows" ] || { echo "installer_test: no Wine prefix"; exit 1; }

registry_entry() { run reg query "$key" 2>/dev/null | tr -d '\r'; }

# uninstall DIR: the uninstaller hands itself on to a copy in %TEMP% and
# returns at once; the work is done when the Uninstall entry is gone.
uninstall() {
  run "$1\\uninstall.exe" /S || fail "uninstall.exe /S exited with $?"
  for _ in $(seq 300); do
    registry_entry | grep -q DisplayName || return 0
    sleep 0.1
  done
  fail "the Uninstall entry is still there 30 s after uninstall.exe /S"
}

# The files the station holds, relative to c:\Quelvane, one a line.
station_files() { (cd "$quelvane" && find . -type f | sed 's|^\./||' | sort); }

echo "== silent install into the default directory"
run "Z:$setup" /S || fail "setup /S exited with $?"
dir=$prefix/drive_c/Program\ Files/TARN
for f in bin/TARN_Interface.dll bin/tarnctl.exe bin/scale-sim.exe bin/display-sim.exe bin/scale-service.exe \
         include/TARN_Interface.h lib/TARN_Interface.lib lib/libTARN_Interface.dll.a \
         lib/cmake/TARN_Interface/TARN_InterfaceConfig.cmake lib/pkgconfig/TARN_Interface.pc \
         share/doc/TARN_Interface/CHANGELOG.md uninstall.exe; do
  [ -f "$dir/$f" ] || fail "not installed: Program Files\\TARN\\$f"
done
staged=$work/stage/station
cmp -s "$dir/bin/TARN_Interface.dll" "$staged/program/bin/TARN_Interface.dll" || fail "the installed DLL is not the kit's"
cmp -s "$quelvane/SpoolOut.exe" "$staged/quelvane/SpoolOut.exe" || fail "SpoolOut.exe not installed into c:\\Quelvane"
cmp -s "$quelvane/DrawerKick.exe" "$staged/quelvane/DrawerKick.exe" || fail "DrawerKick.exe not installed into c:\\Quelvane"

entry=$(registry_entry)
echo "$entry"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for want in "DisplayName    REG_SZ    TARN Station" "DisplayVersion    REG_SZ    $version" \
            'UninstallString    REG_SZ    "C:\Program Files\TARN\uninstall.exe"' \
            'InstallLocation    REG_SZ    C:\Program Files\TARN'; do
  grep -qF -- "$want" <<<"$entry" || fail "the Uninstall entry lacks \"$want\""
done

echo "== the scale service, registered and not started"
service_key='HKLM\System\CurrentControlSet\Services\TarnScale'
service=$(run reg query "$service_key" 2>/dev/null | tr -d '\r')
for want in 'Start    REG_DWORD    0x3' \
            'ImagePath    REG_SZ    "C:\Program Files\TARN\bin\scale-service.exe" --service'; do
  grep -qF -- "$want" <<<"$service" || fail "the service TarnScale lacks \"$want\": $service"
done
grep -q 'STATE *: 1 *STOPPED' <<<"$(run sc query TarnScale 2>&1 | tr -d '\r')" ||
  fail "the scale service is not stopped after the install"

echo "== tarnctl.exe from the installed directory"
bin='C:\Program Files\TARN\bin'
start_scale 1.235 "$bin\\scale-sim.exe"
out=$(run "$bin\\tarnctl.exe" --version 2>&1 | tr -d '\r')
echo "$out"
[ "$out" = "TARN_Interface.dll $version ($bin\\TARN_Interface.dll)" ] ||
  fail "tarnctl --version did not name the installed DLL and $version"
# The numbers come from the loaded file, not from tarnctl's own build.
out=$(run "$bin\\tarnctl.exe" --dll 'C:\windows\system32\version.dll' --version 2>&1 | tr -d '\r')
echo "$out"
[[ ${out,,} =~ ^version\.dll\ [0-9]+\.[0-9]+\.[0-9]+\ \(c:\\windows\\system32\\version\.dll\)$ ]] &&
  [[ $out != *" $version "* ]] || fail "tarnctl --version did not read another DLL's own version"
out=$(run "$bin\\tarnctl.exe" --stdcall read_standard 2>&1 | tr -d '\r')
echo "$out"
grep -qF 'read_standard_stdcall -> 240 RC_OK' <<<"$out" && grep -qF 'weight 01.2350  tare 00.0000' <<<"$out" ||
  fail "tarnctl read_standard did not read 1.235 kg from the installed simulator"
out=$(run "$bin\\tarnctl.exe" OpenCashDrawerEx 2>&1 | tr -d '\r')
echo "$out"
grep -qF 'OpenCashDrawerEx -> 240' <<<"$out" || fail "no drawer kick through the installed DLL"
stop_scale
for _ in $(seq 50); do [ -s "$quelvane/DrawerKick.log" ] && break; sleep 0.1; done
[ -s "$quelvane/DrawerKick.log" ] || fail "the installed DrawerKick.exe recorded no kick"
# More of what a station keeps: a receipt of an earlier sale and the log.
mkdir -p "$quelvane/receipts"
printf 'Total 12.34\r\n' >"$quelvane/receipts/receipt-20261224-120000-000.txt"
printf 'Thu Dec 24 12:00:00 2026\r\n call spoolout.exe\r\n' >>"$quelvane/Sys.log"
data_before=$(station_files | grep -v -x -e SpoolOut.exe -e DrawerKick.exe)

echo "== silent uninstall"
uninstall 'C:\Program Files\TARN'
run reg query "$service_key" >/dev/null 2>&1 && fail "the scale service is still registered"
[ ! -e "$dir" ] || fail "Program Files\\TARN is still there: $(cd "$dir" && find . | tr '\n' ' ')"
[ "$(station_files)" = "$data_before" ] ||
  fail "c:\\Quelvane after the uninstall holds $(station_files | tr '\n' ' '), not the station's data $(tr '\n' ' ' <<<"$data_before")"
[ -n "$data_before" ] || fail "no station data to keep"

echo "== a station with a SpoolOut.exe of another origin"
printf 'a print program of another origin\n' >"$quelvane/SpoolOut.exe"
cp "$quelvane/SpoolOut.exe" "$work/foreign.exe"
# Wine quotes an argument with a space in it, and the installer takes /D=
# unquoted only, so the directory here has none.
run "Z:$setup" /S '/D=C:\Till\Kit' || fail "setup /S /D= exited with $?"
till=$prefix/drive_c/Till/Kit
[ -f "$till/bin/TARN_Interface.dll" ] || fail "/D= did not choose the directory"
cmp -s "$quelvane/SpoolOut.exe" "$work/foreign.exe" || fail "the foreign SpoolOut.exe was overwritten"
cmp -s "$quelvane/DrawerKick.exe" "$staged/quelvane/DrawerKick.exe" || fail "DrawerKick.exe not installed beside it"
tr -d '\r' <"$till/setup.log"
grep -qF 'kept C:\Quelvane\SpoolOut.exe' "$till/setup.log" || fail "setup.log does not say that SpoolOut.exe was kept"
uninstall 'C:\Till\Kit'
[ ! -e "$till" ] || fail "C:\\Till\\Kit is still there"
cmp -s "$quelvane/SpoolOut.exe" "$work/foreign.exe" || fail "the uninstaller removed the foreign SpoolOut.exe"
[ ! -e "$quelvane/DrawerKick.exe" ] || fail "the uninstaller left its own DrawerKick.exe"

echo "== the same with /REPLACE"
run "Z:$setup" /S /REPLACE || fail "setup /S /REPLACE exited with $?"
cmp -s "$quelvane/SpoolOut.exe" "$staged/quelvane/SpoolOut.exe" || fail "/REPLACE did not replace SpoolOut.exe"
uninstall 'C:\Program Files\TARN'
[ ! -e "$quelvane/SpoolOut.exe" ] || fail "the uninstaller left the SpoolOut.exe it installed"
[ "$(station_files)" = "$data_before" ] || fail "c:\\Quelvane lost or gained files: $(station_files | tr '\n' ' ')"

[ $failed -eq 0 ] && echo "installer_test: passed"
exit $failed

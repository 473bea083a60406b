#!/usr/bin/env bash
# The station installer on a till: installer_test.sh SOURCE_DIR BUILD_DIR [BUILD64_DIR]
#
# Makes the installer from the build tree (with the 64-bit kit of
# BUILD64_DIR when that tree is built), then in a fresh Wine prefix of its
# own: a silent install into the default directory, tarnctl.exe from there
# against the installed DLL and the installed scale simulator, a drawer kick
# through the installed program, the Uninstall entry, LICENSE and the
# README, the Start menu's entries (and no 64-bit kit on 32-bit Windows), a
# silent uninstall that leaves only the station's data; then a station that
# already holds a SpoolOut.exe of another origin (kept, and kept by the
# uninstaller), and the same with /REPLACE (kept as SpoolOut.exe.orig and
# put back by the uninstaller). Last, in a 64-bit prefix, the 64-bit kit in
# Program Files\TARN\x64 and its tarnctl against its DLL.
set -u
source_dir=$1
build=$2
build64=${3:-}
work=$build/installer-test
prefix=$work/wine
quelvane=$prefix/drive_c/Quelvane
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TARN Station'
source "$source_dir/tests/kit/kit_lib.sh"

finish() {
  stop_scale
  wine_drop_fresh_prefix "$work/wine"
  wine_drop_fresh_prefix "$work/wine64"
}
trap finish EXIT

finish
rm -rf "$work"
mkdir -p "$work"
x64_args=()
if [ -n "$build64" ] && [ -f "$build64/TARN_Interface.dll" ]; then
  x64_args=(--x64 "$build64")
else
  echo "installer_test: no 64-bit tree in \"$build64\": the installer is made without the 64-bit kit, which is not tried"
fi
setup=$("$source_dir/packaging/kit" installer "${x64_args[@]}" "$build" "$work" "$work/stage") ||
  { echo "installer_test: no installer"; exit 1; }
echo "installer: $setup ($(stat -c %s "$setup") bytes)"

echo "== a fresh prefix"
wine_fresh_prefix "$prefix" win32 "$(wine_prefix_for "$build" fresh)" >/dev/null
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
         share/doc/TARN_Interface/CHANGELOG.md uninstall.exe LICENSE README.md; do
  [ -f "$dir/$f" ] || fail "not installed: Program Files\\TARN\\$f"
done
head -n1 "$dir/LICENSE" | grep -qx 'MIT License' || fail "the installed LICENSE is not the MIT license"
[ ! -e "$dir/x64" ] || fail "the 64-bit kit was installed on 32-bit Windows"
rc=$(i686-w64-mingw32-windres -i "$setup" -O rc 2>/dev/null)
grep -qF 'VALUE "CompanyName", "TARN Station contributors"' <<<"$rc" &&
  grep -qF 'VALUE "LegalCopyright", "Copyright (c) 2026 TARN Station contributors. MIT License."' <<<"$rc" ||
  fail "the installer's version resource lacks CompanyName or LegalCopyright"

# shortcut_has LINK TEXT...: the Start menu's LINK names each TEXT (a
# shortcut holds its target and arguments as UTF-16 or 8-bit text).
menu=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/TARN\ Station
shortcut_has() {
  local link=$menu/$1 text
  shift
  [ -f "$link" ] || { fail "no Start menu entry \"${link##*/}\""; return; }
  text=$( (strings -a "$link"; strings -a -el "$link") | tr '[:upper:]' '[:lower:]')
  for want in "$@"; do
    grep -qF -- "${want,,}" <<<"$text" || fail "the Start menu's ${link##*/} does not name $want"
  done
}
shortcut_has 'Station panel.lnk' 'station.exe'
shortcut_has 'tarnctl.lnk' 'cmd.exe' 'tarnctl.exe' '--help'
shortcut_has 'README.lnk' 'notepad.exe' 'README.md'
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

echo "== the display service, registered and not started"
display_key='HKLM\System\CurrentControlSet\Services\TARNDisplay'
service=$(run reg query "$display_key" 2>/dev/null | tr -d '\r')
echo "$service"
grep -qF 'ImagePath    REG_SZ    "C:\Program Files\TARN\bin\display-service.exe" --service' <<<"$service" &&
  grep -qF 'Start    REG_DWORD    0x3' <<<"$service" ||
  fail "display-service.exe is not registered as a service started on demand"
[ -f "$dir/bin/display-service.exe" ] || fail "not installed: Program Files\\TARN\\bin\\display-service.exe"
# Configured, it runs under the service manager and drives the installed
# virtual display, and stops when told.
start_program "$work/pole-sim.log" "$dir/bin/pole-sim.exe" --port 9105
pole_pid=$!
printf '[display]\r\ndevice=tcp:127.0.0.1:9105\r\n' >"$quelvane/station.ini"
run sc start TARNDisplay >/dev/null 2>&1 || fail "sc start TARNDisplay exited with $?"
out=$(run "$dir/bin/tarnctl.exe" ShowBalance 628 0 0 2>&1 | tr -d '\r')
echo "$out"
for _ in $(seq 100); do grep -q 'TOTAL           6.28' "$work/pole-sim.log" && break; sleep 0.1; done
grep -qF '|TOTAL           6.28|' "$work/pole-sim.log" ||
  fail "the display service run by the service manager did not show the balance: $(tr -d '\r' <"$work/pole-sim.log")"
run sc stop TARNDisplay >/dev/null 2>&1
for _ in $(seq 100); do run sc query TARNDisplay 2>/dev/null | grep -q STOPPED && break; sleep 0.1; done
run sc query TARNDisplay 2>/dev/null | grep -q STOPPED || fail "the display service did not stop"
kill "$pole_pid" 2>/dev/null
wait "$pole_pid" 2>/dev/null
rm -f "$quelvane/station.ini"

echo "== the scale service, registered and not started"
scale_key='HKLM\System\CurrentControlSet\Services\TarnScale'
service=$(run reg query "$scale_key" 2>/dev/null | tr -d '\r')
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
run reg query "$display_key" >/dev/null 2>&1 && fail "the service TARNDisplay is still registered"
run reg query "$scale_key" >/dev/null 2>&1 && fail "the scale service is still registered"
[ ! -e "$dir" ] || fail "Program Files\\TARN is still there: $(cd "$dir" && find . | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start menu's TARN Station is still there: $(ls "$menu" | tr '\n' ' ')"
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
cmp -s "$quelvane/SpoolOut.exe.orig" "$work/foreign.exe" || fail "/REPLACE did not keep the foreign program as SpoolOut.exe.orig"
[ ! -e "$quelvane/DrawerKick.exe.orig" ] || fail "/REPLACE made a DrawerKick.exe.orig where there was no DrawerKick.exe"
grep -qF 'renamed C:\Quelvane\SpoolOut.exe of another origin to SpoolOut.exe.orig' "$dir/setup.log" ||
  fail "setup.log does not say that SpoolOut.exe was kept as SpoolOut.exe.orig"
echo "== an update over it keeps SpoolOut.exe.orig"
run "Z:$setup" /S /REPLACE || fail "the second setup /S /REPLACE exited with $?"
cmp -s "$quelvane/SpoolOut.exe.orig" "$work/foreign.exe" || fail "the update lost SpoolOut.exe.orig"
uninstall 'C:\Program Files\TARN'
cmp -s "$quelvane/SpoolOut.exe" "$work/foreign.exe" || fail "the uninstaller did not put the foreign SpoolOut.exe back"
[ ! -e "$quelvane/SpoolOut.exe.orig" ] || fail "SpoolOut.exe.orig is still there after the uninstall"
[ ! -e "$quelvane/DrawerKick.exe" ] || fail "the uninstaller left the DrawerKick.exe it installed"
[ "$(station_files | grep -v -x SpoolOut.exe)" = "$data_before" ] ||
  fail "c:\\Quelvane lost or gained files: $(station_files | tr '\n' ' ')"
rm -f "$quelvane/SpoolOut.exe"

if [ ${#x64_args[@]} -gt 0 ]; then
  echo "== the 64-bit kit on 64-bit Windows"
  (wine_env "$prefix" && wine_stop_server)
  prefix=$work/wine64
  wine_fresh_prefix "$prefix" win64 "$(wine_prefix_for "$build64" fresh)" >/dev/null
  [ -d "$prefix/drive_c/windows" ] || fail "no 64-bit Wine prefix"
  run "Z:$setup" /S || fail "setup /S exited with $? on 64-bit Windows"
  # A 32-bit installer's Program Files is Program Files (x86).
  dir=$prefix/drive_c/Program\ Files\ \(x86\)/TARN
  cmp -s "$dir/bin/TARN_Interface.dll" "$staged/program/bin/TARN_Interface.dll" || fail "no 32-bit DLL in bin"
  cmp -s "$dir/x64/bin/TARN_Interface.dll" "$staged/x64/bin/TARN_Interface.dll" || fail "no 64-bit DLL in x64\\bin"
  for f in x64/bin/tarnctl.exe x64/include/TARN_Interface.h x64/lib/libTARN_Interface.dll.a \
           x64/lib/TARN_Interface.lib x64/lib/pkgconfig/TARN_Interface.pc; do
    [ -f "$dir/$f" ] || fail "not installed: TARN\\$f"
  done
  grep -q 'TARN_KIT_BITS=64' "$dir/x64/lib/pkgconfig/TARN_Interface.pc" || fail "the x64 tree's pkg-config file is not the 64-bit one"
  x64bin='C:\Program Files (x86)\TARN\x64\bin'
  out=$(run "$x64bin\\tarnctl.exe" --version 2>&1 | tr -d '\r')
  echo "$out"
  [ "$out" = "TARN_Interface.dll $version ($x64bin\\TARN_Interface.dll)" ] ||
    fail "the 64-bit tarnctl did not load the 64-bit DLL beside it"
  out=$(run "$x64bin\\tarnctl.exe" --dll 'C:\Program Files (x86)\TARN\bin\TARN_Interface.dll' --version 2>&1 | tr -d '\r')
  echo "$out"
  grep -qF 'this is a 32-bit DLL; use the 32-bit tarnctl' <<<"$out" || fail "the 64-bit tarnctl did not name the 32-bit DLL"
  # The 32-bit installer's Uninstall entry is in the registry's 32-bit view,
  # which reg of a 64-bit prefix does not show: the directory's end shows
  # the uninstaller's.
  run 'C:\Program Files (x86)\TARN\uninstall.exe' /S || fail "uninstall.exe /S exited with $?"
  for _ in $(seq 300); do [ -e "$dir" ] || break; sleep 0.1; done
  [ ! -e "$dir" ] || fail "Program Files (x86)\\TARN is still there: $(cd "$dir" && find . | tr '\n' ' ')"
fi

[ $failed -eq 0 ] && echo "installer_test: passed"
exit $failed

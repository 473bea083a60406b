#!/usr/bin/env bash
# The demo checkout end to end: demo_test.sh SOURCE_DIR BUILD_DIR PREFIX
# [--printer | --devices], in the suite's own prefix (the station of ./dev demo is left
# alone).
# companions/demo checks each step itself; this also checks its transcript,
# the receipt files and the drawer record independently of it, and with
# --printer the virtual printer's paper.
set -u
source_dir=$1
build=$2
prefix=$3
mode=${4:-}
quelvane=$prefix/drive_c/Quelvane
fail() { echo "demo_test: $1"; failed=1; }
failed=0

kicks_before=$(cat "$quelvane/DrawerKick.log" 2>/dev/null | wc -l)
# Each mode keeps its logs apart, as the three may run at the same time.
out=$(TARN_WINE_PREFIX=$prefix TARN_DEMO_KEEP_SERVER=1 TARN_DEMO_WORK="$build/demo/test${mode:+-${mode#--}}" \
      "$source_dir/companions/demo" "$build" $mode 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "the demo exited with $status"

for want in \
  'send_zero()                              ->   1 not stable, trying again' \
  'read_standard(reading)                   -> 240 RC_OK     net 0.3500 kg, tare 0.0000 kg' \
  'tare taken: 0.1200 kg' \
  'read_standard(reading)                   -> 240 RC_OK     net 0.5000 kg, tare 0.1200 kg (tare in effect)' \
  'BeginPrint()                             -> 240 RC_OK' \
  'OpenCashDrawerEx()                       -> 240 RC_OK' \
  'checkout: done (0 failed steps)' \
  'demo: every step gave the expected result'; do
  grep -qF -- "$want" <<<"$out" || fail "no line \"$want\" in the transcript"
done

if [ "$mode" = --devices ]; then
  # The customer display through display-service.exe, on the virtual VFD.
  for want in '  |香蕉 Bananas        |' '  |1kg x 3.20 = 3.20   |' '  |TOTAL           6.28|' \
              '  |PAID 10.00  CHG 3.72|' 'display-service: com:COM2:9600,8,N,1: display reached'; do
    grep -qF -- "$want" <<<"$out" || fail "no line \"$want\" in the transcript"
  done
  [ -f "$quelvane/station.ini" ] && fail "the demo left its station.ini behind"
  # The scale through scale-service.exe, on the virtual SMA scale: the zero,
  # the tare with its read-back and the clearing reached the scale as its
  # own commands, and the host's last request cleared the tare.
  for want in 'scale-service: com:COM11:9600,8,N,1: open' \
              'Z            answered \nZ1G       0.000kg \r' \
              'T            answered \n 1N       0.000kg \r' \
              'M            answered \n 1T       0.120kg \r' \
              'W            answered \n 1N       0.500kg \r' \
              'C            answered \nZ1G       0.000kg \r' \
              '  > C  < Z1G       0.000kg '; do
    grep -qxF -- "$want" <<<"$out" || fail "no line \"$want\" in the transcript"
  done
else
  grep -qF '#9 0x94 clear_tare: tare cleared' <<<"$out" || fail "scale-sim cleared no tare"
  grep -qF 'balance : 6.28 | 10.00 | 3.72' <<<"$out" || fail "the display-sim shows no balance"
fi

receipt=$(sed -n 's/^receipt: c:\\Quelvane\\receipts\\//p' <<<"$out")
txt=$quelvane/receipts/$receipt
[ -n "$receipt" ] && [ -f "$txt" ] || fail "no receipt file named in the transcript"
if [ -f "$txt" ]; then
  [ "$(tr -d '\r' <"$txt")" = "$(printf '%s\n' '收银台 TARN MARKET  [2x3]' '苹果 Apples        3.08' \
      '香蕉 Bananas       3.20' '合计 TOTAL 6.28  [2x2]' 'Paid 10.00  Change 3.72' '谢谢惠顾 Thank you')" ] ||
    fail "the receipt text differs"
  grep -qF 'data-size="2x3" style="height:72px"><span style="transform:scale(2,3)">收银台 TARN MARKET</span>' \
    "${txt%.txt}.html" || fail "the HTML receipt lacks the large heading"
fi
[ "$(cat "$quelvane/DrawerKick.log" 2>/dev/null | wc -l)" -eq $((kicks_before + 1)) ] ||
  fail "the drawer was not kicked exactly once"
if [ "$mode" = --printer ]; then
  for want in '2x3 | 收银台 TARN MARKET' '2x2 | 合计 TOTAL 6.28' '1x2 | 谢谢惠顾 Thank you' \
              '-- full cut' 'drawer pulse: pin 2 100 ms on 500 ms off' \
              'drawer kicked: pin 2, 100 ms on, 500 ms off, on tcp:127.0.0.1:9100'; do
    grep -qF -- "$want" <<<"$out" || fail "no line \"$want\" in the transcript"
  done
  [ -f "$quelvane/station.ini" ] && fail "the demo left its station.ini behind"
fi
grep -q 'SpoolOut.exe\|DrawerKick.exe' <<<"$(ls "$quelvane")" || fail "the programs are not installed"
exit $failed

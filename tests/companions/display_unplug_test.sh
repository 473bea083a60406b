#!/usr/bin/env bash
# A serial pole display pulled out and plugged back in:
# display_unplug_test.sh SOURCE_DIR BUILD_DIR PREFIX
#
# display-service.exe drives pole-sim on COM12 of the prefix, a
# pseudo-terminal that socat carries to pole-sim's port. Ending socat takes
# the terminal and the COM port away, as pulling out a USB-serial adapter
# does; the DLL's display calls (through tarnctl) go on succeeding, and once
# a new socat brings COM12 back the display shows the newest screen within
# the retry period. A script, as it ends and starts the bridge itself.
set -u
source_dir=$1
build=$2
prefix=$3
work=$build/display-unplug-test
quelvane=$prefix/drive_c/Quelvane
link=$prefix/dosdevices/com12
port=9106
source "$source_dir/cmake/wine-env.sh"
wine_env "$prefix"
failed=0
fail() { echo "display_unplug_test: FAIL: $1"; failed=1; }
pids=()
socat_pid=

finish() {
  local pid
  for pid in "${pids[@]}" $socat_pid; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -f "$quelvane/station.ini" "$link"
}
trap finish EXIT

rm -rf "$work"
mkdir -p "$work" "$quelvane"
wine_start_server

plug_in() {
  rm -f "$link"
  socat -T 600 "pty,raw,echo=0,link=$link" "tcp:127.0.0.1:$port" </dev/null >>"$work/socat.log" 2>&1 &
  socat_pid=$!
  for _ in $(seq 100); do [ -e "$link" ] && return 0; sleep 0.05; done
  fail "socat made no COM12"
  return 1
}
pull_out() {
  kill "$socat_pid"
  wait "$socat_pid" 2>/dev/null
  socat_pid=
  for _ in $(seq 100); do [ -e "$link" ] || return 0; sleep 0.05; done
  fail "COM12 stayed after socat ended"
}
# shows ROW1 ROW2: true once the VFD's last screen is those rows (3 s at most).
shows() {
  local want
  want=$(printf '  |%s|\n  |%s|' "$1" "$2")
  for _ in $(seq 60); do
    [ "$(tr -d '\r' <"$work/pole-sim.log" | grep '^  |' | tail -2)" = "$want" ] && return 0
    sleep 0.05
  done
  return 1
}
call() {  # call OPERATION ARGS...: tarnctl, which must report 240
  local out
  out=$("$tarn_wine" "$build/tarnctl.exe" "$@" 2>&1 | tr -d '\r')
  grep -q -- '-> 240' <<<"$out" || fail "tarnctl $*: $out"
}

"$tarn_wine" "$build/pole-sim.exe" --port $port </dev/null >"$work/pole-sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/pole-sim.log" 2>/dev/null && break; sleep 0.1; done
plug_in || exit 1
printf '[display]\r\ndevice=com:COM12:9600,8,N,1\r\nretry=200\r\ntimeout=500\r\n' >"$quelvane/station.ini"
"$tarn_wine" "$build/display-service.exe" </dev/null >"$work/display-service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/display-service.log" 2>/dev/null && break; sleep 0.1; done

call ShowProduct '\xC6\xBB\xB9\xFB Apples' 308 1 1 kg 0
shows '苹果 Apples         ' '1kg x 3.08 = 3.08   ' || fail "the product was not shown"
pull_out
for total in 100 200 300; do call ShowBalance $total 0 0; done
call ShowBalance 628 1000 372
plug_in
shows 'TOTAL           6.28' 'PAID 10.00  CHG 3.72' || fail "the newest screen was not shown once COM12 was back"
call ShowOrHideForm 0
shows '                    ' '                    ' || fail "the next command after the display was back was not shown"
tr -d '\r' <"$work/display-service.log"
echo "== the VFD"
tr -d '\r' <"$work/pole-sim.log"
grep -q 'com:COM12:9600,8,N,1: no such port or file (trying again)' "$work/display-service.log" ||
  fail "the service did not say that COM12 was gone"
[ "$(grep -c 'display reached' "$work/display-service.log")" -eq 2 ] ||
  fail "the service did not reach the display twice"
grep -q 'TOTAL           1.00\|TOTAL           2.00\|TOTAL           3.00' "$work/pole-sim.log" &&
  fail "a screen of the time the display was away reached it"
grep -q 'fault' "$work/pole-sim.log" && fail "the VFD could not take what it was sent"
exit $failed

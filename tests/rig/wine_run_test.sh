#!/usr/bin/env bash
# The test wrapper's handling of Wine's crash after a passed GoogleTest case,
# the session's start, and the ending of a killed run's kept stations, with a
# stand-in for Wine that plays the outcomes it is told, one per run:
#   pass        prints "[  PASSED  ]" and ends 0
#   pass-crash  prints "[  PASSED  ]" and ends 139
#   fail-crash  prints "[  FAILED  ]" and "[  PASSED  ]" and ends 139
#   fail        ends 1 at once, as a start that failed
# usage: wine_run_test.sh CMAKE_DIR
set -u
source "$1/wine-env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
plan=$(dirname "$0")/plan
outcome=$(head -n1 "$plan")
sed -i 1d "$plan"
echo "run $*" >>"$(dirname "$0")/runs"
case $outcome in
  pass) echo "[  PASSED  ] 1 test."; exit 0 ;;
  pass-crash) echo "[  PASSED  ] 1 test."; exit 139 ;;
  fail-crash) echo "[  FAILED  ] Suite.Case"; echo "[  PASSED  ] 0 tests."; exit 139 ;;
  fail) exit 1 ;;
esac
exit 3
STANDIN
chmod +x "$work/wine"

# check NAME WANT_STATUS WANT_RUNS WANT_LOGGED OUTCOMES...
check() {
  local name=$1 want_status=$2 want_runs=$3 want_logged=$4 status runs logged
  shift 4
  printf '%s\n' "$@" >"$work/plan"
  : >"$work/runs"
  : >"$TARN_CRASH_LOG"
  wine_run_test prog.exe --gtest_filter=Suite.Case >/dev/null 2>&1
  status=$?
  runs=$(wc -l <"$work/runs")
  logged=$(wc -l <"$TARN_CRASH_LOG")
  if [ "$status" -ne "$want_status" ] || [ "$runs" -ne "$want_runs" ] ||
     [ "$logged" -ne "$want_logged" ]; then
    echo "FAIL $name ($WINEARCH): status $status runs $runs logged $logged," \
         "want $want_status $want_runs $want_logged"
    failures=$((failures + 1))
  else
    echo "ok   $name ($WINEARCH)"
  fi
}

export TARN_CRASH_LOG=$work/crashes.log
for arch in win32 win64; do
  WINEARCH=$arch
  tarn_wine=$work/wine
  check "a clean pass runs once" 0 1 0 pass
  check "a crash after a pass is run again and forgiven" 0 2 1 pass-crash pass
  check "a second crash after a pass fails the case" 139 2 0 pass-crash pass-crash
  check "a crash after a failure is not forgiven" 139 1 0 fail-crash
done
# The line of a forgiven crash names the program and the case.
printf 'pass-crash\npass\n' >"$work/plan"
: >"$TARN_CRASH_LOG"
wine_run_test prog.exe --gtest_filter=Suite.Case >/dev/null 2>&1
grep -q ' prog.exe Suite.Case$' "$TARN_CRASH_LOG" ||
  { echo "FAIL the log line names neither program nor case"; failures=$((failures + 1)); }

# The summary: two forgiven crashes pass, a third fails the suite, and each
# is listed.
printf '10:00:00 a.exe A.One\n10:00:01 b.exe B.Two\n' >"$work/two.log"
out=$(wine_report_forgiven_crashes "$work/two.log") ||
  { echo "FAIL two forgiven crashes failed the suite"; failures=$((failures + 1)); }
for case in A.One B.Two; do
  grep -q "forgiven: .*$case" <<<"$out" || { echo "FAIL $case not listed"; failures=$((failures + 1)); }
done
printf '10:00:02 c.exe C.Three\n' >>"$work/two.log"
if wine_report_forgiven_crashes "$work/two.log" >/dev/null; then
  echo "FAIL three forgiven crashes passed the suite"
  failures=$((failures + 1))
fi
wine_report_forgiven_crashes "$work/none.log" >/dev/null ||
  { echo "FAIL a run without crashes failed"; failures=$((failures + 1)); }

# A session's start that fails at once is made again in the same session:
# the programs a test already runs in it (its simulators) must run on. The
# stand-in wineserver records what it is asked.
cat >"$work/wineserver" <<'STANDIN'
#!/usr/bin/env bash
echo "wineserver $*" >>"$(dirname "$0")/runs"
STANDIN
chmod +x "$work/wineserver"
for arch in win32 win64; do
  printf 'fail\npass\n' >"$work/plan"
  : >"$work/runs"
  (
    export PATH=$work:$PATH WINEPREFIX=$work WINEARCH=$arch TARN_STATION=own
    tarn_wine=$work/wine
    wine_start_server 2>/dev/null
  )
  starts=$(grep -c '^run cmd.exe' "$work/runs")
  ends=$(grep -c '^wineserver -k' "$work/runs")
  if [ "$starts" -ne 2 ] || [ "$ends" -ne 0 ]; then
    echo "FAIL a start that failed at once ($arch): $starts starts and $ends ends of the session," \
         "want 2 and 0"
    failures=$((failures + 1))
  else
    echo "ok   a start that failed at once is made again in the same session ($arch)"
  fi
done

# The kept stations of a run that was killed: ./dev ends them under set -e
# before the next run. A pid gone, or now another program's, is left alone
# and the pool still goes; a station's unshare is ended.
exec 3>&2 2>/dev/null  # bash's notes of the processes killed here
pool=$work/pool
mkdir -p "$pool/0" "$pool/1" "$pool/2"
sleep 60 >/dev/null &
other=$!
unshare --fork --kill-child sleep 61 >/dev/null 2>&1 &
station=$!
for _ in $(seq 50); do
  wine_is_unshare "$station" && break
  sleep 0.1
done
echo 999999999 >"$pool/0/unshare.pid"
echo "$other" >"$pool/1/unshare.pid"
echo "$station" >"$pool/2/unshare.pid"
(set -e; wine_end_stations "$pool"; echo ended >"$work/ended") 2>/dev/null
if [ ! -f "$work/ended" ]; then
  echo "FAIL ending a killed run's stations stopped the run"
  failures=$((failures + 1))
elif [ -e "$pool" ] || ! kill -0 "$other" 2>/dev/null; then
  echo "FAIL ending a killed run's stations: the pool stayed or another program was ended"
  failures=$((failures + 1))
elif wait "$station" 2>/dev/null; [ "$?" -ne 137 ]; then
  echo "FAIL ending a killed run's stations left the station's unshare running"
  failures=$((failures + 1))
else
  echo "ok   a killed run's stations are ended and stale pids left alone"
fi
kill "$other"
wait "$other"
exec 2>&3 3>&-

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))

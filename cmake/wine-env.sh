# How this project runs Wine, in one place. Sourced (bash) by tools/lib.sh
# (for dev and tools/), cmake/wine-run, companions/demo and bench/run.
#
#   wine_prefix_for BUILD PURPOSE  the private prefix of a build tree for one
#                                  purpose (test, demo, bench): each has its own
#                                  c:\Quelvane, so no command removes another's
#                                  programs
#   wine_env PREFIX [ARCH]         export the environment for PREFIX; ARCH
#                                  (win32|win64) defaults to the prefix's own
#   wine_make_prefix PREFIX ARCH   create the prefix once (never ~/.wine)
#   wine_fresh_prefix PREFIX ARCH TEMPLATE
#                                  a prefix nothing has run in yet, for one test
#   wine_drop_fresh_prefix PREFIX  the end of that prefix
#   wine_start_server              start the wineserver and Wine's system
#                                  processes of $WINEPREFIX detached, under a lock
#   wine_run PROGRAM [ARGS...]     run a Windows program in $WINEPREFIX
#   wine_run_test PROGRAM [ARGS...] the same for one GoogleTest case
#   wine_stop_server               end the wineserver of $WINEPREFIX
#   wine_stations_possible         true where a test can have a station of
#                                  its own
#   wine_own_station PREFIX        inside private namespaces (cmake/on-station):
#                                  a station of its own for PREFIX
#   wine_end_stations POOL         end the stations kept in POOL
#
# After wine_env, $tarn_wine is the loader for the prefix's programs.

wine_prefix_for() {
  case $2 in
    test) echo "$1/wine" ;;
    *) echo "$1/wine-$2" ;;
  esac
}

# A prefix records its arch in system.reg ("#arch=win64", among the first
# lines); a 64-bit wineserver serves 32-bit prefixes too, so the arch must
# always be set explicitly. Read in the shell, as every test reads it.
wine_arch_of() {
  local line n
  for ((n = 0; n < 20; n++)); do
    IFS= read -r line || return 0
    case $line in '#arch='*) echo "${line#\#arch=}"; return 0 ;; esac
  done 2>/dev/null <"$1/system.reg"
}

wine_env() {
  local prefix=$1 arch=${2:-$(wine_arch_of "$1")}
  # Wine takes only an absolute prefix.
  [[ $prefix == /* ]] || prefix=$PWD/$prefix
  # Each session's start runs winemenubuilder, which writes desktop menus
  # and file associations for nobody: a third of the CPU of a station's start.
  export WINEPREFIX=$prefix WINEARCH=${arch:-win32} WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # msvcrt misreads a Linux TZ such as Europe/Berlin and falls back to UTC.
  unset DISPLAY TZ
  # `wine` would start the 32-bit loader, which hands a 64-bit program on.
  if [ "$WINEARCH" = win64 ]; then tarn_wine=/usr/lib/wine/wine64; else tarn_wine=wine; fi
}

wine_make_prefix() {
  local prefix=$1 arch=$2
  [ -f "$prefix/.ready" ] && return 0
  echo "creating the $arch Wine prefix in $prefix"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  (
    wine_env "$prefix" "$arch"
    "$tarn_wine" wineboot -i </dev/null >/dev/null 2>&1
    # Windows can be created without a display; a crash prints a backtrace
    # and ends the program instead of waiting on an invisible dialog.
    "$tarn_wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    "$tarn_wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
    wineserver -w
  )
  touch "$prefix/.ready"
}

# A test that needs a Windows nothing has run on yet (the kit's sample, the
# station installer) would make a prefix: 8 s (win32) to 15 s (win64) of
# CPU and 600 MB to 1.3 GB written. On a station of the test's own
# (TARN_STATION own or kept, where it may mount) PREFIX is instead an
# overlay on TEMPLATE, a prefix made once (here, if it is not there yet) that
# nothing runs in, and what the test writes lands in the station's /tmp.
# Elsewhere PREFIX is made.
wine_fresh_prefix() {
  local prefix=$1 arch=$2 template=$3 layers
  case ${TARN_STATION:-} in
    own | kept) ;;
    *) wine_make_prefix "$prefix" "$arch"; return ;;
  esac
  mkdir -p "$(dirname "$template")" || return 1
  (flock 8 && wine_make_prefix "$template" "$arch") 8>"$template.lock" || return 1
  layers=$(mktemp -d /tmp/.tarn-fresh.XXXXXX) || return 1
  mkdir -p "$prefix" && wine_overlay "$template" "$layers" "$prefix"
}

# wine_overlay LOWER LAYERS TARGET: LOWER seen at TARGET, what is written there
# going to LAYERS (upper and work directories made in it).
wine_overlay() {
  mkdir -p "$2/upper" "$2/work" &&
    mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$3"
}

# wine_drop_fresh_prefix PREFIX: its wineserver ended and, on a station, the
# overlay unmounted, so that a kept station's next test finds a plain
# directory; the layers stay in the station's /tmp until it ends.
wine_drop_fresh_prefix() {
  [ -d "$1" ] || return 0
  (wine_env "$1" && wine_stop_server)
  if mountpoint -q "$1" 2>/dev/null; then umount -l "$1"; fi
}

# Started by a program, the server and the system processes would inherit its
# stdout/stderr and keep a reader such as CTest waiting on the pipes long after
# the program ended. The lock keeps two starts in one prefix from racing; fd 9
# is closed for them, or services.exe would hold the lock.
#
# On a loaded machine a session's start has wedged now and then: a system
# program crashed into winedbg, and every process of the session, the test's
# too, then waited on the server until CTest's time-out. So each attempt is
# bounded, and where the server is this station's alone (TARN_STATION own or
# holding) a wedged one ends the session before the next. A start that fails
# at once (64-bit Wine's "failed to map the shared user data") is only made
# again: the session may already run the test's simulators.
wine_start_server() {
  exec 9>"$WINEPREFIX/.wine-run.lock"
  flock 9
  local try status
  for try in 1 2 3; do
    # A server of the prefix that still runs (it stays 30 s after its last
    # program) refuses a second one with status 2, and serves us.
    wineserver -p30 </dev/null >/dev/null 2>&1 9>&- || true
    status=0
    timeout -k 5 60 "$tarn_wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || status=$?
    [ "$status" -ne 0 ] && [ "$try" -lt 3 ] || break
    if [ "$status" -ne 124 ] && [ "$status" -ne 137 ]; then
      echo "wine_start_server: the session's start failed (status $status, attempt $try); making it again" >&2
      continue
    fi
    case ${TARN_STATION:-} in
      own | holding)
        echo "wine_start_server: the session did not start (attempt $try); starting it again" >&2
        wine_stop_server
        timeout 10 wineserver -w 2>/dev/null ;;
    esac
  done
  flock -u 9
  exec 9>&-
}

# 64-bit Wine 8 now and then fails to start a process before any of its code
# runs: "wine: failed to map the shared user data", status 1. Such a start is
# made again, a few times at most; a program that ran is never run twice. The
# program runs as a child, so a signal to the caller is handed on to it.
wine_run() {
  if [ "$WINEARCH" != win64 ]; then
    "$tarn_wine" "$@"
    return
  fi
  local err status try child=
  err=$(mktemp)
  trap '[ -n "$child" ] && kill "$child" 2>/dev/null' TERM INT HUP
  for try in 1 2 3 4 5; do
    "$tarn_wine" "$@" 0<&0 2>"$err" &
    child=$!
    status=0
    wait "$child" || status=$?
    # A handled signal ends the wait early; the program's own end counts.
    while kill -0 "$child" 2>/dev/null; do
      status=0
      wait "$child" || status=$?
    done
    if [ "$status" -eq 1 ] && grep -q 'failed to map the shared user data' "$err"; then
      echo "wine_run: Wine failed to start $1 (attempt $try), starting it again" >&2
      continue
    fi
    break
  done
  trap - TERM INT HUP
  cat "$err" >&2
  rm -f "$err"
  return "$status"
}

# Wine now and then dies of a segmentation fault (status 139) in the end of
# a process whose own code has all run: a GoogleTest case that printed
# "[  PASSED  ]" and no failure (seen a few times in some thousands of test
# processes, in both widths, most of them on a loaded machine). Such a case
# is run once more and the rerun's outcome is the case's: a pass forgives
# the crash, which is written to the crash log (wine_crash_log) for the
# suite's summary; a second crash fails the case.
wine_run_test() {
  local out status
  out=$(mktemp)
  wine_run "$@" | tee "$out"
  status=${PIPESTATUS[0]}
  if wine_passed_then_crashed "$status" "$out"; then
    echo "wine_run_test: Wine crashed (status 139) after the test had passed; running it once more" >&2
    wine_run "$@" | tee "$out"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ]; then
      echo "$(date '+%H:%M:%S') $(basename "$1") $(wine_gtest_filter "$@")" >>"$(wine_crash_log)"
    elif wine_passed_then_crashed "$status" "$out"; then
      echo "wine_run_test: Wine crashed after the test had passed again; the case fails" >&2
    fi
  fi
  # GoogleTest names the case before it runs any of it, and the rig's output
  # is unbuffered: a failure with nothing on stdout ended before the test.
  # 64-bit Wine also fails a start now and then with status 1 and no word on
  # either stream; such a start reached none of the test and is made once more.
  if [ "$status" -eq 1 ] && [ ! -s "$out" ]; then
    echo "wine_run_test: $1 ended with status 1 before GoogleTest printed anything; starting it once more" >&2
    wine_run "$@" | tee "$out"
    status=${PIPESTATUS[0]}
  fi
  if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
    echo "wine_run_test: $1 ended with status $status before GoogleTest printed anything" >&2
  fi
  rm -f "$out"
  return "$status"
}

# wine_passed_then_crashed STATUS OUTPUT_FILE
wine_passed_then_crashed() {
  [ "$1" -eq 139 ] && grep -q '^\[  PASSED  \] ' "$2" && ! grep -q '^\[  FAILED  \]' "$2"
}

wine_gtest_filter() {
  local arg
  for arg in "$@"; do
    case $arg in --gtest_filter=*) echo "${arg#--gtest_filter=}" ;; esac
  done
}

# The crashes forgiven in one run of a suite, a line each: $TARN_CRASH_LOG,
# else a file beside the prefix.
wine_crash_log() {
  echo "${TARN_CRASH_LOG:-$(dirname "$WINEPREFIX")/forgiven-crashes.log}"
}

# More forgiven crashes than this in one run fail the suite: a crash that
# turns common is a fault to find, not Wine's rare one.
tarn_max_forgiven_crashes=2

# wine_report_forgiven_crashes LOG: lists the crashes that LOG holds; fails
# when there are more than tarn_max_forgiven_crashes.
wine_report_forgiven_crashes() {
  local count=0
  [ -f "$1" ] && count=$(wc -l <"$1")
  echo "dev: $count crash(es) of Wine after a passed case forgiven (at most $tarn_max_forgiven_crashes)"
  if [ "$count" -gt 0 ]; then sed 's/^/dev:   forgiven: /' "$1"; fi
  if [ "$count" -gt "$tarn_max_forgiven_crashes" ]; then
    echo "dev: more than $tarn_max_forgiven_crashes forgiven crashes in one run: the suite fails"
    return 1
  fi
  return 0
}

wine_stop_server() {
  wineserver -k 2>/dev/null || true
}

# True where private mount, network and process namespaces can be had (as
# root), so that a test can have a station of its own (cmake/on-station).
wine_stations_possible() {
  unshare --mount --net --pid --fork true 2>/dev/null
}

# wine_end_stations POOL: ends the stations that cmake/on-station keeps in
# POOL, and every process in them. Their unshare is killed, which kills the
# first process of each (--kill-child) and with it the rest.
wine_end_stations() {
  local f pid
  for f in "$1"/*/unshare.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    # The pid of a station whose run was killed may be another process's now.
    if wine_is_unshare "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$1"
}

# wine_is_unshare PID: whether PID runs unshare (a station's first process).
wine_is_unshare() {
  [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") == unshare\ * ]]
}

# Run inside cmake/on-station's private namespaces: a station of its own for
# PREFIX. The loopback comes up, so the fixed ports (and every other) are
# free in here. A tmpfs covers /tmp, so the wineserver started in here has a
# server directory of its own (Wine makes the sockets in the server, so it
# must be a server of this namespace) and a fixed name in /tmp meets no
# other test's. PREFIX is seen through an overlay whose upper layer is in
# that tmpfs: what Wine writes there (the registry the wineserver saves,
# c:\users, the COM links in dosdevices) stays on this station and leaves
# the prefix as it was; its c:\Quelvane is empty. All of it goes with the
# namespaces.
wine_own_station() {
  local prefix=$1 layers=/tmp/.tarn-station
  ip link set lo up || return 1
  mount -t tmpfs -o mode=1777 tmpfs /tmp || return 1
  [ -d "$prefix/drive_c" ] || { echo "wine_own_station: no Wine prefix in $prefix" >&2; return 1; }
  wine_overlay "$prefix" "$layers" "$prefix" || return 1
  # Emptied in the overlay, not covered by a mount: a test may remove it.
  rm -rf "$prefix/drive_c/Quelvane"
  mkdir -p "$prefix/drive_c/Quelvane" || return 1
  # The prefix names its server directory under /tmp ("wineserver").
  if [ -f "$prefix/wineserver" ]; then
    mkdir -p -m 700 "/tmp/$(cat "$prefix/wineserver")" || return 1
  fi
}

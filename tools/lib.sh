# What dev and the scripts of tools/ share: the builds and their trees, the
# install step, the configure and build of one tree, and the layout check of
# the library code. Sourced (bash) after `set -euo pipefail`; sets `root`.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/cmake/wine-env.sh"

# usage: the comment block at the top of the running script, without its #.
usage() { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; }

# The builds, by the name the options use; commands take all of them unless
# told otherwise.
all_archs="x86 x64"
build_dir() {
  case $1 in
    x86) echo "${TARN_BUILD_DIR:-$root/build}" ;;
    x64) echo "${TARN_BUILD64_DIR:-$root/build64}" ;;
  esac
}
toolchain_file() {
  case $1 in
    x86) echo "$root/cmake/mingw-i686.cmake" ;;
    x64) echo "$root/cmake/mingw-x86_64.cmake" ;;
  esac
}
wine_arch() {
  case $1 in
    x86) echo win32 ;;
    x64) echo win64 ;;
  esac
}

# Sets `archs` from the --x86/--x64 options among the arguments (default: the
# given ones) and `rest` to the other arguments.
pick_archs() {
  local default=$1
  shift
  archs=()
  rest=()
  local arg
  for arg in "$@"; do
    case $arg in
      --x86) archs+=(x86) ;;
      --x64) archs+=(x64) ;;
      *) rest+=("$arg") ;;
    esac
  done
  [ ${#archs[@]} -gt 0 ] || read -r -a archs <<<"$default"
}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

have_tools() {
  local triple
  for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
    command -v ${triple}-g++-posix >/dev/null && command -v ${triple}-dlltool >/dev/null || return 1
  done
  command -v wine >/dev/null && command -v wineserver >/dev/null &&
  dpkg -s wine32:i386 >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ] &&
  command -v cmake >/dev/null && command -v flock >/dev/null && command -v ip >/dev/null &&
  command -v socat >/dev/null &&
  [ -f /usr/src/googletest/CMakeLists.txt ] &&
  command -v clang++-14 >/dev/null && dpkg -s libclang-rt-14-dev >/dev/null 2>&1 &&
  command -v clang-format >/dev/null
}

install_tools() {
  install_kit_tools
  install_station_tools
  have_tools && return 0
  echo "dev: installing the cross compilers, Wine and CMake"
  export DEBIAN_FRONTEND=noninteractive
  local pkgs=(g++-mingw-w64-i686-posix mingw-w64-i686-dev g++-mingw-w64-x86-64-posix
              mingw-w64-x86-64-dev wine wine32:i386 wine64 googletest
              clang-14 libclang-rt-14-dev)
  command -v cmake >/dev/null || pkgs+=(cmake)
  command -v flock >/dev/null || pkgs+=(util-linux)
  command -v ip >/dev/null || pkgs+=(iproute2)
  command -v socat >/dev/null || pkgs+=(socat)  # the serial printer test's pseudo-terminal
  command -v clang-format >/dev/null || pkgs+=(clang-format)
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${pkgs[@]}" </dev/null
}

# make_prefix ARCH PURPOSE: the prefix of one build for one purpose, with its
# c:\Quelvane.
make_prefix() {
  local prefix
  prefix=$(wine_prefix_for "$(build_dir "$1")" "$2")
  wine_make_prefix "$prefix" "$(wine_arch "$1")"
  mkdir -p "$prefix/drive_c/Quelvane"
}

# The station panel and its browser tests: Boost.Beast's headers (the HTTP
# side), Chromium with the CJK fonts, Node.js and puppeteer-core, which
# package-lock.json pins, in node_modules/.
install_station_tools() {
  local pkgs=()
  [ -f /usr/include/boost/beast.hpp ] || pkgs+=(libboost-dev)
  command -v chromium >/dev/null || pkgs+=(chromium)
  dpkg -s fonts-noto-cjk >/dev/null 2>&1 || pkgs+=(fonts-noto-cjk)
  command -v node >/dev/null || pkgs+=(nodejs)
  command -v npm >/dev/null || pkgs+=(npm)
  if [ ${#pkgs[@]} -gt 0 ]; then
    echo "dev: installing ${pkgs[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq "${pkgs[@]}" </dev/null
  fi
  [ -f "$root/node_modules/puppeteer-core/package.json" ] ||
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
}

# The kit's tools: NSIS for the installer, zip and unzip, pkg-config for the
# kit's test, LLVM's dlltool for the MSVC import library, clang-cl and
# lld-link for the MSVC-ABI host test.
missing_kit_packages() {
  command -v makensis >/dev/null || echo nsis
  command -v zip >/dev/null || echo zip
  command -v unzip >/dev/null || echo unzip
  command -v pkg-config >/dev/null || echo pkgconf
  command -v llvm-dlltool >/dev/null || command -v llvm-dlltool-14 >/dev/null || echo llvm
  command -v clang-cl >/dev/null || command -v clang-cl-14 >/dev/null ||
    command -v clang-14 >/dev/null || echo clang
  command -v lld-link >/dev/null || command -v lld-link-14 >/dev/null || echo lld
}

install_kit_tools() {
  local pkgs
  pkgs=$(missing_kit_packages)
  [ -z "$pkgs" ] && return 0
  echo "dev: installing the packaging tools:" $pkgs
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq $pkgs </dev/null
}

# CMake's configure step, again whenever a toolchain file or a CMakeLists.txt
# is newer than the cache.
configure() {
  local build toolchain cache
  build=$(build_dir "$1")
  toolchain=$(toolchain_file "$1")
  cache=$build/CMakeCache.txt
  if [ -f "$cache" ] && [ ! "$toolchain" -nt "$cache" ] &&
     [ ! "$root/cmake/mingw-w64.cmake" -nt "$cache" ] &&
     [ -z "$(find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
              -name CMakeLists.txt -newer "$cache" -print -quit)" ]; then
    return 0
  fi
  # The 32-bit tree's installer test takes the 64-bit kit from the other tree.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DTARN_KIT64_BUILD_DIR="$(build_dir x64)"
  # CMake leaves a cache it did not change as it was: without this every later
  # build would configure again, and each test run would list every test
  # program's cases under Wine anew.
  touch "$cache"
}

build_one() {
  install_tools
  make_prefix "$1" test
  # The kit tests' fresh prefixes lie over this one (wine_fresh_prefix).
  wine_make_prefix "$(wine_prefix_for "$(build_dir "$1")" fresh)" "$(wine_arch "$1")"
  configure "$1"
  cmake --build "$(build_dir "$1")" --parallel "$(nproc)"
}

# build_archs: build_one for each of `archs`.
build_archs() {
  local arch
  for arch in "${archs[@]}"; do build_one "$arch"; done
}

# The library's sources that .clang-format lays out. The public header keeps
# the alignment made by hand for hosts (and CMake reads the version there).
library_sources() {
  git -C "$root" ls-files -z 'src/*.cpp' 'src/*.h' |
    (cd "$root" && xargs -0 realpath)
}

check_format() {
  library_sources | xargs clang-format --dry-run --Werror 2>/dev/null && return 0
  echo "dev: the library code is not formatted; tools/format lays it out. Lines:" >&2
  library_sources | xargs clang-format --dry-run 2>&1 | grep -o '^/[^:]*:[0-9]*' | sort -u >&2
  return 1
}

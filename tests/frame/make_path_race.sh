#!/usr/bin/env bash
# Builds make_path_race.cpp with the library's make_path natively under
# ThreadSanitizer and runs it; a reported race fails it.
# usage: make_path_race.sh SOURCE_DIR
set -eu
src=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
clang++-14 -std=c++17 -O1 -g -fsanitize=thread -I"$src/src" -I"$src/include" \
  "$src/tests/frame/make_path_race.cpp" "$src/src/local/base_dir.cpp" -o "$out/race"
TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$out/race"

#!/usr/bin/env bash
# Every relative link between the Markdown files of the tree resolves: the
# file it names exists, and the heading its #anchor names is in that file
# (the anchor as GitHub makes it from the heading's text).
#   links_test.sh SOURCE_DIR
# First it shows on a small tree of its own that a broken file and a broken
# anchor are each reported, so the check cannot pass by finding nothing.
set -euo pipefail

# anchors FILE: the anchor of each heading outside fenced code, one a line.
anchors() {
  awk '/^```/ { fenced = !fenced; next }
       !fenced && /^#+ / {
         t = tolower($0); sub(/^#+ +/, "", t)
         gsub(/[^a-z0-9 _-]/, "", t); gsub(/ /, "-", t); print t
       }' "$1"
}

# links FILE: each link target of the file outside fenced code and inline
# code, one a line.
links() {
  awk '/^```/ { fenced = !fenced; next }
       !fenced {
         line = $0; gsub(/`[^`]*`/, "", line)
         while (match(line, /\]\([^) ]+\)/)) {
           print substr(line, RSTART + 2, RLENGTH - 3)
           line = substr(line, RSTART + RLENGTH)
         }
       }' "$1"
}

# check_tree DIR FILES...: prints each broken link; non-zero when there is one.
check_tree() {
  local dir=$1 file target path anchor status=0
  shift
  for file in "$@"; do
    while IFS= read -r target; do
      case $target in http://*|https://*|mailto:*) continue ;; esac
      path=${target%%#*}
      anchor=
      [ "$path" = "$target" ] || anchor=${target#*#}
      if [ -z "$path" ]; then
        path=$dir/$file
      else
        path=$(dirname "$dir/$file")/$path
      fi
      if [ ! -e "$path" ]; then
        echo "$file: $target: no such file"
        status=1
      elif [ -n "$anchor" ] && ! anchors "$path" | grep -qxF -- "$anchor"; then
        echo "$file: $target: no such heading"
        status=1
      fi
    done < <(links "$dir/$file")
  done
  return $status
}

fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
mkdir -p "$fixture/docs"
printf '# Top\n\n[ok](docs/b.md#the-part) [file](docs/gone.md) [anchor](docs/b.md#nowhere)\n' >"$fixture/a.md"
printf '# B\n\n```sh\n# not a heading\n```\n\n## The part\n\n[back](../a.md#top) [code](#not-a-heading)\n' >"$fixture/docs/b.md"
if out=$(check_tree "$fixture" a.md docs/b.md); then
  echo "FAIL: the broken links of the fixture were not found"; exit 1
fi
expected='a.md: docs/gone.md: no such file
a.md: docs/b.md#nowhere: no such heading
docs/b.md: #not-a-heading: no such heading'
[ "$out" = "$expected" ] || { echo "FAIL: the fixture gave:"; echo "$out"; exit 1; }
echo "the fixture's three broken links are found"

source_dir=$(cd "$1" && pwd)
mapfile -t files < <(git -C "$source_dir" ls-files '*.md')
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no Markdown files in $source_dir"; exit 1; }
check_tree "$source_dir" "${files[@]}"
echo "every relative link of ${#files[@]} Markdown files resolves"

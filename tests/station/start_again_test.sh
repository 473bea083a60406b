#!/usr/bin/env bash
# `tools/station` started again while the Wine server of the last one still
# runs (it stays 30 s after its last program): the server start must pass
# under `set -e`, as tools/station runs it, instead of ending it with status 2.
#   start_again_test.sh SOURCE_DIR PREFIX
set -euo pipefail
source "$1/cmake/wine-env.sh"
wine_env "$2"
(wine_start_server)
echo "the server of $2 runs"
(wine_start_server)
echo "started again while it runs: passed"

#!/usr/bin/env bash
# Configures and builds into build/ (warnings are errors). Arguments go to the
# configuration, e.g. -DQUILLMARSH_TEST_SHARDS=4.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DQUILLMARSH_WERROR=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"

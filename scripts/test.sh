#!/usr/bin/env bash
# Sets up, builds and runs every test. The one command CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Each test program runs as four ctest entries (gtest shards), not one per
# test: starting a program a thousand times costs more than the tests.
bash scripts/build.sh -DQUILLMARSH_TEST_SHARDS=4
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900
bash scripts/test-sanitized.sh

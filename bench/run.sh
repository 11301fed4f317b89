#!/usr/bin/env bash
# Builds a release build and runs every benchmark: the program path against
# cp -r + sync, perl and (when installed) tidy; the tag scan against memcpy;
# the windows at scale. Corpora are generated once into build/bench-data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh perl findutils
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BENCH=ON -DQUILLMARK_TESTS=OFF >/dev/null
cmake --build build/bench --target qm-bench quillmark-cli
exec build/bench/bin/qm-bench all --work build/bench-data "$@"

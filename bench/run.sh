#!/usr/bin/env bash
# Builds a release build and runs every benchmark: the rows that run whole
# processes (bench/rows.py: the command line against perl on tmpfs and against
# cp -r + sync on disk, the window's program path, system calls per file, page
# faults, peak memory on one large file, the names-only kernel), then the tag
# scan against memcpy, the codecs and the windows at scale (qm-bench all).
# Corpora are generated once into build/bench-data.
#
#   bash bench/run.sh [--quick] [--rounds N] [--only ROW,...]
#   bash bench/run.sh --old OLD_BUILD [--quick] ...
#
# --old runs each process row with the older build and this one alternating
# (medians of 5 rounds unless --quick or --rounds) and prints old, new and
# new / old; OLD_BUILD holds bin/quillmark-cli and bin/qm-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh perl findutils python3 strace
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BENCH=ON -DQUILLMARK_TESTS=OFF >/dev/null
cmake --build build/bench --target qm-bench quillmark-cli

quick=()
in_memory=1
for arg in "$@"; do
    case $arg in
        --quick) quick=(--quick) ;;
        --old | --only) in_memory=0 ;;
    esac
done
python3 bench/rows.py --build build/bench --work build/bench-data "$@"
# The in-memory rows of this build alone, unless rows were chosen or an older build is compared.
if [ "$in_memory" = 1 ]; then
    build/bench/bin/qm-bench all "${quick[@]}"
fi

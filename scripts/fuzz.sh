#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one for the given number of
# seconds (default 30). New inputs are kept in build/fuzz/corpus-*, seeded
# from fuzz/corpus-*; a failing input is saved as build/fuzz/crash-*.
#   bash scripts/fuzz.sh 3600    # an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
bash scripts/install-deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMARK_FUZZ=ON -DQUILLMARK_TESTS=OFF -DQUILLMARK_SANITIZE=address,undefined >/dev/null
cmake --build build/fuzz --target fuzz_convert fuzz_scan fuzz_names fuzz_bytes fuzz_diff

# The file target writes a file per input: a memory file system keeps that fast.
export TMPDIR=/dev/shm
[ -d /dev/shm ] && [ -w /dev/shm ] || export TMPDIR=/tmp
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in convert scan names bytes diff; do
    corpus=build/fuzz/corpus-$target
    mkdir -p "$corpus"
    cp -n fuzz/corpus-$target/* "$corpus"/ 2>/dev/null || true
    echo "fuzzing $target for $seconds s"
    build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
        -artifact_prefix=build/fuzz/crash-$target- "$corpus" 2>&1 | grep -E "^(Done|stat::number_of_executed_units|==|SUMMARY)|property failed|disagrees|changed"
done

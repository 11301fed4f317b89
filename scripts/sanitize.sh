#!/usr/bin/env bash
# Builds Quillmark and its tests with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer in build/asan, and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_SANITIZE=address,undefined >/dev/null
cmake --build build/asan
cd build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 1800

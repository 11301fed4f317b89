#!/usr/bin/env bash
# Builds Quillmark and its tests with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer in build/asan, and runs every test there; then with
# ThreadSanitizer in build/tsan, and runs the tests whose work crosses threads.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_SANITIZE=address,undefined >/dev/null
cmake --build build/asan
(
    cd build/asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 1800
)

# ThreadSanitizer runs five to fifteen times slower, so it runs only the tests
# in which the program's work crosses threads: tst_writer (the writer's pool),
# tst_concurrency (saves side by side, and stops), tst_procedure (the
# conversion of one file of a run), tst_mainwindow and tst_saving (the
# window's run with its read-ahead, and saving while the window paints),
# tst_cli (the command line's read-ahead and its saves). The other suites
# stay out for time: most run on one thread; tst_faults saves through the same
# writer's pool, under injected faults, and is the longest of them. The tests start programs of their own, which fork while
# threads run: die_after_fork=0 lets the child go on to exec them. A longer
# history (history_size=7) lets a report show where its earlier access was,
# which the entries of tsan.supp that name a Qt function need.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_SANITIZE=thread >/dev/null
cmake --build build/tsan
cd build/tsan
TSAN_OPTIONS="halt_on_error=1:history_size=7:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/../../scripts/tsan.supp" \
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 3600 \
    -R '^(tst_writer|tst_concurrency|tst_procedure|tst_mainwindow|tst_saving|tst_cli)$'

# Sourced by the shell-script tests, which ctest starts as
#   bash TEST.sh QUILLMARK_CLI SOURCE_DIR [MORE...]
# Sets cli and source_dir, puts the quillmark-cli under test first on PATH,
# counts failures and what could not be tried, and ends the test as ctest
# expects (0 passed, 1 failed, 77 skipped).
set -uo pipefail
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$2" && pwd)
export PATH="$(dirname "$cli"):$PATH"
export LC_ALL=C.UTF-8
failures=0
skipped=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# finish MESSAGE: the end of the test; MESSAGE says what passed.
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures failures"
        exit 1
    fi
    if [ ${#skipped[@]} -gt 0 ]; then
        printf 'not tried: %s\n' "${skipped[@]}"
        exit 77
    fi
    echo "$1"
    exit 0
}

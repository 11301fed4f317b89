# Sourced by the shell-script tests: counts failures and what could not be
# tried, and ends the test as ctest expects (0 passed, 1 failed, 77 skipped).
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

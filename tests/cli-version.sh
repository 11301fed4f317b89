#!/usr/bin/env bash
# quillmark-cli --version prints the version of project(VERSION), and so
# does the header of the manual page.
#   cli-version.sh QUILLMARK_CLI SOURCE_DIR VERSION PAGE
set -uo pipefail
cli=$1 version=$3 page=$4
failures=0
out=$("$cli" --version)
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: --version ended with status $status"; failures=$((failures + 1)); }
[ "$out" = "quillmark-cli $version" ] || { echo "FAIL: --version printed \"$out\", not \"quillmark-cli $version\""; failures=$((failures + 1)); }
footer=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | tail -1)
[[ $footer == "Quillmark $version "* ]] || { echo "FAIL: the manual page ends in \"$footer\""; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "quillmark-cli $version"
[ "$failures" -eq 0 ]

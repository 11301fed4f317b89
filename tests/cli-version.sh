#!/usr/bin/env bash
# quillmark-cli --version prints the version of project(VERSION), and so
# does the header of the manual page.
#   cli-version.sh QUILLMARK_CLI SOURCE_DIR VERSION PAGE
source "$(dirname "$0")/script-test.sh"
version=$3 page=$4
out=$("$cli" --version)
status=$?
[ "$status" -eq 0 ] || fail "--version ended with status $status"
[ "$out" = "quillmark-cli $version" ] || fail "--version printed \"$out\", not \"quillmark-cli $version\""
footer=$(MANWIDTH=80 man -l "$page" 2>/dev/null | tail -1)
[[ $footer == "Quillmark $version "* ]] || fail "the manual page ends in \"$footer\""
finish "quillmark-cli $version"

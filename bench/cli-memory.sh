#!/usr/bin/env bash
# Peak memory of quillmark-cli on one large file, in every mode, against the
# target of 2 x the file's size + 100 MB. The files are generated into a
# scratch folder (default /tmp) and removed afterwards.
#
#   bench/cli-memory.sh [CLI] [MB]      CLI: default build/bench/bin/quillmark-cli
#                                       MB: size of the large file, default 2000
set -euo pipefail
cli=$(realpath "${1:-build/bench/bin/quillmark-cli}")
megabytes=${2:-2000}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-memory.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Lines of tags and text, and nested svg for the names-only tokenizer.
python3 - "$megabytes" <<'EOF'
import sys
size = int(sys.argv[1]) * 1000 * 1000
line = b'<p class=Note>Some text of a page, with <a href="x.html">a link</a> in it.</p>\n'
with open('large.htm', 'wb') as f:
    block = line * (16 * 1024 * 1024 // len(line))
    written = 0
    while written + len(block) <= size:
        f.write(block)
        written += len(block)
    f.write(line * ((size - written) // len(line)))
svg = b'<svg viewBox="0 0 10 10"><g Class=a>'
with open('nested-svg.htm', 'wb') as f:
    f.write(svg * (50 * 1000 * 1000 // len(svg)))  # nested to the end, never closed
EOF

row() { # name file command...
    local name=$1 file=$2
    shift 2
    local bytes kb limit
    bytes=$(stat -c %s "$file")
    /usr/bin/time -f '%M' -o time.out "$@" >/dev/null 2>err.out || [ $? -le 1 ] || { cat err.out; exit 1; }
    kb=$(tail -1 time.out)
    limit=$(( (2 * bytes + 100 * 1024 * 1024) / 1024 ))
    printf '  %-40s %8.1f MB  (target < %.1f MB) %s\n' "$name" "$(echo "$kb / 1024" | bc -l)" \
        "$(echo "$limit / 1024" | bc -l)" "$([ "$kb" -lt "$limit" ] && echo ok || echo OVER)"
}

echo "Peak resident memory of quillmark-cli, $(stat -c %s large.htm) bytes"
row "--check" large.htm "$cli" --check --quiet large.htm
row "--dry-run" large.htm "$cli" --dry-run --quiet large.htm
row "--diff" large.htm "$cli" --diff --quiet large.htm
mkdir out
row "--output" large.htm "$cli" --output out --quiet large.htm
rm -rf out
row "--in-place" large.htm "$cli" --in-place --quiet large.htm
row "- (standard input)" large.htm sh -c '"$0" - < large.htm' "$cli"
row "--names-only --check, nested svg" nested-svg.htm "$cli" --names-only --check --quiet nested-svg.htm

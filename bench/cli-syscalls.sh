#!/usr/bin/env bash
# System calls per file of quillmark-cli --output (into a fresh folder) and
# --in-place, and of cp -r, counted with strace -c -f. What the command line
# makes whatever the number of files (loading libraries, starting threads) is
# measured on an empty folder and subtracted.
#
#   bench/cli-syscalls.sh [CLI] [CORPUS]   CLI: default build/bench/bin/quillmark-cli
#                                          CORPUS: default build/bench-data/corpus-a,
#                                          or 2,000 small generated pages
set -euo pipefail
command -v strace >/dev/null || { echo "strace is not installed (Debian package strace)" >&2; exit 1; }
cli=$(realpath "${1:-build/bench/bin/quillmark-cli}")
corpus=${2:-build/bench-data/corpus-a}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-syscalls.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ -d "$corpus" ]; then
    corpus=$(realpath "$corpus")
else
    corpus=$scratch/corpus
    python3 - "$corpus" <<'PY'
import os, sys
for i in range(2000):
    folder = os.path.join(sys.argv[1], f"d{i // 100:02}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"p{i:04}.htm"), "w") as f:
        f.write('<p class=Note>Some text of a page, <a href="x.html">a link</a>.</p>\n' * (20 + i % 50))
PY
fi
files=$(find "$corpus" -type f | wc -l)
cd "$scratch"

calls() { # the total of strace -c -f for a command
    strace -c -f -o counts.txt "$@" >/dev/null 2>&1 || [ $? -le 1 ]
    awk '$NF == "total" { print $4 }' counts.txt
}
mkdir empty fixed-out
fixed=$(calls "$cli" --lower --output fixed-out --ext '*' --quiet empty)
mkdir out
output=$(calls "$cli" --lower --output out --keep-subfolders --ext '*' --quiet "$corpus")
cp -r "$corpus" inplace
inplace=$(calls "$cli" --lower --in-place --ext '*' --quiet inplace)
copy=$(calls cp -r "$corpus" copy)
per() { echo "scale=1; ($1 - ${2:-0}) / $files" | bc -l; }
echo "System calls per file, $files files (the command line's $fixed fixed calls subtracted)"
printf '  %-52s %6s  (target <= 10)\n' "quillmark-cli --output, fresh folder" "$(per "$output" "$fixed")"
printf '  %-52s %6s  (target <= 10)\n' "quillmark-cli --in-place" "$(per "$inplace" "$fixed")"
printf '  %-52s %6s\n' "cp -r" "$(per "$copy")"

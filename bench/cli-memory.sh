#!/usr/bin/env bash
# Peak memory of quillmark-cli on one large file, in every mode, against the
# target of 2 x the file's size + 100 MB: the memory row of bench/rows.py
# alone. The large file is generated once into build/bench-data/memory.
#
#   bench/cli-memory.sh [CLI] [MB]      CLI: default build/bench/bin/quillmark-cli
#                                       (qm-bench beside it); MB: size of the large
#                                       file, default 2000
set -euo pipefail
cli=$(realpath "${1:-build/bench/bin/quillmark-cli}")
megabytes=${2:-2000}
exec python3 "$(dirname "$0")/rows.py" --build "$(dirname "$(dirname "$cli")")" --only memory --memory-mb "$megabytes"

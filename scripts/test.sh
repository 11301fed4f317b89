#!/usr/bin/env bash
# Installs what is missing, builds Quillmark with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh parallel python3-html5lib man-db patch rsync bash-completion zsh fish pre-commit git
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TESTS=ON
cmake --build build/tests
cd build/tests
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900

#!/usr/bin/env bash
# Installs what is missing, builds Quillmark with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
# The fonts give the preview tests Devanagari and Thai to shape.
bash scripts/install-deps.sh parallel python3-html5lib nodejs node-parse5 fonts-lohit-deva fonts-thai-tlwg \
    man-db patch rsync bash-completion zsh fish pre-commit git
# The names tests compare with parse5 and html5lib: stop here if they cannot run.
NODE_PATH=/usr/share/nodejs node -e "require('parse5')" || { echo "parse5 does not load (Debian packages nodejs, node-parse5)" >&2; exit 1; }
/usr/bin/python3 -c "import html5lib" || { echo "html5lib does not load (Debian package python3-html5lib)" >&2; exit 1; }
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TESTS=ON
cmake --build build/tests
cd build/tests
# Each test runs up to three times and must pass every time, so that a test
# that passes only sometimes shows.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 --repeat until-fail:3

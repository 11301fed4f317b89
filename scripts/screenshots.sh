#!/usr/bin/env bash
# Starts the real program under Xvfb and saves screenshots of the splash, the
# main window and the results window (after a run over the sample files) in
# docs/screenshots. Needs the packages xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb xauth xdotool imagemagick
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TESTS=OFF >/dev/null
cmake --build build/release >/dev/null

out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work
export QT_QPA_PLATFORM=xcb

visible_window() { xdotool search --sync --onlyvisible --name '^Quillmark$' | tail -n 1; }
shoot() { import -window "$(visible_window)" "$out/$1.png"; echo "saved $out/$1.png"; }
# Clicks a point given in the window's own twips, as the design gives them.
click_twips() { xdotool mousemove --window "$(visible_window)" $(($1 / 15)) $(($2 / 15)) click 1; }

build/release/bin/quillmark &
app=$!
sleep 1.5
shoot splash
sleep 4
shoot main-window-empty

click_twips 6000 3512          # "Load Sample/Example Files"
sleep 1
xdotool key Escape             # "No" to opening the sample folder
sleep 0.5
click_twips 1600 4590          # "Change To Lowercase"
sleep 0.3
shoot main-window
click_twips 4020 5182          # "Start Changing"
sleep 1.5
click_twips 2000 1125           # preview the fourth file
sleep 0.5
shoot results-window

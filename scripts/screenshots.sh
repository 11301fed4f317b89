#!/usr/bin/env bash
# Starts the real program under Xvfb and saves screenshots of the splash, the
# main window and the results window in docs/screenshots, then the preview of
# a page in Arabic, Hebrew and Hindi with a selection, and the main window
# under a dark desktop theme. The sample pages and that page are staged as a
# small site in the home folder of a demo user, so that the windows show
# ordinary paths, and the program starts in its default mode. Needs root (it
# makes /home/ana for the run) and the packages it installs: xvfb, xdotool,
# imagemagick, the fonts of the scripts and Qt's GTK theme for the dark one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb xauth xdotool imagemagick fonts-wqy-microhei fonts-dejavu-core \
    fonts-lohit-deva qt6-gtk-platformtheme
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TESTS=OFF >/dev/null
cmake --build build/release >/dev/null

out=docs/screenshots
mkdir -p "$out"
demo=/home/ana
if [ -e "$demo" ]; then
    echo "$demo exists already; the screenshots need a home folder of their own" >&2
    exit 1
fi
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$demo"' EXIT
site=$demo/Documents/site
mkdir -p "$site/news" "$demo/.config"
cp Samples/01-welcome.htm "$site/index.htm"
cp Samples/02-script-and-style.html "$site/scripts.html"
cp Samples/03-comments-and-entities.htm "$site/news/comments.htm"
cp Samples/04-international-utf8.html "$site/news/international.html"
cp Samples/05-utf16-page.htm "$site/news/japanese.htm"
cp Samples/06-windows-1252.htm "$site/legacy.htm"
cat >"$site/news/world.html" <<'PAGE'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>World</title></head>
<body>
<p dir="rtl" lang="ar">مرحبا بالعالم، هذه صفحة تجريبية.</p>
<p dir="rtl" lang="he">שלום עולם, and some English in the middle, עוד טקסט.</p>
<p lang="hi">नमस्ते दुनिया, यह एक परीक्षण पृष्ठ है।</p>
<p lang="en">Tags change case; the text between them stays as it is.</p>
</body></html>
PAGE

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display HOME=$demo XDG_CONFIG_HOME=$demo/.config XDG_RUNTIME_DIR=$demo
export QT_QPA_PLATFORM=xcb

visible_window() { xdotool search --sync --onlyvisible --name '^Quillmark$' | tail -n 1; }
shoot() { import -window "$(visible_window)" "$out/$1.png"; echo "saved $out/$1.png"; }
# Clicks a point given in the window's own twips, as the design gives them.
click_twips() { xdotool mousemove --window "$(visible_window)" $(($1 / 15)) $(($2 / 15)) click 1; }
# Drags the mouse from one point to another, in twips.
drag_twips() {
    local window
    window=$(visible_window)
    xdotool mousemove --window "$window" $(($1 / 15)) $(($2 / 15)) mousedown 1
    xdotool mousemove --window "$window" $(($3 / 15)) $(($4 / 15)) sleep 0.2 mouseup 1
}

(cd "$demo/Documents" && exec "$OLDPWD/build/release/bin/quillmark" site) &
app=$!
sleep 1.5
shoot splash
sleep 4.5
shoot main-window
click_twips 4020 5182          # "Start Changing"
sleep 1.5
click_twips 2000 1125          # preview the fourth file
sleep 0.5
shoot results-window

# The page in three scripts: its row is the last of the list. A drag in the
# preview selects from the Arabic line into the Hindi one.
click_twips 2000 500
xdotool key --window "$(visible_window)" End
sleep 0.5
drag_twips 3000 2700 2200 3300
sleep 0.5
shoot results-window-scripts

# The main window again, under a dark desktop theme.
kill "$app"
wait "$app" 2>/dev/null || true
(cd "$demo/Documents" && QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark exec "$OLDPWD/build/release/bin/quillmark" site) &
app=$!
sleep 6
shoot main-window-dark

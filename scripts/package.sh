#!/usr/bin/env bash
# Builds the Debian package, checks it as Debian checks packages (lintian,
# desktop-file-validate, appstreamcli), installs it on this machine, uses both
# programs as installed, removes it again and checks that nothing is left.
# Needs root, for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh dpkg-dev lintian desktop-file-utils appstream file pkg-config bash-completion zsh fish

build=build/package
rm -rf "$build/_CPack_Packages" "$build"/quillmark_*.deb
# Debian's own hardening flags, as a package build gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TESTS=OFF \
          -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/quillmark_*_*.deb)
echo "built $deb"

echo "--- lintian"
lintian --fail-on error,warning --display-info "$deb"
echo "--- desktop-file-validate"
desktop-file-validate packaging/quillmark.desktop
echo "--- appstreamcli validate"
appstreamcli validate --no-net "$build/packaging/example.marrowfen.Quillmark.metainfo.xml"

echo "--- install"
DEBIAN_FRONTEND=noninteractive apt-get install -y "./$deb"
files=$(mktemp)
dpkg-query -L quillmark >"$files"
version=$(dpkg-query -W -f='${Version}' quillmark)
[ "$(quillmark-cli --version)" = "quillmark-cli $version" ] || { echo "quillmark-cli --version does not say $version"; exit 1; }
echo "quillmark-cli --version says $version"
# The shell completions, where bash-completion, zsh and fish look for them.
bash_completions=$(pkg-config --variable=completionsdir bash-completion)
for path in "$bash_completions/quillmark-cli" /usr/share/zsh/vendor-completions/_quillmark-cli \
            /usr/share/fish/vendor_completions.d/quillmark-cli.fish; do
    grep -qx "$path" "$files" || { echo "the package does not carry $path"; exit 1; }
done
# Each shell finds the completion by itself and offers --ext's values. Each
# shell's offer is read whole before grep looks at it: with pipefail, grep -q
# leaving at the first line would fail the pipe whenever the shell had more to write.
offered=$(bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion quillmark-cli &&
         COMP_WORDS=(quillmark-cli --ext "") COMP_CWORD=2 COMP_LINE="quillmark-cli --ext " COMP_POINT=20 &&
         _quillmark_cli quillmark-cli "" --ext && printf "%s\n" "${COMPREPLY[@]}"') &&
    grep -qx htm <<<"$offered" || { echo "bash does not complete quillmark-cli --ext"; exit 1; }
[ "$(zsh -fc 'autoload -Uz compinit && compinit -u -D && print -r -- $_comps[quillmark-cli]')" = _quillmark-cli ] ||
    { echo "zsh does not find _quillmark-cli"; exit 1; }
offered=$(fish -c 'complete -C "quillmark-cli --ext "' | cut -f1) && grep -qx htm <<<"$offered" ||
    { echo "fish does not complete quillmark-cli --ext"; exit 1; }
echo "bash, zsh and fish complete quillmark-cli from the installed files"
work=$(mktemp -d)
trap 'rm -rf "$work" "$files"' EXIT
quillmark-cli --lower --ext '*' --output "$work" --quiet /usr/share/quillmark/Samples
converted=$(find "$work" -type f | wc -l)
shipped=$(find /usr/share/quillmark/Samples -type f | wc -l)
[ "$converted" -eq "$shipped" ] && [ "$converted" -gt 0 ] || { echo "converted $converted of $shipped samples"; exit 1; }
echo "quillmark-cli converted the $converted installed samples"
[ "$(QT_QPA_PLATFORM=offscreen quillmark --data-folder)" = /usr/share/quillmark ]
echo "quillmark finds its files in /usr/share/quillmark"
# The window program starts with the samples in its list and keeps running until stopped.
status=0
QT_QPA_PLATFORM=offscreen HOME="$work" timeout 3 quillmark /usr/share/quillmark/Samples || status=$?
[ "$status" -eq 124 ] || { echo "quillmark ended with status $status instead of running"; exit 1; }
echo "quillmark ran until stopped"

echo "--- remove"
DEBIAN_FRONTEND=noninteractive apt-get purge -y quillmark
left=0
while read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then echo "left behind: $path"; left=1; fi
done <"$files"
for folder in /usr/share/quillmark /usr/share/doc/quillmark; do
    if [ -e "$folder" ]; then echo "left behind: $folder"; left=1; fi
done
[ "$left" -eq 0 ]
echo "the package is gone without a trace"

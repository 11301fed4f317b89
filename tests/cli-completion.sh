#!/usr/bin/env bash
# The shell completions of quillmark-cli, tried in the shells themselves.
#   cli-completion.sh QUILLMARK_CLI SOURCE_DIR
# Each completion must offer exactly the options that `quillmark-cli --help`
# prints; for `--ext` it offers extensions, the last item of a comma list
# included; for `--output`, folders. Bash is tried with and without Debian's
# bash-completion loaded; zsh through its completion system on a
# pseudo-terminal; fish with `complete -C`. A shell that is not installed is
# left out and the test reports itself skipped (exit 77).
source "$(dirname "$0")/script-test.sh"
completion=$source_dir/cli/completion

# Options that a completion offers before --help prints them: this branch's
# command line does not have them yet. An option --help prints is never
# excused, so a completion that misses a new option fails here.
not_in_help_yet=(--diff --follow)

source "$(dirname "$0")/script-test.sh"

# The option column of Qt's help: "  -h, --help    Show ..." or
# "  --ext <EXT>    The ...": every -x and --xyz before the description.
help_options=$("$cli" --help | sed -nE 's/^  (-[^ ]*( [^ ]+)*)  .*$/\1/p' | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' |
    tr -d ' ,' | sort -u)
[ -n "$help_options" ] || { echo "FAIL: no options found in the output of --help"; exit 1; }
expected=$( (echo "$help_options"; printf '%s\n' "${not_in_help_yet[@]}") | sort -u)
for option in "${not_in_help_yet[@]}"; do
    grep -qx -- "$option" <<<"$help_options" || echo "note: $option is offered though --help does not print it yet"
done

# compare WHAT EXPECTED ACTUAL: the two sorted lists are the same.
compare() {
    local missing extra
    missing=$(comm -23 <(echo "$2") <(echo "$3"))
    extra=$(comm -13 <(echo "$2") <(echo "$3"))
    [ -z "$missing" ] || fail "$1: not offered: $(echo $missing)"
    [ -z "$extra" ] || fail "$1: offered, but not an option of --help: $(echo $extra)"
}
# has WHAT LIST WORD...: each word is in the list.
has() {
    local what=$1 list=$2 word
    shift 2
    for word in "$@"; do
        grep -qxF -- "$word" <<<"$list" || fail "$what: \"$word\" is not offered (offered: $(echo $list))"
    done
}
# lacks WHAT LIST WORD...: no word is in the list.
lacks() {
    local what=$1 list=$2 word
    shift 2
    for word in "$@"; do
        grep -qxF -- "$word" <<<"$list" && fail "$what: \"$word\" is offered"
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/site/sub"
echo '<P>x</P>' >"$work/site/page.htm"
echo 'site/page.htm' >"$work/list.txt"
cd "$work"

# --- bash: the function the completion registers, called as bash calls it.
bash_complete() { # LOAD_BASH_COMPLETION WORD...: COMPREPLY, one a line
    local load=$1
    shift
    bash --norc --noprofile -c '
        load=$1 file=$2; shift 2
        if [ "$load" = yes ]; then source /usr/share/bash-completion/bash_completion || exit 3; fi
        source "$file" || exit 3
        spec=$(complete -p quillmark-cli) || exit 3
        function=${spec#*-F }; function=${function%% *}
        COMP_WORDS=(quillmark-cli "$@"); COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
        "$function" quillmark-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' bash "$load" "$completion/quillmark-cli.bash" "$@" | sed '/^$/d'
}
bash -n "$completion/quillmark-cli.bash" || fail "bash: syntax"
loads=(no)
if [ -f /usr/share/bash-completion/bash_completion ]; then
    loads+=(yes)
else
    skipped+=("bash with bash-completion loaded (package bash-completion is not installed)")
fi
for load in "${loads[@]}"; do
    what="bash (bash-completion loaded: $load)"
    compare "$what: options" "$expected" "$(bash_complete "$load" - | sort -u)"
    out=$(bash_complete "$load" --ext '')
    has "$what: --ext" "$out" htm html xhtml '\*'
    lacks "$what: --ext" "$out" site list.txt
    has "$what: --ext comma list" "$(bash_complete "$load" --ext htm,x)" htm,xhtml htm,xml
    lacks "$what: --ext comma list" "$(bash_complete "$load" --ext htm,x)" xhtml
    has "$what: --lower --ext h" "$(bash_complete "$load" --lower --ext h)" htm html
    out=$(bash_complete "$load" --output '')
    has "$what: --output" "$out" site
    out=$(bash_complete "$load" --output site/)
    has "$what: --output site/" "$out" site/sub
    lacks "$what: --output site/" "$out" site/page.htm
    has "$what: --files-from" "$(bash_complete "$load" --files-from '')" list.txt -
    has "$what: paths" "$(bash_complete "$load" --lower site/)" site/page.htm site/sub
    has "$what: --jobs" "$(bash_complete "$load" --jobs '')" 1
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
    has "bash: --ext=h" "$(bash_complete yes --ext=h)" htm html
fi

# --- zsh
if command -v zsh >/dev/null; then
    zsh_complete() { zsh -f "$source_dir/tests/zsh-complete.zsh" "$completion" "quillmark-cli $*"; }
    zsh -n "$completion/_quillmark-cli" || fail "zsh: syntax"
    out=$(zsh_complete -)
    [ $? -eq 0 ] || fail "zsh: completion did not run"
    compare "zsh: options" "$expected" "$(sort -u <<<"$out")"
    out=$(zsh_complete '--ext ')
    has "zsh: --ext" "$out" htm html xhtml '\*'
    lacks "zsh: --ext" "$out" site list.txt
    has "zsh: --ext=" "$(zsh_complete '--ext=')" htm html xhtml '\*'
    out=$(zsh_complete '--ext htm,x')
    has "zsh: --ext comma list" "$out" xhtml xml
    lacks "zsh: --ext comma list" "$out" htm
    out=$(zsh_complete '--output site/')
    has "zsh: --output site/" "$out" sub
    lacks "zsh: --output site/" "$out" page.htm
    has "zsh: paths" "$(zsh_complete 'site/')" page.htm sub
    # Options that exclude each other are not offered together.
    out=$(zsh_complete '--lower --in-place -')
    lacks "zsh: after --lower --in-place" "$out" --upper --output --keep-subfolders
else
    skipped+=("zsh (not installed)")
fi

# --- fish
if command -v fish >/dev/null; then
    fish_complete() {
        fish --no-config -c "source '$completion/quillmark-cli.fish'; complete -C '$1'" | cut -f1
    }
    fish -n "$completion/quillmark-cli.fish" || fail "fish: syntax"
    compare "fish: options" "$expected" "$(fish_complete 'quillmark-cli -' | sort -u)"
    out=$(fish_complete 'quillmark-cli --ext ')
    has "fish: --ext" "$out" htm html xhtml '*'
    lacks "fish: --ext" "$out" site list.txt
    out=$(fish_complete 'quillmark-cli --ext htm,x')
    has "fish: --ext comma list" "$out" htm,xhtml htm,xml
    lacks "fish: --ext comma list" "$out" xhtml
    has "fish: --ext=" "$(fish_complete 'quillmark-cli --ext=h')" --ext=htm --ext=html
    out=$(fish_complete 'quillmark-cli --output site/')
    has "fish: --output site/" "$out" site/sub/
    lacks "fish: --output site/" "$out" site/page.htm
else
    skipped+=("fish (not installed)")
fi

finish "bash, zsh and fish complete the options of --help and the values of --ext"

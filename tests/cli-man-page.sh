#!/usr/bin/env bash
# The manual page of quillmark-cli as man shows it.
#   cli-man-page.sh QUILLMARK_CLI SOURCE_DIR PAGE
# - man --warnings has nothing to say about PAGE;
# - every option of --help appears whole and in plain ASCII at 80 and at 50
#   columns (no hyphenation, no U+2010 or U+2212 for a dash);
# - each example block, cut from the text man prints, runs as written in a
#   fresh folder holding a small site, and does what its text says.
# The parallel example names the machines in a file "hosts"; here that file
# holds ":" only (this machine), which GNU parallel runs without ssh.
# An example that uses an option --help does not print yet is reported and
# not run; if GNU parallel or patch is not installed, the examples that need
# them are not run and the test reports itself skipped (exit 77).
source "$(dirname "$0")/script-test.sh"
page=$3

source "$(dirname "$0")/script-test.sh"

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"

help_options=$("$cli" --help | sed -nE 's/^  (-[^ ]*( [^ ]+)*)  .*$/\1/p' | grep -oE -- '--[a-z][a-z-]*' | sort -u)
for width in 80 50; do
    text=$(MANWIDTH=$width man -l "$page" 2>/dev/null)
    grep -n $'\u2010\|\u2011\|\u2212' <<<"$text" && fail "$width columns: a dash that is not ASCII"
    for option in $help_options; do
        grep -qE -- "(^|[^-a-z])$option([^-a-z]|$)" <<<"$text" || fail "$width columns: $option does not appear whole"
    done
done

# The example blocks: in EXAMPLES, the runs of lines indented deeper than the
# text, with that indentation taken off.
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
examples=$(awk '
    /^[A-Z]/ { inside = ($0 == "EXAMPLES"); next }
    !inside { next }
    /^              / { block = block substr($0, 15) "\n"; next }
    { if (block != "") { printf "%s%c", block, 0; block = "" } }
    END { if (block != "") printf "%s%c", block, 0 }' <<<"$text" | tr '\0' '\036')
IFS=$'\036' read -r -d '' -a blocks <<<"$examples"
unset 'blocks[${#blocks[@]}-1]' # what follows the last separator
[ "${#blocks[@]}" -ge 6 ] || fail "found ${#blocks[@]} example blocks, expected at least 6"

# Every character from a "<" to the next ">" changes, the "< b</P>" of the
# text too.
original='<HTML><Body class="Main">
<P>Hello <B>World</B> &amp; a < b</P>
<A
 HREF="Page.html">x</A>
</Body></HTML>'
lower='<html><body class="main">
<p>Hello <b>World</b> &amp; a < b</p>
<a
 href="page.html">x</a>
</body></html>'
upper='<HTML><BODY CLASS="MAIN">
<P>Hello <B>World</B> &amp; a < B</P>
<A
 HREF="PAGE.HTML">x</A>
</BODY></HTML>'
site_files=(site/index.html site/news/2026.htm site/news/old.html)

# is FILE CONTENT: FILE holds CONTENT (and a final line break).
is() {
    if [ ! -f "$1" ]; then
        fail "$example_name: $1 is missing"
    elif [ "$(cat "$1")" != "$2" ]; then
        fail "$example_name: $1 holds"$'\n'"$(cat "$1")"
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0
ran=0
for block in "${blocks[@]}"; do
    n=$((n + 1))
    example_name="example $n ($(head -1 <<<"$block"))"
    missing=""
    for option in $(grep -oE -- ' --[a-z][a-z-]*' <<<"$block" | sort -u); do
        # Options of quillmark-cli only: the other programs' options are theirs.
        if [[ $block == *"quillmark-cli"*"$option"* ]] && ! grep -qx -- "$option" <<<"$help_options" &&
            ! grep -qE -- "(find|parallel|patch)[^|]*$option" <<<"$block"; then
            missing+=" $option"
        fi
    done
    if [ -n "$missing" ]; then
        echo "not run: $example_name uses$missing, which --help does not print yet"
        continue
    fi
    for program in parallel patch; do
        if grep -qE "(^|[| ])$program " <<<"$block" && ! command -v $program >/dev/null; then
            skipped+=("$example_name ($program is not installed)")
            continue 2
        fi
    done

    dir=$work/$n
    mkdir -p "$dir/site/news"
    for f in "${site_files[@]}"; do printf '%s\n' "$original" >"$dir/$f"; done
    printf '%s\n' "$original" >"$dir/page.html"
    printf '%s\n' "$original" >"$dir/site/notes.txt"
    echo ':' >"$dir/hosts"
    out=$(cd "$dir" && bash -c "$block" 2>"$dir/.stderr")
    status=$?
    ran=$((ran + 1))
    echo "ran $example_name: status $status"
    cd "$dir"
    case $block in
    *--output\ site-lower\ --keep-subfolders\ site*)
        [ $status -eq 0 ] || fail "$example_name: status $status: $(cat .stderr)"
        for f in "${site_files[@]}"; do is "site-lower/${f#site/}" "$lower"; is "$f" "$original"; done
        [ ! -e site-lower/notes.txt ] || fail "$example_name: took notes.txt"
        ;;
    *--check\ --lower\ --quiet\ site*)
        [ $status -eq 1 ] || fail "$example_name: status $status, not 1: $(cat .stderr)"
        [ "$(sort <<<"$out")" = "$(printf '%s\n' "${site_files[@]}" | sort)" ] ||
            fail "$example_name: listed"$'\n'"$out"
        for f in "${site_files[@]}"; do is "$f" "$original"; done
        ;;
    *--diff*patch*)
        [ $status -eq 0 ] || fail "$example_name: status $status: $(cat .stderr)"
        for f in "${site_files[@]}"; do is "$f" "$lower"; done
        is site/notes.txt "$original"
        ;;
    *find\ site\ -name*--files-from\ -\ --null\ --in-place*)
        [ $status -eq 0 ] || fail "$example_name: status $status: $(cat .stderr)"
        is site/index.html "$upper"
        is site/news/old.html "$upper"
        is site/news/2026.htm "$original"
        ;;
    *quillmark-cli\ --lower\ -\ \<\ page.html\ \>\ page-lower.html*)
        [ $status -eq 0 ] || fail "$example_name: status $status: $(cat .stderr)"
        is page-lower.html "$lower"
        is page.html "$original"
        ;;
    *parallel*--sshloginfile\ hosts*)
        [ $status -eq 0 ] || fail "$example_name: status $status: $(cat .stderr)"
        for f in "${site_files[@]}"; do is "$f" "$upper"; done
        is site/notes.txt "$original"
        ;;
    *)
        fail "$example_name: the test does not know this example; add what it should do"$'\n'"$block"
        ;;
    esac
    cd "$work"
done

finish "man shows the page without warnings; $ran of its $n examples ran as written"

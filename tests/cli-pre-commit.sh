#!/usr/bin/env bash
# The pre-commit hooks of .pre-commit-hooks.yaml, run by pre-commit itself in
# a temporary git repository, with the quillmark-cli under test first on PATH.
#   cli-pre-commit.sh QUILLMARK_CLI SOURCE_DIR
# The two configurations of the README's pre-commit section are taken from
# the README: the first with its repo and rev pointed at a git repository
# holding this checkout's .pre-commit-hooks.yaml, the local one as it is.
# Without pre-commit (Debian package pre-commit) or git the hooks' entries
# are run as pre-commit runs them, with their args and then the file names as
# arguments, and the test reports itself skipped (exit 77).
# The project holds a page named like an option, -x.html, which the hooks
# must take as a file like any other.
source "$(dirname "$0")/script-test.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home PRE_COMMIT_HOME=$work/cache
mkdir -p "$HOME"
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.invalid

# The project: one page in lower case, one that is not, one in neither case
# named like an option, and a text file with tags, which is no HTML file and
# must be left alone.
project() {
    rm -rf "$work/project"
    mkdir -p "$work/project/docs"
    cd "$work/project" || exit 1
    echo '<p>fine</p>' >index.html
    echo '<P>Not <B>fine</B></P>' >docs/page.htm
    echo '<P>x <b>y</b></P>' >./-x.html
    echo '<P>notes</P>' >notes.txt
}
is() { [ "$(cat -- "$1")" = "$2" ] || fail "$what: $1 holds \"$(cat -- "$1")\", not \"$2\""; }

# The YAML blocks of the README's pre-commit section that start with "repos:".
readme_config() { # N: the Nth block
    awk -v want="$1" '
        /^## / { inside = ($0 == "## pre-commit hooks"); next }
        !inside { next }
        /^    repos:/ { n++; taking = (n == want) }
        taking && /^    / { print substr($0, 5); next }
        taking && !/^ *$/ { taking = 0 }' "$source_dir/README.md"
}
# The hook's entry as pre-commit splits it, with args and file names after.
entry_of() { # ID
    awk -v id="$1" '/^- id: / { taking = ($3 == id) } taking && /^  entry: / { sub(/^  entry: /, ""); print }' \
        "$source_dir/.pre-commit-hooks.yaml"
}
# The args of a flow list such as "args: [--lower, --]" in TEXT, split.
args_in() { # TEXT
    sed -n -E 's/^ *args: \[(.*)\]$/\1/p' <<<"$1" | tr -d ,
}
# The hook's default args.
args_of() { # ID
    args_in "$(awk -v id="$1" '/^- id: / { taking = ($3 == id) } taking' "$source_dir/.pre-commit-hooks.yaml")"
}
readme_args=$(args_in "$(readme_config 1)")

if ! command -v pre-commit >/dev/null || ! command -v git >/dev/null; then
    skipped+=("pre-commit itself (pre-commit or git is not installed): the entries were run as it runs them")
    [ "$readme_args" = "--lower --" ] || fail "the README's configuration gives args \"$readme_args\", not [--lower, --]"
    project
    what="quillmark-check by hand, with the README's args"
    out=$($(entry_of quillmark-check) $readme_args -x.html index.html docs/page.htm)
    [ $? -eq 1 ] || fail "$what: did not fail"
    [ "$out" = $'-x.html\ndocs/page.htm' ] || fail "$what: listed \"$out\""
    what="quillmark-check by hand, with its own args"
    out=$($(entry_of quillmark-check) $(args_of quillmark-check) -x.html index.html docs/page.htm)
    [ $? -eq 1 ] || fail "$what: did not fail"
    [ "$out" = $'-x.html\nindex.html' ] || fail "$what: listed \"$out\""
    what="quillmark-fix by hand, with the README's args"
    $(entry_of quillmark-fix) $readme_args -x.html index.html docs/page.htm || fail "$what: failed"
    is docs/page.htm '<p>Not <b>fine</b></p>'
    is -x.html '<p>x <b>y</b></p>'
    what="quillmark-fix by hand, with its own args"
    $(entry_of quillmark-fix) $(args_of quillmark-fix) -x.html index.html || fail "$what: failed"
    is -x.html '<P>x <B>y</B></P>'
    is index.html '<P>fine</P>'
    finish ""
fi

# A repository holding the hooks file of this checkout, as a project's
# configuration would fetch it.
mkdir "$work/hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$work/hooks/"
git -C "$work/hooks" init -q && git -C "$work/hooks" add . && git -C "$work/hooks" commit -qm hooks ||
    { fail "could not make the hooks repository"; finish ""; }
rev=$(git -C "$work/hooks" rev-parse HEAD)

remote_config=$(readme_config 1 | sed -E -e "s|^( *- repo: ).*|\1$work/hooks|" -e "s|^( *rev: ).*|\1$rev|")
local_config=$(readme_config 2)
grep -q 'id: quillmark-check' <<<"$remote_config" || fail "no configuration with quillmark-check in the README"
grep -q 'repo: local' <<<"$local_config" || fail "no local configuration in the README"

# The check, from each configuration: fails, lists the pages in upper case
# or mixed case only, and changes nothing.
for config in remote local; do
    project
    git init -q . && git add .
    if [ $config = remote ]; then echo "$remote_config" >.pre-commit-config.yaml; else echo "$local_config" >.pre-commit-config.yaml; fi
    what="quillmark-check ($config)"
    out=$(pre-commit run --all-files 2>&1)
    status=$?
    [ $status -eq 1 ] || fail "$what: status $status, not 1"$'\n'"$out"
    grep -q 'docs/page.htm' <<<"$out" || fail "$what: does not list docs/page.htm"$'\n'"$out"
    grep -qx -- '-x.html' <<<"$out" || fail "$what: does not list -x.html"$'\n'"$out"
    grep -qE '(^|[^/])index.html|notes.txt' <<<"$out" && fail "$what: lists a file that is fine or no HTML"$'\n'"$out"
    is docs/page.htm '<P>Not <B>fine</B></P>'
    is notes.txt '<P>notes</P>'
    is -x.html '<P>x <b>y</b></P>'
done

# The same check on a commit: refused while a page is in upper case, taken
# once it is not.
what="git commit with quillmark-check"
pre-commit install -q >/dev/null 2>&1 || pre-commit install >/dev/null || fail "pre-commit install failed"
git add . && git commit -qm page >/dev/null 2>&1 && fail "$what: a page in upper case was committed"
echo '<p>Not <b>fine</b></p>' >docs/page.htm
echo '<p>x <b>y</b></p>' >./-x.html
git add . && git commit -qm page >"$work/commit.txt" 2>&1 || fail "$what: refused a fine commit: $(cat "$work/commit.txt")"

# The fix: converts the HTML files in place, which pre-commit reports as a
# failure; the second run passes.
project
git init -q . && git add .
sed -e 's/quillmark-check/quillmark-fix/' <<<"$remote_config" >.pre-commit-config.yaml
what="quillmark-fix"
out=$(pre-commit run --all-files 2>&1)
status=$?
[ $status -eq 1 ] || fail "$what: status $status, not 1"$'\n'"$out"
is docs/page.htm '<p>Not <b>fine</b></p>'
is index.html '<p>fine</p>'
is notes.txt '<P>notes</P>'
is -x.html '<p>x <b>y</b></p>'
out=$(pre-commit run --all-files 2>&1) || fail "$what: the second run failed"$'\n'"$out"

# try-repo, as the README offers it, on a copy of the hooks repository: the
# hooks with their own args.
project
git init -q . && git add .
what="try-repo"
out=$(pre-commit try-repo "$work/hooks" quillmark-check --all-files 2>&1)
[ $? -eq 1 ] || fail "$what: did not fail on a page in lower case with the default upper case"$'\n'"$out"
grep -q 'index.html' <<<"$out" || fail "$what: does not list index.html"$'\n'"$out"
grep -qx -- '-x.html' <<<"$out" || fail "$what: does not list -x.html"$'\n'"$out"
what="try-repo quillmark-fix"
out=$(pre-commit try-repo "$work/hooks" quillmark-fix --all-files 2>&1)
[ $? -eq 1 ] || fail "$what: did not fail on pages it changed"$'\n'"$out"
is index.html '<P>fine</P>'
is -x.html '<P>x <B>y</B></P>'
is notes.txt '<P>notes</P>'

finish "pre-commit runs quillmark-check and quillmark-fix from the README's configurations"

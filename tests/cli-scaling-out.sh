#!/usr/bin/env bash
# The commands of the README's "Scaling out" section, taken from the README.
#   cli-scaling-out.sh QUILLMARK_CLI SOURCE_DIR
# - GNU parallel over a shared mount: run as written with "hosts" holding ":"
#   (this machine), and with two machine names and a stand-in for ssh
#   (PARALLEL_SSH) that runs the remote side here, in a folder of its own;
# - GNU parallel without a shared mount (--transferfile/--return/--cleanup):
#   run as written with the stand-in, so the pages travel by rsync;
# - Hadoop Streaming: not available here, so its mapper command is run as
#   written on what NLineInputFormat hands a map task (its lines, without
#   the key once stream.map.input.ignoreKey=true), and must fail on lines
#   with the key in front;
# - Spark: not available here, so the Python code is run with a stand-in for
#   the SparkContext whose binaryFiles reads a local folder.
# Programs that are not installed (parallel, rsync, python3) leave their part
# out, and the test reports itself skipped (exit 77).
source "$(dirname "$0")/script-test.sh"

# The code blocks of the section, separated by a line "----".
blocks=$(awk '
    /^## / { inside = ($0 == "## Scaling out"); next }
    !inside { next }
    /^    / { if (!in_block && n++) print "----"; in_block = 1; print substr($0, 5); next }
    /^ *$/ { next }
    { in_block = 0 }' "$source_dir/README.md")
block() { # N: the Nth block
    awk -v want="$1" '$0 == "----" { n++; next } n == want - 1' <<<"$blocks"
}
shared=$(block 1) hadoop=$(block 2) transfer=$(block 3) spark=$(block 4)
grep -q -- '--sshloginfile hosts' <<<"$shared" || fail "block 1 is not the shared-mount parallel command"
grep -q 'NLineInputFormat' <<<"$hadoop" || fail "block 2 is not the Hadoop Streaming job"
grep -q -- '--transferfile' <<<"$transfer" || fail "block 3 is not the parallel command with --transferfile"
grep -q 'binaryFiles' <<<"$spark" || fail "block 4 is not the Spark code"
[ -z "$(block 5)" ] || fail "the section has a fifth command that this test does not run"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A stand-in for ssh: "ssh [OPTIONS] HOST [--] COMMAND..." runs COMMAND on
# this machine in $work/remote/HOST, which is that machine's home folder.
cat >"$work/ssh" <<'STANDIN'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do
    case $1 in
    -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;;
    -*) shift ;;
    *) break ;;
    esac
done
host=$1
shift
[ "${1-}" = -- ] && shift
echo "$host: $*" >>"$STANDIN_LOG"
# sshd gives the remote command the login shell's environment; GNU parallel's
# remote side runs the job with $SHELL and does nothing at all without it.
export SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
export SHELL=${SHELL:-/bin/sh} HOME=$STANDIN_HOMES/$host
mkdir -p "$HOME" && cd "$HOME" && exec bash -c "$*"
STANDIN
chmod +x "$work/ssh"
export STANDIN_LOG=$work/ssh.log STANDIN_HOMES=$work/remote

page='<HTML><Body class="Main">
<P>Hello <A
 HREF="Page.html">World</A></P>
</Body></HTML>'
lower='<html><body class="main">
<p>hello <a
 href="page.html">world</a></p>
</body></html>'
lower=$(sed 's/hello/Hello/; s/>world</>World</' <<<"$lower") # text keeps its case
# site COUNT: a fresh site of COUNT pages in folders of 100, a UTF-16 page
# and a text file among them.
site() {
    rm -rf "$work/run" "$work/remote" "$STANDIN_LOG"
    mkdir -p "$work/run/site"
    cd "$work/run" || exit 1
    local i
    for ((i = 0; i < $1; i++)); do
        mkdir -p "site/d$((i / 100))"
        printf '%s\n' "$page" >"site/d$((i / 100))/p$i.html"
    done
    printf '%s\n' "$page" | iconv -f UTF-8 -t UTF-16 >site/utf16.htm
    printf '%s\n' "$page" >site/notes.txt
    # A blank in a name must survive every command line it passes through.
    printf '%s\n' "$page" >"site/d0/a page.html"
}
# converted WHAT COUNT: every page of site() is in lower case, the text file
# is not.
converted() {
    local f wrong=0 pages=0
    while IFS= read -r -d '' f; do
        pages=$((pages + 1))
        [ "$(cat "$f")" = "$lower" ] || wrong=$((wrong + 1))
    done < <(find site -name '*.html' -print0)
    [ "$wrong" -eq 0 ] || fail "$1: $wrong pages are not in lower case"
    [ "$pages" -eq $(($2 + 1)) ] || fail "$1: $pages pages, not $(($2 + 1))"
    [ "$(iconv -f UTF-16 -t UTF-8 site/utf16.htm)" = "$lower" ] || fail "$1: the UTF-16 page is not in lower case"
    [ "$(cat site/notes.txt)" = "$page" ] || fail "$1: notes.txt was changed"
}

# --- GNU parallel
if command -v parallel >/dev/null; then
    what="shared mount, hosts ':'"
    site 1100
    echo : >hosts
    bash -c "$shared" || fail "$what: failed"
    converted "$what" 1100

    what="shared mount, two machines"
    site 1100
    printf 'box1\nbox2\n' >hosts
    PARALLEL_SSH=$work/ssh bash -c "$shared" || fail "$what: failed"
    converted "$what" 1100
    # 1,101 paths, 500 a job: three jobs of quillmark-cli, each on a machine.
    jobs=$(grep -c 'GNU_Parallel_worker' "$STANDIN_LOG")
    [ "$jobs" -eq 3 ] || fail "$what: $jobs jobs ran on the machines, not 3"

    if command -v rsync >/dev/null; then
        what="no shared mount"
        # Many pages in one folder: each job's clean-up must leave the
        # folders that other jobs are copying into.
        site 40
        printf 'box1\nbox2\n' >hosts
        PARALLEL_SSH=$work/ssh bash -c "$transfer" || fail "$what: failed"
        converted "$what" 40
        grep -q 'rsync --server --sender' "$STANDIN_LOG" || fail "$what: no page came back by rsync"
        [ -z "$(find "$work/remote" -type f)" ] || fail "$what: --cleanup left $(find "$work/remote" -type f | head -3)"

        # ":" converts where the pages are: none is removed by --cleanup.
        what="no shared mount, hosts ':'"
        site 12
        echo : >hosts
        bash -c "$transfer" 2>/dev/null || fail "$what: failed"
        converted "$what" 12
    else
        skipped+=("the --transferfile recipe (rsync is not installed)")
    fi
else
    skipped+=("the GNU parallel recipes (parallel is not installed)")
fi

# --- Hadoop Streaming: the mapper on what a map task gets.
what="Hadoop mapper"
site 1100
mapper=$(sed -nE "s/.*-mapper '([^']*)'.*/\1/p" <<<"$hadoop")
lines=$(sed -nE 's/.*mapreduce\.input\.lineinputformat\.linespermap=([0-9]+).*/\1/p' <<<"$hadoop")
pattern=$(sed -nE "s/^find [^ ]+ -name '([^']*)'.*/\1/p" <<<"$hadoop")
grep -q 'stream\.map\.input\.ignoreKey=true' <<<"$hadoop" || fail "$what: the job does not set stream.map.input.ignoreKey=true"
if [ -z "$mapper" ] || [ -z "$lines" ] || [ -z "$pattern" ]; then
    fail "$what: mapper \"$mapper\", lines per map \"$lines\", find pattern \"$pattern\""
else
    find "$work/run/site" -name "$pattern" >paths.txt
    # With the keys: OFFSET<tab>PATH, as streaming writes them otherwise.
    awk '{ print offset "\t" $0; offset += length($0) + 1 }' paths.txt | head -n "$lines" >keyed.txt
    bash -c "$mapper" <keyed.txt 2>/dev/null && fail "$what: took lines with keys in front"
    [ "$(cat site/d0/p0.html)" = "$page" ] || fail "$what: converted a page from a line with a key"
    split -l "$lines" paths.txt task.
    tasks=0
    for task in task.*; do
        tasks=$((tasks + 1))
        bash -c "$mapper" <"$task" || fail "$what: the task of $task failed"
    done
    [ "$tasks" -eq 3 ] || fail "$what: $tasks map tasks, not 3"
    converted "$what" 1100
fi

# --- Spark: the code as written, with a stand-in for the SparkContext.
if command -v python3 >/dev/null; then
    what="Spark"
    site 3
    printf '<SCRIPT>if (a <B) x()</SCRIPT>\n' >site/script.html
    cat >spark.py <<'PY'
import pathlib, sys

class Pages:
    """What binaryFiles returns, enough for the README's code."""
    def __init__(self, pairs):
        self.pairs = pairs
    def mapValues(self, f):
        return Pages([(k, f(v)) for k, v in self.pairs])
    def saveAsSequenceFile(self, path):
        for k, v in self.pairs:
            if not isinstance(v, bytearray):
                sys.exit(f"{k}: {type(v).__name__} is no bytearray")
            out = pathlib.Path(path.replace("hdfs:///", "")) / pathlib.Path(k).name
            out.parent.mkdir(parents=True, exist_ok=True)
            out.write_bytes(v)

class Context:
    def binaryFiles(self, path):
        root = pathlib.Path(path.replace("hdfs:///", ""))
        return Pages([(str(p), p.read_bytes()) for p in sorted(root.rglob("*.htm*"))])

sc = Context()
exec(sys.stdin.read())
PY
    python3 spark.py <<<"$spark" || fail "$what: the code failed"
    [ "$(cat site-lower/p0.html)" = "$lower" ] || fail "$what: p0.html holds $(cat site-lower/p0.html)"
    [ "$(iconv -f UTF-16 -t UTF-8 site-lower/utf16.htm)" = "$lower" ] || fail "$what: the UTF-16 page was not kept in UTF-16"
    [ "$(cat site-lower/script.html)" = '<script>if (a <b) x()</script>' ] || fail "$what: script.html holds $(cat site-lower/script.html)"
else
    skipped+=("the Spark code (python3 is not installed)")
fi

# --- Why pages must arrive whole: line by line, a tag over two lines and a
# names-only page come out differently from the whole page.
what="line by line"
site 1
names='<P TITLE="A > B">x</P>
<SCRIPT>if (a
<B) x()</SCRIPT>'
whole=$(quillmark-cli --lower --names-only - <<<"$names")
by_line=$(while IFS= read -r line; do quillmark-cli --lower --names-only - <<<"$line"; done <<<"$names")
[ "$whole" != "$by_line" ] || fail "$what: names only gives the same line by line"
[ "$whole" = '<p title="A > B">x</p>
<script>if (a
<B) x()</script>' ] || fail "$what: names only on the whole page gives"$'\n'"$whole"
whole=$(quillmark-cli --lower - <<<"$page")
by_line=$(while IFS= read -r line; do quillmark-cli --lower - <<<"$line"; done <<<"$page")
[ "$whole" = "$lower" ] || fail "$what: the whole page gives"$'\n'"$whole"
[ "$whole" != "$by_line" ] || fail "$what: a tag over two lines gives the same line by line"

finish "the commands of the README's Scaling out section run as the README says"

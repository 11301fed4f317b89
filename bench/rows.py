#!/usr/bin/env python3
"""The benchmark rows that run whole processes: the command line and the
window's program path against perl and against copying, system calls per
file, page faults, peak memory on one large file, and the names-only kernel.

Each row runs its commands in turn, round after round (ours, then the one we
compare with, then ours again ...), after one warm-up round that is printed
but not counted, and prints for each command the median wall, user and
system time with min-max, page faults and peak memory, then each ratio
(the median of the ratios of the rounds, with min-max) beside its goal.

Disk rows write every round into a folder of its own that did not exist
before, and all of those folders are deleted only when every row is done:
on ext4 the creation of files right after deleting many others is many times
slower for a while, so deleting the previous output just before timing would
measure that rather than the program.

With --old DIR (a build folder of an older version, holding bin/quillmark-cli
and bin/qm-bench), each row runs the old and the new build alternately and
prints old, new and new / old.

    bench/rows.py [--build DIR] [--old DIR] [--quick] [--rounds N]
                  [--work DIR] [--only ROW,...] [--memory-mb N]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROWS = ["in-place", "output", "window", "diff", "syscalls", "memory", "names-kernel"]


# ---- running one command ----------------------------------------------------

class Failed(Exception):
    """A command of a row exited with a status the row does not expect."""


def timed(argv, stdout=os.devnull, stdin=None, ok=(0,)):
    """Runs argv as a child; returns its wall, user and system time (s),
    minor and major page faults and peak resident memory (MB). The figures of
    a shell include those of the commands it waited for."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    if stdin:
        actions.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in ok:
        raise Failed(f"failed with status {code}: {' '.join(argv)}")
    return {
        "wall": wall,
        "user": usage.ru_utime,
        "sys": usage.ru_stime,
        "cpu": usage.ru_utime + usage.ru_stime,
        "minflt": usage.ru_minflt,
        "majflt": usage.ru_majflt,
        "peak": usage.ru_maxrss / 1024.0,
    }


def sh(command):
    subprocess.run(["sh", "-c", command], check=True)


def sync():
    os.sync()


def quoted(path):
    return "'" + path.replace("'", "'\\''") + "'"


def file_count(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(folder) for f in files)


# ---- statistics and printing ------------------------------------------------

def spread(values):
    return statistics.median(values), min(values), max(values)


def seconds_text(values):
    m, lo, hi = spread(values)
    return f"{m:8.3f} ({lo:.3f}-{hi:.3f})"


def ratio_text(values):
    m, lo, hi = spread(values)
    return f"{m:6.2f} x ({lo:.2f}-{hi:.2f})"


class Goal:
    """A goal for a ratio: at least or at most a value."""

    def __init__(self, op, value, unit="x"):
        self.op, self.value, self.unit = op, value, unit

    def met(self, median):
        return median >= self.value if self.op == ">=" else median <= self.value

    def text(self, median):
        return f"goal {self.op} {self.value:g}{' ' + self.unit if self.unit else ''}: {'met' if self.met(median) else 'NOT met'}"


class Command:
    """One command of a row: prepare(round) returns its argv and how to run
    it; parse(round) adds figures read from what it left behind."""

    def __init__(self, name, prepare, parse=None, disk=False, ok=(0,)):
        self.name, self.prepare, self.parse, self.disk, self.ok = name, prepare, parse, disk, ok


def series(title, commands, rounds, ratios, extra=()):
    """Runs the commands alternately for a warm-up and `rounds` rounds, prints
    the table and the ratios; returns the figures of each command per round.

    ratios: (label, numerator command, denominator command, figure, goal or None);
            figure is a name, or a pair (numerator's, denominator's)
    extra: (label, command, figure, format) rows of figures the commands report."""
    print(f"\n{title}")
    print(f"  {rounds} round(s) after a warm-up; the commands alternate within each round. Machine load {os.getloadavg()[0]:.1f}")
    sys.stdout.flush()
    figures = {c.name: [] for c in commands}
    for k in range(rounds + 1):
        line = []
        for c in commands:
            argv, options = c.prepare(k)
            if c.disk:
                sync()  # what the previous command left to write back is not billed to this one
            f = timed(argv, ok=c.ok, **options)
            if c.parse:
                f.update(c.parse(k))
            if k > 0:
                figures[c.name].append(f)
            line.append(f"{c.name} {f['wall']:.3f} s (sys {f['sys']:.3f})")
        print(f"  {'warm-up' if k == 0 else f'round {k}'}: " + ", ".join(line))
        sys.stdout.flush()
    if rounds == 0:
        return figures
    print(f"  {'median (min-max)':<44} {'wall s':>24} {'user s':>24} {'sys s':>24} {'minor flt':>10} {'major flt':>9}"
          f" {'peak MB':>8}")
    for c in commands:
        rs = figures[c.name]
        col = lambda key: statistics.median(r[key] for r in rs)
        print(f"  {c.name:<44} {seconds_text([r['wall'] for r in rs]):>24} {seconds_text([r['user'] for r in rs]):>24}"
              f" {seconds_text([r['sys'] for r in rs]):>24} {col('minflt'):10.0f} {col('majflt'):9.0f} {col('peak'):8.1f}")
    for label, c, key, fmt in extra:
        values = [r[key] for r in figures[c]]
        m, lo, hi = spread(values)
        print(f"  {label:<44} {fmt % m:>12} (min {fmt % lo}, max {fmt % hi})".rstrip())
    for label, num, den, key, goal in ratios:
        top, bottom = key if isinstance(key, tuple) else (key, key)
        values = [a[top] / b[bottom] for a, b in zip(figures[num], figures[den]) if b[bottom] > 0]
        if not values:
            continue
        print(f"  {label:<44} {ratio_text(values):>24}   {goal.text(statistics.median(values)) if goal else ''}".rstrip())
    sys.stdout.flush()
    return figures


# ---- the builds ----------------------------------------------------------------

def remove(path):
    """Deletes a folder and everything below it (rm -rf)."""
    subprocess.run(["rm", "-rf", "--", path], check=False)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


class Build:
    def __init__(self, name, folder):
        folder = os.path.abspath(folder)
        if not os.path.exists(os.path.join(folder, "bin", "quillmark-cli")) and \
                os.path.exists(os.path.join(folder, "bench", "bin", "quillmark-cli")):
            folder = os.path.join(folder, "bench")
        self.name = name
        self.cli = os.path.join(folder, "bin", "quillmark-cli")
        self.bench = os.path.join(folder, "bin", "qm-bench")
        for program in (self.cli, self.bench):
            if not os.access(program, os.X_OK):
                sys.exit(f"{program}: not found; build the targets quillmark-cli and qm-bench in {folder}")

    def supports(self, option):
        """Whether this build's command line knows an option (an older one may not)."""
        if not hasattr(self, "_help"):
            self._help = subprocess.run([self.cli, "--help"], capture_output=True, text=True).stdout
        return re.search(re.escape(option) + r"\b", self._help) is not None

    def label(self, what, builds):
        return what if len(builds) == 1 else f"{what} ({self.name})"


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        self.builds = [Build("new", args.build)] if not args.old else [Build("old", args.old), Build("new", args.build)]
        self.new = self.builds[-1]
        # Every round's output goes below here, in a folder of its own; all
        # of it is deleted at the end.
        self.rounds_root = os.path.join(self.work, "rounds")
        self.rounds = os.path.join(self.rounds_root, f"{time.strftime('%Y%m%d-%H%M%S')}-{os.getpid()}")
        os.makedirs(self.rounds)
        self.shm = None
        if os.path.isdir("/dev/shm"):
            self.shm = os.path.join("/dev/shm", f"quillmark-bench-{os.getpid()}")
            os.makedirs(self.shm)

    def cleanup(self):
        """Deletes the outputs of every round of every row, and those a run
        that was interrupted left (a run still going keeps its own)."""
        remove(self.rounds)
        if self.shm:
            remove(self.shm)
        leftovers = [os.path.join(self.rounds_root, name) for name in os.listdir(self.rounds_root)]
        if os.path.isdir("/dev/shm"):
            leftovers += [os.path.join("/dev/shm", name) for name in os.listdir("/dev/shm")
                          if name.startswith("quillmark-bench-")]
        for path in leftovers:
            pid = re.search(r"(\d+)$", path)
            if pid and not process_alive(int(pid.group(1))):
                remove(path)

    def fresh(self, *parts, on_shm=False):
        """A path below the rounds folder that does not exist yet."""
        path = os.path.join(self.shm if on_shm else self.rounds, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            sys.exit(f"{path} exists already")
        return path

    def corpus(self, name):
        folder = os.path.join(self.work, f"corpus-{name}")
        marker = folder + ".done"
        if not os.path.exists(marker):
            shutil.rmtree(folder, ignore_errors=True)
            print(f"generating corpus {name} ...")
            sys.stdout.flush()
            subprocess.run([self.new.bench, "corpus", folder, name], check=True, stdout=subprocess.DEVNULL)
            open(marker, "w").close()
        return folder

    def describe(self, corpus):
        return f"{file_count(corpus):,} files, {folder_bytes(corpus) / 1e6:.1f} MB"


# ---- the rows --------------------------------------------------------------------

PERL = "find %s -type f -print0 | xargs -0 perl -0777 -pi -e 's/(<[^>]*>?)/\\L$1/g'"


def cli_output_argv(build, out, corpus):
    return [build.cli, "--lower", "--output", out, "--keep-subfolders", "--ext", "*", "--quiet", corpus]


def row_in_place(b, rounds):
    if not b.shm:
        print("\n--in-place on tmpfs: skipped, no /dev/shm")
        return
    corpus = b.corpus("a")

    def ours(build):
        def prepare(k):
            copy = b.fresh("in-place", f"{build.name}-{k}", on_shm=True)
            sh(f"cp -r {quoted(corpus)} {quoted(copy)}")
            return [build.cli, "--lower", "--in-place", "--ext", "*", "--quiet", copy], {}

        def parse(k):
            # Every file converted: --check finds nothing left to change.
            copy = os.path.join(b.shm, "in-place", f"{build.name}-{k}")
            if subprocess.run([b.new.cli, "--lower", "--check", "--ext", "*", "--quiet", copy],
                              stdout=subprocess.DEVNULL).returncode != 0:
                raise Failed(f"{build.cli} --in-place left files unconverted in {copy}")
            return {}
        return Command(build.label("quillmark-cli --in-place", b.builds), prepare, parse)

    def perl(k):
        copy = b.fresh("in-place", f"perl-{k}", on_shm=True)
        sh(f"cp -r {quoted(corpus)} {quoted(copy)}")
        return ["sh", "-c", PERL % quoted(copy)], {}

    commands = [ours(build) for build in b.builds] + [Command("perl -0777 -pi one-liner", perl)]
    ratios = []
    for build in b.builds:
        name = build.label("quillmark-cli --in-place", b.builds)
        ratios.append((f"perl / ours, wall{'' if len(b.builds) == 1 else ' (' + build.name + ')'}",
                       "perl -0777 -pi one-liner", name, "wall", Goal(">=", 8)))
        ratios.append((f"perl / ours, CPU{'' if len(b.builds) == 1 else ' (' + build.name + ')'}",
                       "perl -0777 -pi one-liner", name, "cpu", Goal(">=", 5)))
    if len(b.builds) == 2:
        ratios.append(("new / old, wall", commands[1].name, commands[0].name, "wall", None))
        ratios.append(("new / old, CPU", commands[1].name, commands[0].name, "cpu", None))
    series(f"quillmark-cli --lower --in-place on tmpfs against perl, corpus a ({b.describe(corpus)})",
           commands, rounds, ratios)
    shutil.rmtree(os.path.join(b.shm, "in-place"), ignore_errors=True)


def written(folder, corpus):
    """Checks that a run wrote a file for every file of the corpus, so that a
    fast figure is never that of a run that wrote nothing."""
    count, expected = file_count(folder), file_count(corpus)
    if count != expected:
        raise Failed(f"{folder}: {count} files written, {expected} expected")
    return {}


def copy_command(b, row, corpus):
    def prepare(k):
        copy = b.fresh(row, f"cp-{k}")
        return ["sh", "-c", f"cp -r {quoted(corpus)} {quoted(copy)} && sync"], {}
    return Command("cp -r + sync", prepare, disk=True)


def side_by_side_ratios(b, commands, key="wall"):
    if len(b.builds) == 2:
        return [(f"new / old, {key}", commands[1].name, commands[0].name, key, None)]
    return []


def row_output(b, rounds, corpus_name):
    corpus = b.corpus(corpus_name)
    row = f"output-{corpus_name}"

    def ours(build):
        def prepare(k):
            out = b.fresh(row, f"{build.name}-{k}")
            os.mkdir(out)
            return cli_output_argv(build, out, corpus), {}

        def parse(k):
            return written(os.path.join(b.rounds, row, f"{build.name}-{k}"), corpus)
        return Command(build.label("quillmark-cli --output", b.builds), prepare, parse, disk=True)

    commands = [ours(build) for build in b.builds] + [copy_command(b, row, corpus)]
    ratios = [(f"ours / (cp -r + sync){'' if len(b.builds) == 1 else ' (' + build.name + ')'}",
               c.name, "cp -r + sync", "wall", Goal("<=", 1.0)) for build, c in zip(b.builds, commands)]
    series(f"quillmark-cli --lower --output --keep-subfolders on disk, a fresh folder each round, "
           f"corpus {corpus_name} ({b.describe(corpus)})", commands, rounds, ratios + side_by_side_ratios(b, commands))


def pipeline_report(path):
    with open(path) as f:
        text = f.read()
    m = re.search(r"add (\S+) run (\S+) save (\S+) total (\S+) files (\d+) rss (\S+)", text)
    if not m:
        raise Failed(f"the window's program path reported nothing: {text}")
    add, run, save, total, files, rss = m.groups()
    return {"add": float(add), "run": float(run), "save": float(save), "total": float(total), "rss": float(rss)}


def row_window(b, rounds, corpus_name):
    corpus = b.corpus(corpus_name)
    row = f"window-{corpus_name}"
    full = not b.args.quick

    def ours(build, names_only):
        def prepare(k):
            tag = f"{build.name}{'-names' if names_only else ''}-{k}"
            out = b.fresh(row, tag)
            os.mkdir(out)
            report = b.fresh(row, tag + ".report")
            return [build.bench, "pipeline", corpus, out] + (["--names-only"] if names_only else []), {"stdout": report}

        def parse(k):
            tag = f"{build.name}{'-names' if names_only else ''}-{k}"
            written(os.path.join(b.rounds, row, tag), corpus)
            return pipeline_report(os.path.join(b.rounds, row, tag + ".report"))
        what = "window, names only" if names_only else "window add + run + save"
        return Command(build.label(what, b.builds), prepare, parse, disk=True)

    commands = [ours(build, False) for build in b.builds]
    if full:
        commands += [ours(build, True) for build in b.builds]
    commands.append(copy_command(b, row, corpus))
    n = len(b.builds)
    ratios, extra = [], []
    for i, build in enumerate(b.builds):
        suffix = "" if n == 1 else f" ({build.name})"
        name = commands[i].name
        extra += [(f"add{suffix}", name, "add", "%.3f s"), (f"run{suffix}", name, "run", "%.3f s"),
                  (f"save{suffix}", name, "save", "%.3f s"), (f"add + run + save{suffix}", name, "total", "%.3f s")]
        ratios.append((f"(add + run + save) / (cp -r + sync){suffix}", name, "cp -r + sync", ("total", "wall"),
                       Goal("<=", 1.3)))
        if full:
            ratios.append((f"names only / whole tag{suffix}", commands[n + i].name, name, "total", Goal("<=", 1.2)))
    if n == 2:
        ratios.append(("new / old, add + run + save", commands[1].name, commands[0].name, "total", None))
    figures = series(f"The window: add the folder, Start Changing, Save Results (durable) into a fresh folder, "
                     f"corpus {corpus_name} ({b.describe(corpus)})",
                     commands, rounds, ratios, extra)
    limit = 2.5 * folder_bytes(corpus) / 1048576 + 80
    for build, c in zip(b.builds, commands):
        peak = statistics.median(r["rss"] for r in figures[c.name]) if rounds else 0
        if corpus_name == "a" and rounds:
            print(f"  peak memory of the window{'' if n == 1 else ' (' + build.name + ')'}: {peak:.1f} MB "
                  f"(goal <= {limit:.1f} MB, 2.5 x the corpus + 80 MB: {'met' if peak <= limit else 'NOT met'})")


def row_diff(b, rounds):
    corpus = b.corpus("a")
    commands = []
    builds = [build for build in b.builds if build.supports("--diff")]
    for build in sorted(set(b.builds) - set(builds), key=lambda build: build.name):
        print(f"\n--diff against --check: {build.cli} has no --diff, left out")
    if not builds:
        return
    for build in builds:
        look = ["--ext", "*", "--quiet", corpus]
        commands.append(Command(build.label("quillmark-cli --check", b.builds),
                                lambda k, build=build, look=look: ([build.cli, "--check"] + look, {}), ok=(0, 1)))
        commands.append(Command(build.label("quillmark-cli --diff", b.builds),
                                lambda k, build=build, look=look: ([build.cli, "--diff"] + look, {}), ok=(0, 1)))
    ratios = [(f"--diff / --check{'' if len(b.builds) == 1 else ' (' + build.name + ')'}",
               commands[2 * i + 1].name, commands[2 * i].name, "wall", Goal("<=", 1.5)) for i, build in enumerate(builds)]
    if len(builds) == 2:
        ratios.append(("new / old, --diff", commands[3].name, commands[1].name, "wall", None))
    series(f"quillmark-cli --diff > /dev/null against --check, corpus a ({b.describe(corpus)})", commands, rounds, ratios)


def strace_counts(argv, stdout=os.devnull):
    """Runs argv under strace -c -f and returns {system call: calls}."""
    with open(os.path.join(os.environ.get("TMPDIR", "/tmp"), f"quillmark-strace-{os.getpid()}"), "w+") as log:
        if subprocess.run(["strace", "-c", "-f", "-o", log.name] + argv, stdout=subprocess.DEVNULL).returncode != 0:
            raise Failed(f"failed under strace: {' '.join(argv)}")
        counts = {}
        for line in log.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and re.fullmatch(r"[\d.]+", fields[0]) and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
        os.unlink(log.name)
    return counts


def row_syscalls(b):
    print("\nSystem calls per file (strace -c -f: every thread and child, start-up included), corpus a")
    if not shutil.which("strace"):
        print("  skipped: strace is not installed (bash scripts/install-deps.sh strace)")
        return
    corpus = b.corpus("a")
    files = file_count(corpus)
    runs = []
    for build in b.builds:
        out = b.fresh("syscalls", f"{build.name}-output")
        os.mkdir(out)
        runs.append((build.label("quillmark-cli --output (disk)", b.builds), cli_output_argv(build, out, corpus), Goal("<=", 10, "")))
        copy = b.fresh("syscalls", f"{build.name}-in-place", on_shm=b.shm is not None)
        sh(f"cp -r {quoted(corpus)} {quoted(copy)}")
        runs.append((build.label("quillmark-cli --in-place", b.builds),
                     [build.cli, "--lower", "--in-place", "--ext", "*", "--quiet", copy], Goal("<=", 10, "")))
    runs.append(("cp -r", ["cp", "-r", corpus, b.fresh("syscalls", "cp")], None))
    print(f"  {'':<40} {'per file':>9}   the most frequent, per file")
    for label, argv, goal in runs:
        counts = strace_counts(argv)
        total = counts.pop("total", sum(counts.values()))
        top = sorted(counts.items(), key=lambda kv: -kv[1])[:8]
        detail = ", ".join(f"{name} {n / files:.2f}" for name, n in top)
        print(f"  {label:<40} {total / files:9.2f}   {goal.text(total / files) if goal else ''}".rstrip())
        print(f"  {'':<40} {'':>9}   {detail}")
        sys.stdout.flush()
    if b.shm:
        shutil.rmtree(os.path.join(b.shm, "syscalls"), ignore_errors=True)


def make_large_files(folder, megabytes):
    """A page of lines of tags and text of the given size, and 50 MB of svg
    start tags nested to the end, and 50 MB of nested table, td and i (five
    open elements and two entries of the list of active formatting elements
    every 14 bytes), for the names-only tree builder."""
    large = os.path.join(folder, f"large-{megabytes}MB.htm")
    svg = os.path.join(folder, "nested-svg.htm")
    table = os.path.join(folder, "nested-table.htm")
    if not os.path.exists(large + ".done"):
        size = megabytes * 1000 * 1000
        line = b'<p class=Note>Some text of a page, with <a href="x.html">a link</a> in it.</p>\n'
        block = line * (16 * 1024 * 1024 // len(line))
        with open(large, "wb") as f:
            written = 0
            while written + len(block) <= size:
                f.write(block)
                written += len(block)
            f.write(line * ((size - written) // len(line)))
        open(large + ".done", "w").close()
    if not os.path.exists(svg + ".done"):
        tag = b'<svg viewBox="0 0 10 10"><g Class=a>'
        with open(svg, "wb") as f:
            f.write(tag * (50 * 1000 * 1000 // len(tag)))
        open(svg + ".done", "w").close()
    if not os.path.exists(table + ".done"):
        tags = b"<table><td><i>"
        with open(table, "wb") as f:
            f.write(tags * (50 * 1000 * 1000 // len(tags)))
        open(table + ".done", "w").close()
    return large, svg, table


def row_memory(b, megabytes):
    folder = os.path.join(b.work, "memory")
    os.makedirs(folder, exist_ok=True)
    large, svg, table = make_large_files(folder, megabytes)
    print(f"\nPeak memory of quillmark-cli on one large file ({os.path.getsize(large) / 1e6:.0f} MB; "
          f"goal < 2 x the file + 100 MB), one run of each mode")
    sys.stdout.flush()
    print(f"  {'':<40} " + " ".join(f"{build.name + ' MB':>10}" for build in b.builds) + f" {'goal MB':>10}")
    modes = [
        ("--check", large, lambda cli, f: ([cli, "--check", "--quiet", f], {}), (0, 1)),
        ("--dry-run", large, lambda cli, f: ([cli, "--dry-run", "--quiet", f], {}), (0, 1)),
        ("--diff", large, lambda cli, f: ([cli, "--diff", "--quiet", f], {}), (0, 1)),
        ("--output", large, None, (0,)),
        ("--in-place", large, "copy", (0,)),
        ("- (standard input)", large, lambda cli, f: ([cli, "-"], {"stdin": f}), (0,)),
        ("--names-only --check", large, lambda cli, f: ([cli, "--names-only", "--check", "--quiet", f], {}), (0, 1)),
        ("--names-only --check, nested svg", svg, lambda cli, f: ([cli, "--names-only", "--check", "--quiet", f], {}), (0, 1)),
        ("--names-only --check, nested table", table, lambda cli, f: ([cli, "--names-only", "--check", "--quiet", f], {}), (0, 1)),
    ]
    for label, path, command, ok in modes:
        peaks = []
        for build in b.builds:
            option = label.split()[0]
            if option.startswith("--") and not build.supports(option):
                peaks.append(None)
                continue
            if command is None:
                out = b.fresh("memory", f"{build.name}-output")
                os.mkdir(out)
                argv, options = [build.cli, "--output", out, "--quiet", path], {}
            elif command == "copy":  # the large file itself stays as generated, its tags to be changed
                copy = b.fresh("memory", f"{build.name}-in-place.htm")
                shutil.copyfile(path, copy)
                argv, options = [build.cli, "--in-place", "--quiet", copy], {}
            else:
                argv, options = command(build.cli, path)
            if label in ("--output", "--in-place"):
                sync()
            try:
                peaks.append(timed(argv, ok=ok, **options)["peak"])
            except Failed as failure:
                print(f"  {build.name}: {failure}")
                peaks.append(float("nan"))
        limit = (2 * os.path.getsize(path) + 100 * 1024 * 1024) / 1048576
        verdict = "  ".join(f"{build.name}: {'no such mode' if p is None else 'failed' if p != p else 'ok' if p < limit else 'OVER'}"
                            for build, p in zip(b.builds, peaks))
        print(f"  {label:<40} " + " ".join("       n/a" if p is None else f"{p:10.1f}" for p in peaks) +
              f" {limit:10.1f}   {verdict}")
        sys.stdout.flush()


def has_names_kernel(build):
    usage = subprocess.run([build.bench], capture_output=True, text=True).stderr
    return "names-kernel" in usage


def names_kernel_once(build, command):
    """One measurement of the names-only kernel: GB/s of 16-bit text and the
    ratio to the whole-tag scan in the same runs. command is names-kernel, or
    kernel (the whole table) where a build has no names-kernel."""
    text = subprocess.run([build.bench, command, "--runs", "1"], capture_output=True, text=True).stdout
    names = re.search(r"names only, fast path\s+\S+\s+(\S+)", text)
    ratio = re.search(r"names only / whole tag\s+(\S+) x.*?whole-tag scan (\S+) GB/s", text)
    if not names or not ratio:
        raise Failed(f"{build.bench}: no names-only kernel figures in\n{text}")
    figures = {"gbps": float(names.group(1)), "ratio": float(ratio.group(1)), "whole": float(ratio.group(2))}
    # The same text with 128-bit vectors only, and with an svg first or last,
    # where a build measures them.
    for key, label in (("128-bit", "names only, 128-bit vectors"), ("svg first", "names only, svg first"),
                       ("svg last", "names only, svg last")):
        found = re.search(label + r"\s+\S+\s+(\S+)", text)
        if found:
            figures[key] = float(found.group(1))
    return figures


def row_names_kernel(b, rounds):
    # The same command for every build, so that each measures under the same conditions.
    command = "names-kernel" if all(has_names_kernel(build) for build in b.builds) else "kernel"
    print(f"\nNames-only kernel on 200 MB of 16-bit text in memory (qm-bench {command}), {rounds} round(s), "
          f"builds alternating")
    sys.stdout.flush()
    figures = {build.name: [] for build in b.builds}
    for k in range(max(rounds, 1)):
        for build in b.builds:
            figures[build.name].append(names_kernel_once(build, command))
    for build in b.builds:
        rs = figures[build.name]
        suffix = "" if len(b.builds) == 1 else f" ({build.name})"
        gbps = spread([r["gbps"] for r in rs])
        ratio = spread([r["ratio"] for r in rs])
        whole = statistics.median(r["whole"] for r in rs)
        print(f"  {'names only, GB/s' + suffix:<40} {gbps[0]:8.2f} ({gbps[1]:.2f}-{gbps[2]:.2f})   "
              f"goal >= 2.5 GB/s: {'met' if gbps[0] >= 2.5 else 'NOT met'}")
        print(f"  {'names only / whole tag' + suffix:<40} {ratio[0]:8.2f} ({ratio[1]:.2f}-{ratio[2]:.2f})   "
              f"goal >= 0.35 x: {'met' if ratio[0] >= 0.35 else 'NOT met'}   (whole tag {whole:.2f} GB/s)")
        for key in ("128-bit", "svg first", "svg last"):
            if all(key in r for r in rs):
                where = spread([r[key] for r in rs])
                print(f"  {'names only, ' + key + ', GB/s' + suffix:<40} {where[0]:8.2f} ({where[1]:.2f}-{where[2]:.2f})")
    if len(b.builds) == 2:
        values = [n["gbps"] / o["gbps"] for o, n in zip(figures["old"], figures["new"])]
        print(f"  {'new / old, GB/s':<40} {ratio_text(values)}")


# ---- main ------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="Process, disk and memory rows of the benchmark.")
    parser.add_argument("--build", default="build/bench", help="the build to measure (default build/bench)")
    parser.add_argument("--old", help="an older build to run side by side with --build")
    parser.add_argument("--quick", action="store_true", help="one round, corpus a only, a 200 MB large file")
    parser.add_argument("--rounds", type=int, help="rounds after the warm-up (default 5; 1 with --quick)")
    parser.add_argument("--work", default="build/bench-data", help="corpora and outputs (default build/bench-data)")
    parser.add_argument("--only", help="comma-separated rows: " + ",".join(ROWS))
    parser.add_argument("--memory-mb", type=int, help="size of the large file (default 2000; 200 with --quick)")
    args = parser.parse_args()
    rounds = args.rounds if args.rounds is not None else (1 if args.quick else 5)
    megabytes = args.memory_mb or (200 if args.quick else 2000)
    only = set(args.only.split(",")) if args.only else set(ROWS)
    unknown = only - set(ROWS)
    if unknown:
        parser.error(f"unknown rows: {', '.join(sorted(unknown))}")
    corpora = ["a"] if args.quick else ["a", "b"]

    b = Bench(args)
    print(f"Measuring {b.new.cli}" + (f" against {b.builds[0].cli}" if args.old else "") +
          f" on {os.cpu_count()} cores; load {os.getloadavg()[0]:.1f} at the start")
    rows = []
    if "in-place" in only:
        rows.append(lambda: row_in_place(b, rounds))
    for name in corpora:
        if "output" in only:
            rows.append(lambda name=name: row_output(b, rounds, name))
        if "window" in only:
            rows.append(lambda name=name: row_window(b, rounds, name))
    if "diff" in only:
        rows.append(lambda: row_diff(b, rounds))
    if "syscalls" in only:
        rows.append(lambda: row_syscalls(b))
    if "memory" in only:
        rows.append(lambda: row_memory(b, megabytes))
    if "names-kernel" in only:
        rows.append(lambda: row_names_kernel(b, rounds))
    failed = 0
    try:
        for row in rows:
            try:
                row()
            except Failed as failure:
                # An older build may fail where this one does not: say so and go on.
                print(f"  this row stopped: {failure}")
                sys.stdout.flush()
                failed += 1
    finally:
        print("\nremoving every round's output ...")
        sys.stdout.flush()
        b.cleanup()
    print(f"load at the end {os.getloadavg()[0]:.1f}")
    if failed:
        sys.exit(f"{failed} row(s) stopped on a failed command")


if __name__ == "__main__":
    main()

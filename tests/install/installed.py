"""Checks of an installed tree (ROOT/usr/...), shared by the DESTDIR install
and the Debian package: the programs are stripped and hardened, run from
elsewhere (on the simulated board) and find their help file, the manual
pages render without warnings and list the options --help lists, and the
bash completion loads and completes."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from tmuxdrive import Tmux  # noqa: E402

PROGRAMS = ("dkr7test", "dkr7demo", "pciscan")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.items.append(what)


def run(argv, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("timeout", 60)
    kw.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(argv, **kw)


def help_options(text):
    """The options --help lists: the first word of each option line."""
    return {m.group(1) for m in re.finditer(r"^  (--[a-z][a-z-]*(?:=[A-Za-z|]+)?)", text, re.M)}


def page_options(text):
    """The options of a rendered page's OPTIONS section."""
    m = re.search(r"^OPTIONS\n(.*?)^\S", text, re.M | re.S)
    if not m:
        return set()
    return {o.group(1) for o in
            re.finditer(r"^ {7}(--[a-z][a-z-]*(?:=[A-Za-z|]+)?)", m.group(1), re.M)}


def check_help_file(f, root, source, work):
    usr = os.path.join(root, "usr")
    dkr7test = os.path.join(usr, "bin", "dkr7test")
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    # Found beside the program: start-up goes on to the terminal.
    r = run([dkr7test, "--sim"], cwd=elsewhere)
    f.check(r.returncode == 1 and b"Invalid file name" not in r.stdout
            and b"terminal" in r.stderr, "dkr7test finds the installed help.txt")
    with open(os.path.join(source, "help.txt"), encoding="utf-8") as h:
        first = h.readline().strip()
    with Tmux([dkr7test, "--sim"], cwd=elsewhere) as t:
        t.wait_for("Обнаружены устройства")
        t.send("Enter")
        t.wait_for("Обнаружено устройство:")
        t.send("Enter")
        t.wait_for("HEX(active)")
        t.send("F2")
        try:
            t.wait_for(first[:40], timeout=10)
            shown = True
        except AssertionError:
            shown = False
        f.check(shown, "F2 shows the installed help.txt")
        t.send("M-x")
        f.check(t.wait_exit() == 0, "dkr7test ends with Alt-X")
    # A copy of the program without the data beside it: both places named.
    lone = os.path.join(work, "lone", "bin")
    os.makedirs(lone, exist_ok=True)
    shutil.copy(dkr7test, lone)
    r = run([os.path.join(lone, "dkr7test"), "--sim"], cwd=elsewhere)
    want = "dkr7test: help.txt: not found in %s or %s\n" % (
        os.path.realpath(elsewhere), os.path.join(os.path.realpath(work), "lone", "share", "dkr7"))
    f.check(r.returncode == 1 and r.stdout == b"Invalid file name...\n"
            and r.stderr.decode() == want, "without any help.txt: %r" % r.stderr.decode())


def check_pages(f, root):
    man1 = os.path.join(root, "usr", "share", "man", "man1")
    for p in PROGRAMS:
        page = os.path.join(man1, p + ".1.gz")
        if not os.path.exists(page):
            f.check(False, "manual page %s installed" % page)
            continue
        env = dict(os.environ, MANWIDTH="100", LANG="C.UTF-8", MANPAGER="cat", PAGER="cat")
        r = run(["man", "--warnings=w", "-l", page], env=env)
        text = r.stdout.decode("utf-8", "replace")
        f.check(r.returncode == 0 and not r.stderr and "NAME" in text and p in text,
                "man -l %s renders without warnings %r" % (p, r.stderr[:300]))
        with gzip.open(page) as g:
            roff = g.read()
        r = run(["groff", "-ww", "-man", "-Tutf8", "-z"], input=roff, stdin=None)
        f.check(r.returncode == 0 and not r.stderr,
                "groff -ww %s: no warnings %r" % (p, r.stderr[:300]))
        usage = run([os.path.join(root, "usr", "bin", p), "--help"]).stdout.decode()
        want, got = help_options(usage), page_options(text)
        f.check(bool(want) and want == got,
                "%s: page options %s, --help options %s" % (p, sorted(got), sorted(want)))


def complete(root, words, cword, cwd):
    """COMPREPLY of the installed completion for the command line `words`."""
    bindir = os.path.join(root, "usr", "bin")
    share = os.path.join(root, "usr", "share")
    script = f"""
. {BASH_COMPLETION}
__load_completion {words[0]} || {{ echo "NOT LOADED"; exit 1; }}
complete -p {words[0]}
COMP_WORDS=({' '.join(repr(w) for w in words)})
COMP_CWORD={cword}
COMP_LINE="{' '.join(words)}"
COMP_POINT=${{#COMP_LINE}}
_dkr7_complete
printf 'reply %s\\n' "${{COMPREPLY[@]}}"
"""
    env = dict(os.environ, PATH=bindir + ":" + os.environ["PATH"], XDG_DATA_DIRS=share,
               BASH_COMPLETION_USER_DIR=os.path.join(cwd, "none"))
    r = run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd, env=env)
    return r.stdout.decode(), r.stderr.decode()


def check_completion(f, root, work):
    for p in PROGRAMS:
        path = os.path.join(root, "usr", "share", "bash-completion", "completions", p)
        f.check(os.path.exists(path), "completion installed as " + p)
    if not os.path.exists(BASH_COMPLETION):
        f.check(False, "bash-completion is installed (scripts/dev.sh)")
        return
    d = os.path.join(work, "comp")
    os.makedirs(d, exist_ok=True)
    for name in ("machine.sim", "more.sim"):
        open(os.path.join(d, name), "w").close()
    out, err = complete(root, ["pciscan", "--v"], 1, d)
    f.check("complete -F _dkr7_complete" in out and "reply --version" in out,
            "completion loads and completes --v: %r %r" % (out, err))
    out, _ = complete(root, ["dkr7test", "--"], 1, d)
    replies = sorted(l[6:] for l in out.splitlines() if l.startswith("reply "))
    usage = run([os.path.join(root, "usr", "bin", "dkr7test"), "--help"]).stdout.decode()
    want = sorted({o.split("=")[0] + ("=" if "=" in o else "") for o in help_options(usage)}
                  | {o for o in help_options(usage) if "=" not in o})
    f.check(replies == want, "completion offers the --help options: %s" % replies)
    out, _ = complete(root, ["dkr7demo", "--sim", "=", "ma"], 3, d)
    f.check("reply machine.sim" in out and "more.sim" not in out,
            "completion of --sim=FILE names the file: %r" % out)


def check_programs(f, root, work, hardened):
    """Stripped, hardened (where the build is), and each answers --version
    and --help; dkr7demo runs its test on the simulated board."""
    for p in PROGRAMS:
        path = os.path.join(root, "usr", "bin", p)
        kind = run(["file", "-b", path]).stdout.decode()
        sections = run(["readelf", "-S", "-W", path]).stdout.decode()
        f.check(", stripped" in kind and ".debug_info" not in sections and ".symtab" not in sections,
                "%s is stripped (%d bytes): %s" % (p, os.path.getsize(path), kind.strip()))
        # Control flow protection is left out: Debian 12's C start files
        # (libc6-dev's Scrt1.o, crti.o) carry no CET marking, so no program
        # linked there has it, Debian's own neither.
        if hardened:
            r = run(["hardening-check", "--nocfprotection", "--quiet", path])
            f.check(r.returncode == 0, "hardening-check %s %s" % (p, r.stdout.decode().strip()))
        r = run([path, "--version"], cwd=work)
        f.check(r.returncode == 0 and r.stdout.decode() == "%s 1.0\n" % p,
                "%s --version: %r" % (p, r.stdout))
        r = run([path, "--help"], cwd=work)
        f.check(r.returncode == 0 and "--sim" in r.stdout.decode(), "%s --help" % p)
    machine = os.path.join(work, "virtual.sim")
    with open(machine, "w") as m:
        m.write("clock = virtual\naudit = on\n[board]\n")
    r = run([os.path.join(root, "usr", "bin", "dkr7demo"), "--sim=" + machine], cwd=work,
            input=b"300\n5\nq", stdin=None, env=dict(os.environ, LC_ALL="C.UTF-8"))
    out = r.stdout.decode("utf-8", "replace")
    f.check(r.returncode == 0 and "5. Выполнился тест-пример" in out
            and r.stderr == b"sim-audit: ok\n", "installed dkr7demo runs its test: %r %r"
            % (out[-200:], r.stderr))


def check_tree(f, root, source, hardened):
    work = tempfile.mkdtemp(prefix="dkr7-installed-")
    try:
        check_programs(f, root, work, hardened)
        r = run([os.path.join(root, "usr", "bin", "pciscan"), "--sim"], cwd=work)
        f.check(r.returncode == 0 and "0101h".encode() in r.stdout, "installed pciscan lists")
        check_help_file(f, root, source, work)
        check_pages(f, root)
        check_completion(f, root, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

#!/usr/bin/env python3
"""bash completion of the three programs' options and values, as bash runs
it: the values of --irq=, --errors= and --irq-source= from --help, file
names for --record=, --metrics= and --sim=, directories for --hw=.

    completion_e2e.py COMPLETION_SCRIPT BIN_DIR
"""
import os
import shlex
import subprocess
import sys
import tempfile

SCRIPT, BIN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def complete(words, cwd, breaks_at_equals=True):
    """COMPREPLY for the command line `words`, the last one being completed."""
    if breaks_at_equals:
        split = []
        for w in words:
            if w.startswith("--") and "=" in w:
                name, value = w.split("=", 1)
                split += [name, "=", value] if value else [name, "="]
            else:
                split.append(w)
        words = split
    script = """
%s
. %s
COMP_WORDS=(%s)
COMP_CWORD=%d
_dkr7_complete
printf 'reply %%s\\n' "${COMPREPLY[@]}"
""" % ("" if breaks_at_equals else "COMP_WORDBREAKS=${COMP_WORDBREAKS//=}",
       shlex.quote(SCRIPT), " ".join(shlex.quote(w) for w in words), len(words) - 1)
    r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd,
                       capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, PATH=BIN + ":" + os.environ["PATH"]))
    return sorted(l[6:] for l in r.stdout.splitlines() if l.startswith("reply ") and l[6:])


with tempfile.TemporaryDirectory() as d:
    os.mkdir(os.path.join(d, "logs"))
    for name in ("burn.jsonl", "board.prom", "m.sim"):
        open(os.path.join(d, name), "w").close()
    cases = [
        (["dkr7test", "--irq="], ["off", "on"]),
        (["dkr7test", "--errors=c"], ["count"]),
        (["dkr7demo", "--irq-source="], ["auto", "lint1", "lint2", "none", "uio"]),
        (["pciscan", "--irq-source=li"], ["lint1", "lint2"]),
        (["dkr7test", "--batch", "--record=b"], ["board.prom", "burn.jsonl"]),
        (["dkr7test", "--batch", "--metrics=bo"], ["board.prom"]),
        (["pciscan", "--sim=m"], ["m.sim"]),
        (["dkr7test", "--hw="], ["logs"]),
        (["dkr7test", "--base="], []),
        (["pciscan", "--j"], ["--json"]),
        (["dkr7test", "--me"], ["--metrics="]),
        (["dkr7test", "--qu"], ["--quiet"]),
    ]
    for words, want in cases:
        for breaks in (True, False):
            got = complete(words, d, breaks)
            if not breaks and want and words[-1].startswith("--") and "=" in words[-1]:
                want_here = sorted(words[-1].split("=")[0] + "=" + w for w in want)
            else:
                want_here = want
            name = "%s (%s)" % (" ".join(words), "split at =" if breaks else "one word")
            if got != want_here:
                failures.append("%s: %r, want %r" % (name, got, want_here))
            else:
                print("ok   " + name)

for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)

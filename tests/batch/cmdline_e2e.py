#!/usr/bin/env python3
"""The command line of the three programs, from their one option table:
each option in both forms, -h, --, a missing, malformed or extra value, an
unknown or ambiguous option, an option twice, and the version written once.

    cmdline_e2e.py DKR7TEST DKR7DEMO PCISCAN VERSION
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import check, finish  # noqa: E402

DKR7TEST, DKR7DEMO, PCISCAN, VERSION = sys.argv[1:5]
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def run(argv, stdin=b""):
    p = subprocess.run(argv, input=stdin, capture_output=True, env=ENV, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def refused(name, argv, message):
    status, out, err = run(argv)
    program = os.path.basename(argv[0])
    want = "%s: %s\nTry '%s --help'.\n" % (program, message, program)
    check(name, status == 2 and out == "" and err == want,
          "status %d, stdout %r, stderr %r, want %r" % (status, out, err, want))


with tempfile.TemporaryDirectory() as d:
    m = os.path.join(d, "m.sim")
    with open(m, "w") as f:
        f.write("clock = virtual\n[board]\n")

    # Both forms of a value give the same run.
    for program, extra in ((DKR7TEST, ["--batch", "--passes", "2", "--quiet"]),
                           (PCISCAN, ["--json"]), (DKR7DEMO, [])):
        name = os.path.basename(program)
        stdin = b"300\n5\nq" if program == DKR7DEMO else b""
        joined = run([program, "--sim=" + m, "--irq-source=lint1"]
                     + [("--passes=2" if a == "2" else a) for a in extra if a != "--passes"],
                     stdin)
        apart = run([program, "--sim=" + m, "--irq-source", "lint1"] + extra, stdin)
        check(name + ": --opt VALUE as --opt=VALUE", joined == apart and joined[0] == 0,
              "%r / %r" % (joined, apart))
        # -h is --help; -- ends the options.
        check(name + ": -h is --help", run([program, "-h"]) == run([program, "--help"])
              and run([program, "-h"])[0] == 0)
        status, out, _ = run([program, "--sim=" + m] + extra + ["--"], stdin)
        check(name + ": -- alone", status == 0, out)
        refused(name + ": an argument after --", [program, "--sim=" + m, "--", "--json"],
                "unexpected argument '--json'")
        refused(name + ": an unknown option", [program, "--frobnicate=1"],
                "unknown option '--frobnicate'")
        refused(name + ": an unknown short option", [program, "-x"], "unknown option '-x'")
        refused(name + ": a missing value", [program, "--irq-source"],
                "--irq-source needs a value: --irq-source=auto|lint1|lint2|uio|none")
        refused(name + ": a malformed value", [program, "--irq-source", "lint3"],
                "--irq-source must be auto, lint1, lint2, uio or none, not 'lint3'")
        refused(name + ": a value for an option without one", [program, "--version=2"],
                "--version takes no value")
        refused(name + ": --sim FILE", [program, "--sim", m],
                "unexpected argument '%s' (give it as --sim=%s)" % (m, m))
        refused(name + ": an option twice", [program, "--sim", "--sim=" + m],
                "--sim given more than once")
        refused(name + ": two machines", [program, "--sim", "--hw"], "more than one machine chosen")
        # The version is the build's, in one place.
        check(name + ": --version", run([program, "--version"]) == (0, "%s %s\n" % (name,
              VERSION), ""), repr(run([program, "--version"])))

    refused("dkr7test: an ambiguous beginning", [DKR7TEST, "--s"],
            "ambiguous option '--s': --seconds, --sim")
    status, _, _ = run([DKR7TEST, "--batch", "--sim=" + m, "--pass=1", "-q"])
    check("dkr7test: an unambiguous beginning is taken", status == 0)
    refused("dkr7test: a missing value", [DKR7TEST, "--batch", "--passes"],
            "--passes needs a value: --passes=N")
    refused("dkr7test: a malformed value", [DKR7TEST, "--batch", "--passes", "many"],
            "--passes needs a whole number of 1 or more, not 'many'")
    refused("dkr7test: --batch takes no value", [DKR7TEST, "--batch=yes"],
            "--batch takes no value")
    refused("dkr7test: --metrics needs --batch", [DKR7TEST, "--metrics", os.path.join(d, "x")],
            "--metrics needs --batch")
    refused("pciscan: --json twice", [PCISCAN, "--json", "--json"], "--json given more than once")

    # The version in the machine-readable outputs is the same.
    status, out, _ = run([PCISCAN, "--sim", "--json"])
    check("pciscan --json: version", json.loads(out)["version"] == VERSION, out)
    rec = os.path.join(d, "r.jsonl")
    run([DKR7TEST, "--batch", "--sim=" + m, "--passes=1", "--record", rec])
    with open(rec) as f:
        check("record: version", json.loads(f.readline())["version"] == VERSION)

finish()

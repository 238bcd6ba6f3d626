"""Named checks of an end-to-end script that runs without unittest: each
prints "ok   NAME" or "FAIL NAME: DETAIL"; the script ends with finish(),
non-zero after a failure.  (board, a [board] section of a machine file,
is workdir's, here for the scripts that take it from this module.)

    from checks import board, check, finish
    check("the board answers", ok, detail)
    finish()
"""
import sys

from workdir import board  # noqa: F401

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures.append(name)
    return ok


def finish():
    sys.exit(1 if failures else 0)

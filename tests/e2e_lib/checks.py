"""Named checks of an end-to-end script: each prints "ok   NAME" or
"FAIL NAME: DETAIL"; the script ends with finish(), non-zero after a
failure.  And a [board] section of a machine description from its keys.

    from checks import board, check, finish
    check("the board answers", ok, detail)
    finish()
"""
import sys

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures.append(name)


def finish():
    sys.exit(1 if failures else 0)


def board(**keys):
    return "[board]\n" + "".join("%s = %s\n" % (k, v) for k, v in keys.items())

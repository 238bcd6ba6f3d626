"""The checks of a test script that runs without unittest: each prints "ok"
or "FAIL" with its name (failing, with what was seen), and the script ends
with the status they add up to.

    check = Checks()
    check("listing", out == want, "got %r" % out)
    sys.exit(check.status())    # 1 when any failed
"""


class Checks:
    def __init__(self):
        self.failed = []

    def __call__(self, name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + (": " + detail if detail and not ok else ""))
        if not ok:
            self.failed.append(name)
        return ok

    def status(self):
        return 1 if self.failed else 0

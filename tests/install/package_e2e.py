#!/usr/bin/env python3
"""The Debian package: built with CPack, inspected with dpkg-deb (files and
dependencies), installed with dpkg into a temporary root, and the programs
of that root run.

    package_e2e.py BUILD_DIR SOURCE_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed import Failures, check_tree  # noqa: E402

BUILD, SOURCE = sys.argv[1], sys.argv[2]

FILES = ["./usr/bin/dkr7demo", "./usr/bin/dkr7test", "./usr/bin/pciscan",
         "./usr/lib/systemd/system/dkr7-burnin@.service",
         "./usr/lib/systemd/system/dkr7-burnin@.timer",
         "./usr/share/bash-completion/completions/dkr7demo",
         "./usr/share/bash-completion/completions/dkr7test",
         "./usr/share/bash-completion/completions/pciscan",
         "./usr/share/dkr7/help.txt", "./usr/share/doc/dkr7suite/README.md",
         "./usr/share/man/man1/dkr7demo.1.gz", "./usr/share/man/man1/dkr7test.1.gz",
         "./usr/share/man/man1/pciscan.1.gz"]
# The shared libraries the programs link, by their Debian packages.
LIBRARIES = ["libc6", "libncursesw6", "libtinfo6", "libpci3", "libstdc++6", "libgcc-s1"]


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, **kw)


def main():
    f = Failures()
    with tempfile.TemporaryDirectory(prefix="dkr7-package-") as tmp:
        # Into a directory of its own: a `make package` at the same time is
        # not disturbed.
        r = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                 "-B", os.path.join(tmp, "out")], cwd=BUILD)
        debs = glob.glob(os.path.join(tmp, "out", "*.deb"))
        f.check(r.returncode == 0 and len(debs) == 1, "cpack builds one .deb: " + r.stderr[-500:])
        if not debs:
            sys.exit(1)
        deb = debs[0]
        f.check(os.path.basename(deb).startswith("dkr7suite_1.0_"), "package file " + deb)

        listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
        files = sorted(l.split()[-1] for l in listing if not l.startswith("d"))
        f.check(files == FILES, "package files %s" % files)
        modes = {l.split()[-1]: l.split()[0] for l in listing}
        f.check(all(modes.get("./usr/bin/" + p) == "-rwxr-xr-x"
                    for p in ("dkr7test", "dkr7demo", "pciscan")), "programs executable")
        owners = {l.split()[1] for l in listing}
        f.check(owners == {"root/root"}, "files owned by root: %s" % owners)

        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
        names = [d.strip().split()[0] for d in depends.split(",") if d.strip()]
        f.check(sorted(names) == sorted(LIBRARIES), "dependencies: " + depends)
        # Every dependency is a package this machine really has, in a version
        # that satisfies it (what dpkg -i on a clean machine checks).
        for d in depends.split(","):
            d = d.strip()
            name = d.split()[0]
            have = run(["dpkg-query", "-W", "-f", "${Version}", name]).stdout
            ok = bool(have)
            if ok and "(" in d:
                op, version = d[d.index("(") + 1:d.index(")")].split()
                ok = run(["dpkg", "--compare-versions", have, op.replace(">=", "ge"),
                          version]).returncode == 0
            f.check(ok, "dependency %s satisfied (installed %s)" % (d, have or "none"))
        for field in ("Package", "Version", "Architecture", "Maintainer", "Description"):
            f.check(run(["dpkg-deb", "-f", deb, field]).stdout.strip() != "",
                    "control field " + field)

        # Installed by dpkg into an empty root: its own database, nothing of
        # this machine's touched.
        root = os.path.join(tmp, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        for n in ("status", "available"):
            open(os.path.join(admin, n), "w").close()
        r = run(["dpkg", "--root=" + root, "--force-not-root", "--force-depends",
                 "--force-script-chrootless", "--log=/dev/null", "-i", deb])
        f.check(r.returncode == 0, "dpkg --root -i: " + (r.stdout + r.stderr)[-600:])
        status = run(["dpkg", "--root=" + root, "-s", "dkr7suite"]).stdout
        f.check("Status: install ok installed" in status, "dpkg lists it installed")
        if r.returncode == 0:
            check_tree(f, root, SOURCE)
        r = run(["dpkg", "--root=" + root, "--force-not-root", "--force-script-chrootless",
                 "--log=/dev/null", "-r", "dkr7suite"])
        left = [os.path.join(d, n) for d, _, ns in os.walk(os.path.join(root, "usr"))
                for n in ns]
        f.check(r.returncode == 0 and not left, "dpkg -r removes every file: %s" % left)
    sys.exit(1 if f.items else 0)


main()

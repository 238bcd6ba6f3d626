#!/usr/bin/env python3
"""`make install` (its cmake --install, stripping) into a temporary DESTDIR,
and the installed programs run from another directory.

    install_e2e.py BUILD_DIR SOURCE_DIR HARDENED(ON|OFF)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed import Failures, check_tree  # noqa: E402

BUILD, SOURCE, HARDENED = sys.argv[1], sys.argv[2], sys.argv[3] == "ON"


def main():
    f = Failures()
    with tempfile.TemporaryDirectory(prefix="dkr7-destdir-") as root:
        env = dict(os.environ, DESTDIR=root)
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr", "--strip"], env=env,
                           capture_output=True, text=True, timeout=120)
        f.check(r.returncode == 0, "cmake --install with DESTDIR: " + r.stderr.strip())
        files = sorted(os.path.relpath(os.path.join(d, n), root)
                       for d, _, names in os.walk(root) for n in names)
        for want in ("usr/bin/dkr7test", "usr/bin/dkr7demo", "usr/bin/pciscan",
                     "usr/share/dkr7/help.txt", "usr/share/man/man1/dkr7test.1.gz",
                     "usr/share/bash-completion/completions/dkr7test",
                     "usr/share/doc/dkr7suite/copyright"):
            f.check(want in files, "installed " + want)
        # What only a Debian package carries stays out.
        f.check(not any("changelog.Debian" in p or "lintian" in p for p in files),
                "no Debian-only files: %s" % files)
        # Nothing lands outside DESTDIR's /usr, and no test tool is installed.
        f.check(all(p.startswith("usr/") for p in files), "all under usr/: %s" % files)
        f.check(not any("test" in os.path.basename(p) and p.startswith("usr/bin/")
                        and not p.endswith("dkr7test") for p in files), "no test tools")
        check_tree(f, root, SOURCE, HARDENED)
    sys.exit(1 if f.items else 0)


main()

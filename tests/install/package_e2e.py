#!/usr/bin/env python3
"""The Debian package: built with CPack from the build tree, checked by
lintian (pedantic: no error, warning or pedantic remark), inspected with
dpkg-deb (files, fields, dependencies), its -dbgsym package holding the
programs' debug information, installed with dpkg into a scratch root and the
programs of that root run.  The maintainer is set in one place.

    package_e2e.py BUILD_DIR SOURCE_DIR
"""
import glob
import gzip
import os
import re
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
         "./usr/share/doc/dkr7suite/changelog.Debian.gz", "./usr/share/doc/dkr7suite/copyright",
         "./usr/share/lintian/overrides/dkr7suite",
         "./usr/share/man/man1/dkr7demo.1.gz", "./usr/share/man/man1/dkr7test.1.gz",
         "./usr/share/man/man1/pciscan.1.gz"]
VERSION = "1.0-1"
# The shared libraries the programs link, by their Debian packages.
LIBRARIES = ["libc6", "libncursesw6", "libtinfo6", "libpci3", "libstdc++6", "libgcc-s1"]


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=300,
                          **kw)


def cache(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as c:
        m = re.search(r"^%s:[A-Z]+=(.*)$" % name, c.read(), re.M)
    return m.group(1) if m else None


def check_lintian(f, *packages):
    r = run(["lintian", "--pedantic", "--fail-on", "error,warning,pedantic"] + list(packages))
    remarks = [l for l in r.stdout.splitlines() if re.match(r"[EWP]: ", l)]
    f.check(r.returncode == 0 and not remarks,
            "lintian --pedantic: %s" % (remarks or r.stderr.strip()[-300:]))


def check_dbgsym(f, ddeb, deb, tmp):
    """Each program's debug information under its build ID, found by the
    programs' own build IDs and debug links."""
    fields = {k: run(["dpkg-deb", "-f", ddeb, k]).stdout.strip()
              for k in ("Package", "Version", "Depends", "Section", "Build-Ids")}
    f.check(fields["Package"] == "dkr7suite-dbgsym" and fields["Version"] == VERSION
            and fields["Depends"] == "dkr7suite (= %s)" % VERSION and fields["Section"] == "debug",
            "dbgsym fields %s" % fields)
    programs, debug = os.path.join(tmp, "programs"), os.path.join(tmp, "debug")
    run(["dpkg-deb", "-x", deb, programs])
    run(["dpkg-deb", "-x", ddeb, debug])
    ids = []
    for p in ("dkr7test", "dkr7demo", "pciscan"):
        exe = os.path.join(programs, "usr", "bin", p)
        m = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", run(["readelf", "-n", exe]).stdout)
        if not m:
            f.check(False, "%s has a build ID" % p)
            continue
        ids.append(m.group(1) + m.group(2))
        file = os.path.join(debug, "usr", "lib", "debug", ".build-id", m.group(1),
                            m.group(2) + ".debug")
        sections = run(["readelf", "-S", "-W", file]).stdout if os.path.exists(file) else ""
        link = run(["readelf", "-p", ".gnu_debuglink", exe]).stdout
        f.check(".debug_info" in sections and ".symtab" in sections
                and os.path.basename(file) in link,
                "%s: its debug information in the dbgsym package, under its build ID" % p)
    f.check(sorted(fields["Build-Ids"].split()) == sorted(ids), "Build-Ids lists the programs")


def check_maintainer_setting(f, tmp):
    """One cache variable names the maintainer everywhere; a bad one is refused."""
    who = "Ivan Petrov <ivan.petrov@olvex.example>"
    build = os.path.join(tmp, "maintainer")
    r = run(["cmake", "-S", SOURCE, "-B", build, "-DDKR7_MAINTAINER=" + who])
    f.check(r.returncode == 0, "configured with DKR7_MAINTAINER: " + r.stderr[-300:])
    if r.returncode == 0:
        with open(os.path.join(build, "CPackConfig.cmake")) as c:
            config = c.read()
        with open(os.path.join(build, "packaging", "changelog.Debian")) as c:
            changelog = c.read()
        f.check('CPACK_DEBIAN_PACKAGE_MAINTAINER "%s"' % who in config
                and " -- %s  " % who in changelog, "the maintainer reaches control and changelog")
    for bad in ("DKR7-PCI suite maintainers <dkr7@localhost>", "nobody"):
        r = run(["cmake", "-S", SOURCE, "-B", os.path.join(tmp, "bad"), "-DDKR7_MAINTAINER=" + bad])
        f.check(r.returncode != 0 and "DKR7_MAINTAINER must read" in r.stderr,
                "maintainer %r refused %s" % (bad, "" if r.returncode else r.stdout[-200:]))


def main():
    f = Failures()
    with tempfile.TemporaryDirectory(prefix="dkr7-package-") as tmp:
        # Into a directory of its own: a `make package` at the same time is
        # not disturbed.
        r = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                 "-B", os.path.join(tmp, "out")], cwd=BUILD)
        debs = glob.glob(os.path.join(tmp, "out", "*.deb"))
        ddebs = glob.glob(os.path.join(tmp, "out", "*.ddeb"))
        f.check(r.returncode == 0 and len(debs) == 1 and len(ddebs) == 1,
                "cpack builds one .deb and one .ddeb: " + r.stderr[-500:])
        if not debs or not ddebs:
            sys.exit(1)
        deb, ddeb = debs[0], ddebs[0]
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        f.check(os.path.basename(deb) == "dkr7suite_%s_%s.deb" % (VERSION, arch)
                and os.path.basename(ddeb) == "dkr7suite-dbgsym_%s_%s.ddeb" % (VERSION, arch),
                "package files %s, %s" % (deb, ddeb))
        check_lintian(f, deb, ddeb)
        check_dbgsym(f, ddeb, deb, tmp)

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
        fields = {k: run(["dpkg-deb", "-f", deb, k]).stdout.strip()
                  for k in ("Package", "Version", "Architecture", "Maintainer", "Description",
                            "Section", "Priority")}
        f.check(fields["Package"] == "dkr7suite" and fields["Version"] == VERSION
                and fields["Section"] == "electronics" and fields["Priority"] == "optional",
                "control fields %s" % fields)
        f.check(fields["Maintainer"] == cache(BUILD, "DKR7_MAINTAINER"),
                "Maintainer is DKR7_MAINTAINER: " + fields["Maintainer"])
        synopsis, _, long = fields["Description"].partition("\n")
        f.check(0 < len(synopsis) < 80 and len(long.splitlines()) >= 2,
                "a short and a long description: %r" % fields["Description"])
        # The changelog's first entry is this version, signed by the maintainer.
        work = os.path.join(tmp, "x")
        run(["dpkg-deb", "-x", deb, work])
        with gzip.open(os.path.join(work, "usr/share/doc/dkr7suite/changelog.Debian.gz"), "rt") as c:
            changelog = c.read()
        f.check(changelog.startswith("dkr7suite (%s) " % VERSION)
                and " -- %s  " % fields["Maintainer"] in changelog, "changelog.Debian.gz")
        check_maintainer_setting(f, tmp)

        # Installed by dpkg into an empty root: its own database, nothing of
        # this machine's touched.  That database knows none of the libraries
        # (hence --force-depends; the programs run on this machine's, whose
        # versions are checked above), but the dbgsym package's dependency on
        # the package itself is met there.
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
            check_tree(f, root, SOURCE, hardened=True)
        r = run(["dpkg", "--root=" + root, "--force-not-root", "--force-script-chrootless",
                 "--log=/dev/null", "-i", ddeb])
        ok = r.returncode == 0 and os.path.isdir(os.path.join(root, "usr/lib/debug/.build-id"))
        f.check(ok, "dpkg --root -i the dbgsym package " + ("" if ok else r.stdout + r.stderr))
        r = run(["dpkg", "--root=" + root, "--force-not-root", "--force-script-chrootless",
                 "--log=/dev/null", "-r", "dkr7suite-dbgsym", "dkr7suite"])
        left = [os.path.join(d, n) for d, _, ns in os.walk(os.path.join(root, "usr"))
                for n in ns]
        f.check(r.returncode == 0 and not left, "dpkg -r removes every file: %s" % left)
    sys.exit(1 if f.items else 0)


main()

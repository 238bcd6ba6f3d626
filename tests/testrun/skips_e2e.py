#!/usr/bin/env python3
"""What the test command says about the tests a machine cannot run: on a
machine without /dev/fuse (a private mount namespace with the node hidden)
and in a build configured without libfuse3, the FUSE tests are registered
and listed as skipped, each with its reason.  Test names carry no dump of a
test parameter, which would change from one build to the next.

    skips_e2e.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e_lib"))
from workdir import folder_for  # noqa: E402

WITHOUT_FUSE = os.path.join(HERE, "without_dev_fuse.sh")


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=240,
                          stdin=subprocess.DEVNULL, **kw)


def listing(build):
    """Name -> labels of every test registered in a build folder."""
    r = run(["ctest", "--show-only=json-v1"], cwd=build)
    assert r.returncode == 0, r.stderr
    tests = {}
    for t in json.loads(r.stdout)["tests"]:
        labels = [p["value"] for p in t.get("properties", []) if p["name"] == "LABELS"]
        tests[t["name"]] = labels[0] if labels else []
    return tests


def copy_listing(build, to):
    """The build's test listing in a folder of its own, so that a ctest run
    there leaves the build's own Testing/ (the running ctest's) alone."""
    for d, dirs, names in os.walk(build):
        dirs[:] = [n for n in dirs if n not in ("Testing", "_CPack_Packages", "CMakeFiles")]
        if "CTestTestfile.cmake" in names:
            target = os.path.join(to, os.path.relpath(d, build))
            os.makedirs(target, exist_ok=True)
            shutil.copy(os.path.join(d, "CTestTestfile.cmake"), target)


def skip_reasons(output):
    """Test -> reason, from the lines the test command adds after ctest."""
    part = output.split("Skipped, with the reason:\n", 1)
    if len(part) < 2:
        return {}
    return dict(re.findall(r"^  (\S+): (.*)$", part[1], re.M))


def pkg_config_without(name, into):
    """A pkg-config search folder holding every module of this machine but
    `name`, as on a machine where its development package is missing."""
    dirs = run(["pkg-config", "--variable", "pc_path", "pkg-config"]).stdout.strip().split(":")
    dirs += [d for d in os.environ.get("PKG_CONFIG_PATH", "").split(":") if d]
    for d in dirs:
        if not os.path.isdir(d):
            continue
        for pc in os.listdir(d):
            link = os.path.join(into, pc)
            if pc.endswith(".pc") and pc != name + ".pc" and not os.path.lexists(link):
                os.symlink(os.path.join(d, pc), link)


class TestRun(unittest.TestCase):
    def setUp(self):
        self.tmp = folder_for(self, "dkr7-testrun-")
        self.tests = listing(BUILD)
        self.fuse = sorted(n for n, labels in self.tests.items() if "fuse" in labels)
        self.assertEqual(self.fuse, ["hw_board_safety_e2e", "hw_kernel_e2e", "hw_memory_bar_e2e",
                                     "sysfs_dkr7test_e2e", "sysfs_e2e", "sysfs_kernel_e2e"])

    def ctest(self, build, *args, wrap=()):
        r = run(list(wrap) + ["python3", CTEST_PY, build] + list(args))
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        for name in self.fuse:
            self.assertRegex(out, r"Test +#\d+: %s \.+\*\*\*Skipped" % name)
        return skip_reasons(r.stdout)

    def test_names_carry_no_parameter_dump(self):
        dumps = [n for n in self.tests if re.search(r"byte object|GetParam|<[0-9A-F]{2}-", n)]
        self.assertEqual(dumps, [])
        named = [n for n in self.tests if n.startswith("Streams/Splits.")]
        self.assertIn("Streams/Splits.EveryWayOfCuttingTheStreamGivesTheSameEvents/MenuAndArrows",
                      named)

    def test_without_dev_fuse_the_fuse_tests_say_why(self):
        copy = os.path.join(self.tmp, "listing")
        copy_listing(BUILD, copy)
        if os.geteuid() != 0:
            # They skip anyway, and say that it is for want of root.
            reasons = self.ctest(copy, "-L", "fuse")
            for name in self.fuse:
                self.assertTrue(reasons.get(name, "").startswith("not root"), reasons)
            return
        probe = run(["unshare", "-m", "--propagation", "private", "sh", WITHOUT_FUSE,
                     "test", "!", "-e", "/dev/fuse"])
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: " + probe.stderr.strip())
        reasons = self.ctest(copy, "-L", "fuse",
                             wrap=["unshare", "-m", "--propagation", "private", "sh", WITHOUT_FUSE])
        for name in self.fuse:
            self.assertEqual(reasons.get(name), "no /dev/fuse on this machine", reasons)

    def test_configured_without_libfuse3_the_tests_are_there(self):
        pc = os.path.join(self.tmp, "pkgconfig")
        os.mkdir(pc)
        pkg_config_without("fuse3", pc)
        build = os.path.join(self.tmp, "build")
        env = dict(os.environ, PKG_CONFIG_LIBDIR=pc, PKG_CONFIG_PATH="")
        r = run(["cmake", "-S", SOURCE, "-B", build], env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("'fuse3'", r.stdout + r.stderr)  # the configure step missed it

        def scripts(tests):
            # The unit tests are listed once built; the others at configure time.
            return sorted(n for n, labels in tests.items()
                          if "unit" not in labels and not n.endswith("_NOT_BUILT"))

        self.assertEqual(scripts(listing(build)), scripts(self.tests))
        reasons = self.ctest(build, "-L", "fuse")
        for name in self.fuse:
            if os.geteuid() == 0 and os.path.exists("/dev/fuse"):
                self.assertEqual(reasons.get(name), "dkr7-sysfs is not built: libfuse3 "
                                 "(pkg-config fuse3) was not found when the build was configured")
            else:
                self.assertIn(name, reasons)


if __name__ == "__main__":
    BUILD, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
    CTEST_PY = os.path.join(SOURCE, "scripts", "ctest.py")
    unittest.main(argv=sys.argv[:1], verbosity=2)

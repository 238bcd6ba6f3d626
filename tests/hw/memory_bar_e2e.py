#!/usr/bin/env python3
"""Nothing relies on reading or writing the memory BAR's file: the kernel
answers pread and pwrite on resource0 with EIO and maps it only.  Watched
with strace: the programs map resource0 (dkr7-sysfs, like FUSE, refuses the
mapping) and never pread or pwrite it, with BAR1 there and without it.

    memory_bar_e2e.py DKR7_SYSFS DKR7TEST DKR7DEMO
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import check, finish  # noqa: E402
from sysfs_mount import SKIP, SysfsMount, sysfs_skip_reason  # noqa: E402

TOOL, DKR7TEST, DEMO = sys.argv[1:4]
ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENV.pop("DKR7_PCI_DUMP", None)


def traced(args, keys, log):
    p = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=pread64,pwrite64,mmap",
                        "-o", log] + args, input=keys.encode(), capture_output=True, env=ENV,
                       timeout=120)
    with open(log) as f:
        return p, f.read().splitlines()


def main():
    reason = sysfs_skip_reason(TOOL)
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIP)
    if not shutil.which("strace"):
        print("SKIP: strace is not installed")
        sys.exit(SKIP)
    runs = [("dkr7demo", [DEMO], "300\n5\nq"),
            ("dkr7test --batch", [DKR7TEST, "--batch", "--irq=on", "--passes=2"], "")]
    for bar1 in ("on", "off"):
        with SysfsMount(TOOL, "[board]\nbar1 = %s\n" % bar1) as m:
            for name, argv, keys in runs:
                what = "%s, bar1 = %s" % (name, bar1)
                p, lines = traced(argv[:1] + ["--hw=" + m.root] + argv[1:], keys,
                                  os.path.join(m.dir, "strace"))
                bar0 = [l for l in lines if "resource0>" in l]
                mapped = [l for l in bar0 if re.search(r"\bmmap\(", l)]
                moved = [l for l in bar0 if re.search(r"\bp(read|write)64\(", l)]
                check(what + ": resource0 mapped, never read or written",
                      p.returncode in (0, 1) and mapped and not moved,
                      "status %d\n%s" % (p.returncode, "\n".join(bar0[:5])))
    finish()


main()

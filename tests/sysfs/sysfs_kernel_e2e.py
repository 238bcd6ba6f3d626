#!/usr/bin/env python3
"""dkr7-sysfs answers as the kernel's PCI sysfs code does, seen from outside:
lspci (pciutils, a client nobody here wrote) lists the served boards as it
lists a real machine's; the memory BAR is mmap only; lockdown refuses writes;
a bound driver and its unbinding with the kernel's commands; the uio device
of a board bound to uio_cif waits for the interrupt while the board is driven.

    sysfs_kernel_e2e.py DKR7_SYSFS
"""
import errno
import mmap
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import check, finish  # noqa: E402
from sysfs_mount import SKIP, SysfsMount, sysfs_skip_reason  # noqa: E402
from workdir import board  # noqa: E402

TOOL = sys.argv[1]


def errno_of(fn):
    try:
        fn()
    except OSError as e:
        return e.errno
    return 0


def wait_for(cond, seconds=10):
    deadline = time.monotonic() + seconds
    while not cond():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class Board:
    """Board i of a mount: its ports (resource2) and INTCSR (resource1)."""

    def __init__(self, m, i):
        self.dir = m.device(i)
        self.ports = os.open(os.path.join(self.dir, "resource2"), os.O_RDWR)
        self.local = os.open(os.path.join(self.dir, "resource1"), os.O_RDWR)

    def out(self, off, v):
        os.pwrite(self.ports, struct.pack("<H", v), off)

    def inw(self, off):
        return struct.unpack("<H", os.pread(self.ports, 2, off))[0]

    def intcsr(self, v=None):
        if v is not None:
            os.pwrite(self.local, struct.pack("<H", v), 0x4C)
        return struct.unpack("<H", os.pread(self.local, 2, 0x4C))[0]

    def request(self):
        """A rising edge on K line 0 with its flag unmasked: the board requests."""
        self.out(0, 0)
        self.inw(6)
        self.out(6, 0xFF00)
        self.out(0, 1)

    def close(self):
        os.close(self.ports)
        os.close(self.local)


def lspci_listing():
    machine = (board(uio="on")
               + board(base="0xE000", irq=11, subsystem="0x02024A2D", driver="vfio-pci",
                       bar0_offset="0x0")
               + board(base="0x320", irq=255, faults="vpd-hang", bar1="off"))
    with SysfsMount(TOOL, machine) as m:
        p = subprocess.run(["lspci", "-A", "linux-sysfs", "-O", "sysfs.path=" + m.root, "-nn",
                            "-vv"], capture_output=True, text=True, timeout=60)
        blocks = [b for b in p.stdout.split("\n\n") if b.strip()]
        check("lspci: ran, one block per board", p.returncode == 0 and len(blocks) == 3,
              p.stdout + p.stderr)
        want = [("00:00.0", "4a2d:0101", "fe000c00", "0300", True, "hilscher"),
                ("00:01.0", "4a2d:0202", "fe001000", "e000", True, "vfio-pci"),
                ("00:02.0", "4a2d:0101", "fe002c00", "0320", False, None)]
        ports = []
        for b, (bdf, sub, mem, io, vpd, driver) in zip(blocks, want):
            head = b.splitlines()[0]
            check("lspci %s: the ids" % bdf, head.startswith(bdf + " Bridge [0680]:")
                  and "[10b5:9030]" in head and ("[%s]" % sub) in b, b)
            check("lspci %s: BAR0 in its page, where the resource file says" % bdf,
                  ("Region 0: Memory at %s (32-bit, non-prefetchable) [size=128]" % mem) in b
                  and "virtual" not in b, b)
            check("lspci %s: the board's ports" % bdf,
                  ("Region 2: I/O ports at %s [size=8]" % io) in b, b)
            check("lspci %s: BAR1 as the machine says" % bdf,
                  ("Region 1: I/O ports at" in b) == (bdf != "00:02.0"), b)
            ports += [(int(a, 16), int(a, 16) + int(n) - 1)
                      for a, n in re.findall(r"I/O ports at ([0-9a-f]+) \[size=(\d+)\]", b)]
            if vpd:
                check("lspci %s: the VPD readable" % bdf,
                      "Vital Product Data\n\t\tUnknown large resource type 35" in b, b)
            else:
                check("lspci %s: an EEPROM that never answers: VPD not readable" % bdf,
                      "Vital Product Data\n\t\tNot readable" in b, b)
            check("lspci %s: the driver in use" % bdf,
                  ("Kernel driver in use: %s" % driver in b) if driver
                  else "Kernel driver in use" not in b, b)
        ports.sort()
        check("lspci: no two I/O regions share a port",
              len(ports) == 5 and all(a[1] < b[0] for a, b in zip(ports, ports[1:])),
              str([(hex(a), hex(b)) for a, b in ports]))


def memory_bar():
    with SysfsMount(TOOL, board()) as m:
        path = os.path.join(m.device(0), "resource0")
        fd = os.open(path, os.O_RDWR)
        try:
            check("resource0: as long as the BAR", os.fstat(fd).st_size == 128)
            check("resource0: pread answers EIO", errno_of(lambda: os.pread(fd, 2, 0x4C))
                  == errno.EIO)
            check("resource0: pwrite answers EIO",
                  errno_of(lambda: os.pwrite(fd, b"\0\0", 0x4C)) == errno.EIO)
            # The kernel maps it from its page; FUSE cannot serve a live
            # mapping of a file whose reads answer EIO.
            check("resource0: no mapping through FUSE",
                  errno_of(lambda: mmap.mmap(fd, 128)) == errno.ENODEV)
        finally:
            os.close(fd)


def lockdown():
    with SysfsMount(TOOL, "lockdown = on\n" + board()) as m:
        b = Board(m, 0)
        for name in ("config", "resource1", "resource2"):
            fd = os.open(os.path.join(m.device(0), name), os.O_RDWR)
            check("lockdown: %s refuses a write" % name,
                  errno_of(lambda: os.pwrite(fd, b"\0\0", 4)) == errno.EPERM)
            check("lockdown: %s reads" % name, len(os.pread(fd, 2, 4)) == 2)
            os.close(fd)
        check("lockdown: the board still answers", b.inw(4) == 0x40D0)
        b.close()


def bound_driver():
    with SysfsMount(TOOL, board(driver="vfio-pci")) as m:
        dev = m.device(0)
        link = os.path.join(dev, "driver")
        check("driver: the link names the driver",
              os.path.basename(os.readlink(link)) == "vfio-pci"
              and os.path.isdir(link), os.readlink(link))
        with open(os.path.join(dev, "enable")) as f:
            count = f.read()
        check("driver: enable shows the driver's enable", count == "1\n", count)
        sh = lambda cmd: subprocess.run(["bash", "-c", cmd], capture_output=True, text=True)
        p = sh("echo 1 > %s/enable" % dev)
        check("driver: enable is busy while it is bound", p.returncode != 0
              and "busy" in p.stderr, p.stderr)
        # The unbind command the programs name, as a technician types it.
        p = sh("echo %s > %s/drivers/vfio-pci/unbind" % (os.path.basename(dev), m.root))
        check("driver: unbound", p.returncode == 0 and wait_for(lambda: not os.path.lexists(link)),
              p.stderr)
        p = sh("echo 1 > %s/enable" % dev)
        with open(os.path.join(dev, "enable")) as f:
            count = f.read()
        check("driver: enable works once unbound", p.returncode == 0 and count == "1\n",
              p.stderr + count)


def uio_device():
    with SysfsMount(TOOL, "trace = @TRACE@\n" + board(uio="on")) as m:
        dev = m.device(0)
        names = os.listdir(os.path.join(dev, "uio"))
        check("uio: uio/uio0 in the device folder", names == ["uio0"], str(names))
        b = Board(m, 0)
        fd = os.open(os.path.join(m.root, "dev", "uio0"), os.O_RDONLY)
        got = {}

        def reader():
            got["count"] = struct.unpack("i", os.read(fd, 4))[0]

        t = threading.Thread(target=reader)
        t.start()
        time.sleep(0.1)
        # The ports go on while the read waits.
        check("uio: the board answers while a read waits",
              b.inw(4) == 0x40D0 and t.is_alive())
        b.request()
        t.join(10)
        check("uio: the read returns the event count", got.get("count") == 1, str(got))
        check("uio: the handler cleared LINTi1's enable, bit 6 stays",
              b.intcsr() & 0x41 == 0x40, hex(b.intcsr()))
        check("uio: the trace shows INTA# and the event",
              all(l in m.trace_lines() for l in ("inta 1", "inta 0", "uio0 event 1")),
              str(m.trace_lines()[-6:]))

        # Served and enabled again, as the program does; poll() wakes.
        b.inw(6)
        b.intcsr(0x0043)
        p = select.poll()
        p.register(fd, select.POLLIN)
        check("uio: nothing to poll before the interrupt", p.poll(50) == [])
        threading.Timer(0.1, b.request).start()
        ready = p.poll(10000)
        check("uio: poll wakes at the interrupt", ready == [(fd, select.POLLIN)], str(ready))
        check("uio: the second event", struct.unpack("i", os.read(fd, 4))[0] == 2)
        flags = os.O_RDONLY | os.O_NONBLOCK
        nb = os.open(os.path.join(m.root, "dev", "uio0"), flags)
        check("uio: no event, no wait with O_NONBLOCK",
              errno_of(lambda: os.read(nb, 4)) == errno.EAGAIN)
        os.close(nb)

        # A reader killed while it waits ends at once (the kernel waits for
        # the tool's answer).
        killed = subprocess.Popen([sys.executable, "-c",
                                   "import os; os.read(os.open(%r, os.O_RDONLY), 4)"
                                   % os.path.join(m.root, "dev", "uio0")])
        time.sleep(0.2)
        killed.send_signal(signal.SIGKILL)
        try:
            killed.wait(timeout=10)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        check("uio: a killed reader ends", ended)
        os.close(fd)

        # The tool ends on SIGTERM even with a read waiting.
        waiting = subprocess.Popen([sys.executable, "-c",
                                    "import os\ntry: os.read(os.open(%r, os.O_RDONLY), 4)\n"
                                    "except OSError: pass" % os.path.join(m.root, "dev", "uio0")])
        time.sleep(0.2)
        b.close()
        m.proc.send_signal(signal.SIGTERM)
        try:
            m.proc.wait(timeout=10)
            stopped = m.proc.returncode == 0
        except subprocess.TimeoutExpired:
            stopped = False
        check("uio: the tool ends on SIGTERM while a read waits", stopped)
        try:
            waiting.wait(timeout=10)
        except subprocess.TimeoutExpired:
            waiting.kill()
            check("uio: the waiting reader ends with the tool", False)


def main():
    reason = sysfs_skip_reason(TOOL)
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIP)
    if shutil.which("lspci"):
        lspci_listing()
    else:
        print("skip lspci: pciutils is not installed")
    memory_bar()
    lockdown()
    bound_driver()
    uio_device()
    finish()


main()

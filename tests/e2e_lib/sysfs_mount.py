"""A machine description served by dkr7-sysfs at a temporary mount point, for
the programs' --hw=DIR path.

    reason = sysfs_skip_reason(tool)       # None when the tool can run here
    with SysfsMount(tool, "[board]\\nirq = 5\\n") as m:
        subprocess.run([pciscan, "--hw=" + m.root])
        m.intcsr(0)                        # INTCSR of board 0, read through BAR1

    m = mounted_for(self, tool, ["faults = no-irq"])  # in a unittest.TestCase: one
                                                      # traced board, unmounted at its end
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

SKIP = 77  # ctest's skip code (SKIP_RETURN_CODE)
NOT_BUILT = "not-built"  # the tool's path when the build has none (tests/sysfs)


def sysfs_skip_reason(tool):
    if os.geteuid() != 0:
        return "not root: mounting dkr7-sysfs for all users needs root"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse on this machine"
    if tool == NOT_BUILT:
        return ("dkr7-sysfs is not built: libfuse3 (pkg-config fuse3) was not found when the "
                "build was configured")
    if not os.access(tool, os.X_OK):
        return "dkr7-sysfs is not built: no %s" % tool
    try:
        with SysfsMount(tool, ""):
            pass
    except AssertionError as e:
        return "FUSE cannot mount here: %s" % e
    return None


class SysfsMount:
    def __init__(self, tool, machine_text, prefix=()):
        self.tool = tool
        self.prefix = list(prefix)  # put before the tool (taskset -c N)
        self.dir = tempfile.mkdtemp(prefix="dkr7-sysfs-")
        os.chmod(self.dir, 0o755)  # other users walk in for the non-root cases
        self.root = os.path.join(self.dir, "mnt")
        self.machine = os.path.join(self.dir, "m.txt")
        self.trace = os.path.join(self.dir, "trace")
        os.mkdir(self.root)
        with open(self.machine, "w", encoding="utf-8") as f:
            f.write(machine_text.replace("@TRACE@", self.trace))
        self.proc = None

    def __enter__(self):
        self.log = os.path.join(self.dir, "log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen([*self.prefix, self.tool, "--sim=" + self.machine,
                                          self.root],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + 10
        while not os.path.ismount(self.root):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                with open(self.log, "rb") as f:
                    said = f.read()
                self.close()
                raise AssertionError("dkr7-sysfs did not mount: %r" % said)
            time.sleep(0.01)
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if os.path.ismount(self.root):
            subprocess.run(["fusermount3", "-u", "-z", self.root], capture_output=True)
        self.unmounted = not os.path.ismount(self.root)
        shutil.rmtree(self.dir, ignore_errors=True)

    def device(self, i):
        return os.path.join(self.root, "devices", "0000:%02x:%02x.0" % (i // 32, i % 32))

    def has_io_registers(self, i):
        return os.path.exists(os.path.join(self.device(i), "resource1"))

    def intcsr(self, i):
        """INTCSR of board i through BAR1 (resource1), as the kernel allows:
        the memory BAR (resource0) answers pread with EIO."""
        fd = os.open(os.path.join(self.device(i), "resource1"), os.O_RDONLY)
        try:
            return int.from_bytes(os.pread(fd, 2, 0x4C), "little")
        finally:
            os.close(fd)

    def trace_lines(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace) as f:
            return f.read().splitlines()

    def clear_trace(self):
        # The tool appends; a new run starts a new account.
        if os.path.exists(self.trace):
            os.truncate(self.trace, 0)


def mounted_for(test, tool, board_lines=()):
    """One board (its lines of a [board] section) served by `tool` with its
    trace on, for a unittest.TestCase, and unmounted when the test ends."""
    m = SysfsMount(tool, "trace = @TRACE@\n[board]\n" + "".join(l + "\n" for l in board_lines))
    m.__enter__()
    test.addCleanup(m.close)
    return m

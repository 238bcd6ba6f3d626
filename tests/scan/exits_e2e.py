#!/usr/bin/env python3
"""pciscan ended by a signal while a hanging EEPROM keeps it waiting: the
audit line still comes ("sim-audit: ok"), it dies by the signal, and the
wait sleeps instead of spinning a core.  Off a terminal, with no key ever
coming, the wait is given up after its bound, with a message naming the
board and the read."""
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
import lost_output  # noqa: E402

SCAN = sys.argv[1]
failures = []


def communicate(p, timeout):
    """Output and errors of `p`, killed if it has not ended in `timeout` s;
    and whether it had to be."""
    try:
        out, err = p.communicate(timeout=timeout)
        return out, err, False
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        return out, err, True

with tempfile.TemporaryDirectory() as d:
    machine = os.path.join(d, "hang.sim")
    with open(machine, "w") as f:
        f.write("audit = on\n[board]\nfaults = vpd-hang\n")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        # Standard input a pipe that stays open: no key ever comes.
        r, w = os.pipe()
        p = subprocess.Popen([SCAN, "--sim=" + machine], stdin=r, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        os.close(r)
        time.sleep(0.5)
        with open("/proc/%d/stat" % p.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime + stime
        p.send_signal(sig)
        out, err, killed = communicate(p, 20)
        if killed:
            failures.append("%s: did not end" % sig.name)
        os.close(w)
        name = "%s during a hanging EEPROM read" % sig.name
        err = err.decode("utf-8", "replace")
        if p.returncode != -sig:
            failures.append("%s: status %d" % (name, p.returncode))
        elif "sim-audit: ok" not in err:
            failures.append("%s: audit %r" % (name, err))
        # Half a second of waiting costs well under half a second of CPU.
        elif ticks > os.sysconf("SC_CLK_TCK") * 0.25:
            failures.append("%s: %d CPU ticks in 0.5 s of waiting" % (name, ticks))
        else:
            print("ok  " + name)

    # No terminal, no key ever: bounded (3 s), said, and no core spun.
    for json_args in ([], ["--json"]):
        name = "hanging EEPROM given up off a terminal" + (" (--json)" if json_args else "")
        r, w = os.pipe()
        start = time.monotonic()
        p = subprocess.Popen([SCAN, "--sim=" + machine] + json_args, stdin=r,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(r)
        out, err, _ = communicate(p, 30)
        wall = time.monotonic() - start
        os.close(w)
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        err = err.decode("utf-8", "replace")
        why = ("pci: the serial EEPROM of the board at 0000:00:00.0 does not answer the read of "
               "its address 0xCC within 3 s: given up (no key can come here)")
        if p.returncode != 0 or not 2.5 < wall < 20:
            failures.append("%s: status %d after %.1f s" % (name, p.returncode, wall))
        elif why not in err or err.count("given up") != 1 or "sim-audit: ok" not in err:
            failures.append("%s: stderr %r" % (name, err))
        elif json_args and json.loads(out)["boards"][0]["serial"] is not None:
            failures.append("%s: %r" % (name, out))
        else:
            print("ok  %s (%.1f s)" % (name, wall))
    # Every run of this script so far, waits included, used little CPU.
    cpu = usage.ru_utime + usage.ru_stime
    if cpu > 2.0:
        failures.append("the waits used %.1f s of CPU" % cpu)

failures += lost_output.check(SCAN, "pciscan", ["--sim"], b"")

for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)

"""Output that cannot be written (a full disk, standard output closed, a
reader that left): the program says so on standard error and ends with a
non-zero status.

    failures = lost_output.check("/path/pciscan", "pciscan", ["--sim"], b"")
"""

import os
import signal
import subprocess


def check(binary, name, args, stdin_data):
    failures = []
    cases = [
        ("a full disk", '"$@" > /dev/full', "No space left on device", (1,)),
        ("standard output closed", '"$@" >&-', "Bad file descriptor", (1,)),
        ("a reader that left", None, "Broken pipe", (1, -signal.SIGPIPE)),
    ]
    for label, shell, reason, statuses in cases:
        if shell:
            p = subprocess.run(["sh", "-c", shell, "sh", binary, *args], input=stdin_data,
                               stderr=subprocess.PIPE, timeout=60)
            rc, err = p.returncode, p.stderr
        else:
            r, w = os.pipe()
            os.close(r)
            p = subprocess.Popen([binary, *args], stdin=subprocess.PIPE, stdout=w,
                                 stderr=subprocess.PIPE)
            os.close(w)
            _, err = p.communicate(stdin_data, timeout=60)
            rc = p.returncode
        err = err.decode("utf-8", "replace")
        want = "%s: standard output: %s" % (name, reason)
        if rc not in statuses or want not in err:
            failures.append("lost output, %s: status %d, stderr %r" % (label, rc, err))
        else:
            print("ok  lost output: " + label)
    return failures

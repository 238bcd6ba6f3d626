"""Waiting for a condition, as the tests wait for everything: polled with a
generous timeout, never a fixed sleep that hopes the machine was quick.

    pid = wait_until(lambda: find_pid(), what="the program to start")
"""

import time


def wait_until(predicate, timeout=15.0, what="condition", every=0.05):
    """The predicate's first true value, polled every `every` seconds until
    the timeout; then AssertionError naming `what` (a text, or a function
    that says it, such as what was seen instead)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")
        time.sleep(every)

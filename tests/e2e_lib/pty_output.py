"""What a program writes to its pseudo-terminal, read as it comes.

    pid, fd = pty.fork()
    ...
    data = read_all(fd, lambda chunk, at: ...)   # each chunk with its arrival time
    data = read_until(fd, lambda data: b"> " in data)
"""

import os
import select
import time


def next_chunk(fd, wait):
    """The next bytes the program writes to the master `fd` within `wait`
    seconds: b"" when none came, None once its side is closed."""
    r, _, _ = select.select([fd], [], [], wait)
    if not r:
        return b""
    try:
        return os.read(fd, 65536) or None
    except OSError:  # EIO: the last holder of the terminal's side is gone
        return None


def read_all(fd, each=None, timeout=30.0):
    """Reads the master `fd` until the program's side is closed (or nothing
    came for `timeout` seconds); `each(chunk, monotonic_time)` sees every
    read as it arrives.  Returns all the bytes."""
    data = b""
    while True:
        chunk = next_chunk(fd, timeout)
        if not chunk:
            return data
        if each:
            each(chunk, time.monotonic())
        data += chunk


def read_until(fd, done, timeout=30.0, data=b""):
    """Reads the master `fd` on from `data` until done(all the bytes) holds,
    the program's side is closed, or `timeout` seconds have gone; returns
    all the bytes (done() of them tells which)."""
    deadline = time.monotonic() + timeout
    while not done(data):
        left = deadline - time.monotonic()
        if left <= 0:
            return data
        chunk = next_chunk(fd, min(left, 0.2))
        if chunk is None:
            return data
        data += chunk
    return data

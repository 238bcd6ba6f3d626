"""The folder a run of the programs happens in: a new temporary folder,
with dkr7test's help.txt where it is asked for (dkr7test does not start
without one), and the simulated machines' files written into it.

    d = folder_for(self, "dkr7test-keys-", help_text="Помощь\\n")  # a TestCase's: gone at its end
    with work_folder("dkr7-bench-", help_text=TEXT) as d:         # anywhere else
        m = write_file(d, "m.txt", settings(clock="virtual") + board(base="0x300", irq=5))
"""

import contextlib
import os
import shutil
import tempfile


def make_folder(prefix, help_text=None, help_from=None, others_read=False):
    """A new temporary folder; help.txt in it holds `help_text`, or is a copy
    of the file `help_from`, or is not there.  With `others_read` every user
    may look in (a test that runs a program as another user)."""
    path = tempfile.mkdtemp(prefix=prefix)
    help_path = os.path.join(path, "help.txt")
    if help_text is not None:
        write_file(path, "help.txt", help_text)
    elif help_from is not None:
        shutil.copy(help_from, help_path)
    if others_read:
        os.chmod(path, 0o755)
        if os.path.exists(help_path):
            os.chmod(help_path, 0o644)
    return path


def folder_for(test, prefix, **kw):
    """make_folder for one test of a unittest.TestCase, removed when it ends."""
    path = make_folder(prefix, **kw)
    test.addCleanup(shutil.rmtree, path, True)
    return path


@contextlib.contextmanager
def work_folder(prefix, **kw):
    """make_folder for the length of a with block."""
    path = make_folder(prefix, **kw)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def write_file(directory, name, text):
    """Writes `text` to the file `name` in `directory` (UTF-8); its path."""
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def next_machine(directory, text):
    """`text` in a machine file of its own in `directory` (m0.sim, m1.sim, …
    as the folder fills); its path."""
    return write_file(directory, "m%d.sim" % len(os.listdir(directory)), text)


def settings(**keys):
    """The lines of a machine file before its first [board]: clock, audit,
    trace and the like, in the order given."""
    return "".join("%s = %s\n" % kv for kv in keys.items())


def board(**keys):
    """A [board] section of a machine file, its keys in the order given."""
    return "[board]\n" + settings(**keys)

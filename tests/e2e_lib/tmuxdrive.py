"""Drive a full-screen program in a private tmux server, as a person would:
type keys, read the screen, wait for texts, collect the exit status.

    with Tmux(["/path/dkr7test", "--sim=m.txt"], cwd=tmpdir) as t:
        t.wait_for("HEX(active)")
        t.send("F4")
        ...
        status = t.wait_exit()
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
import uuid

from procinfo import children
from waits import wait_until  # noqa: F401 (the tests take it from here too)


class TmuxError(AssertionError):
    pass


class Tmux:
    def __init__(self, argv, cwd=None, width=80, height=25, env=None, term="screen-256color"):
        self.socket = "dkr7-" + uuid.uuid4().hex[:12]
        self.dir = tempfile.mkdtemp(prefix="tmuxdrive-")
        self.status_file = os.path.join(self.dir, "status")
        self.cwd = cwd or os.getcwd()
        environment = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": term}
        environment.update(env or {})
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in environment.items())
        command = " ".join(shlex.quote(a) for a in argv)
        # The status goes to a file so the test can read it after the pane ends.
        script = (f"cd {shlex.quote(self.cwd)} && export {exports} && {command}; "
                  f"echo $? > {shlex.quote(self.status_file)}; sleep 86400")
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                   "sh", "-c", script)
        self._tmux("set-option", "-g", "status", "off")

    def _tmux(self, *args, check=True):
        r = subprocess.run(["tmux", "-u", "-L", self.socket, *args], capture_output=True,
                           text=True, env={**os.environ, "LANG": "C.UTF-8"})
        if check and r.returncode != 0:
            raise TmuxError(f"tmux {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def send(self, *keys, literal=False):
        """Keys in tmux send-keys names (F4, Enter, Escape, M-x, Up, C-c) or
        literal text with literal=True."""
        for k in keys:
            if literal:
                self._tmux("send-keys", "-l", k)
            else:
                self._tmux("send-keys", k)

    def send_together(self, *keys):
        """Several keys in one send-keys call: tmux writes them to the
        program in one go, as ssh, a paste or auto-repeat would."""
        self._tmux("send-keys", *keys)

    def send_bytes(self, data):
        """Raw bytes (escape sequences, mouse reports) in one write."""
        self._tmux("send-keys", "-l", data)

    def paste(self, data):
        """Text pasted as a person pastes it: through a tmux paste buffer
        (load-buffer, paste-buffer), written to the program in one go.  Line
        feeds go as carriage returns, as tmux pastes them."""
        path = os.path.join(self.dir, "paste")
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        name = "paste-" + uuid.uuid4().hex[:8]
        self._tmux("load-buffer", "-b", name, path)
        self._tmux("paste-buffer", "-d", "-b", name)

    def screen(self):
        return self._tmux("capture-pane", "-p")

    def screen_escapes(self):
        """The screen with its colours as escape sequences."""
        return self._tmux("capture-pane", "-p", "-e")

    def resize(self, width, height):
        self._tmux("resize-window", "-x", str(width), "-y", str(height))

    def pid(self):
        """Process id of the program (child of the pane's shell)."""
        shell = int(self._tmux("display-message", "-p", "#{pane_pid}").strip())
        kids = children(shell)
        return kids[0] if kids else None

    def program_pid(self, binary):
        """Process id of `binary` running in the pane, started by the pane's
        shell or by a shell under it; None while there is none."""
        want = os.path.realpath(binary)
        todo = [int(self._tmux("display-message", "-p", "#{pane_pid}").strip())]
        while todo:
            for kid in children(todo.pop(0)):
                try:
                    if os.readlink(f"/proc/{kid}/exe") == want:
                        return kid
                except OSError:  # gone meanwhile
                    continue
                todo.append(kid)
        return None

    def wait_program_pid(self, binary, timeout=15.0):
        return wait_until(lambda: self.program_pid(binary), timeout, f"{binary} to run")

    def wait_screen(self, ready, what, timeout=15.0):
        """The first screen for which `ready(screen)` is true, looked at every
        50 ms until the timeout."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if ready(s):
                return s
            if time.monotonic() > deadline:
                raise TmuxError(f"timed out waiting for {what}; screen:\n{s}")
            time.sleep(0.05)

    def wait_for(self, text, timeout=15.0):
        return self.wait_screen(lambda s: text in s, repr(text), timeout)

    def wait_gone(self, text, timeout=15.0):
        return self.wait_screen(lambda s: text not in s, f"{text!r} to go", timeout)

    def exited(self):
        return os.path.exists(self.status_file) and os.path.getsize(self.status_file) > 0

    def wait_exit(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > deadline:
                raise TmuxError("program did not end; screen:\n" + self.screen())
            time.sleep(0.05)
        with open(self.status_file) as f:
            return int(f.read().strip())

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class TerminalNotes:
    """The pane's terminal settings (stty -g) noted right before and right
    after a program, to tell whether it gave the terminal back as it found
    it: run the argv that around() gives in the pane."""

    def __init__(self, directory):
        self.before = os.path.join(directory, "stty.before")
        self.after = os.path.join(directory, "stty.after")

    def around(self, argv, first=""):
        """A shell line that notes the settings, runs `argv` (after the shell
        commands `first`), notes them again and ends with argv's status."""
        for p in (self.before, self.after):
            if os.path.exists(p):
                os.unlink(p)
        q = shlex.quote
        command = " ".join(q(a) for a in argv)
        return ["sh", "-c", f"{first}stty -g > {q(self.before)}; {command}; s=$?; "
                            f"stty -g > {q(self.after)}; exit $s"]

    def settings(self, timeout=15.0):
        """(before, after), once the settings after the program are noted."""
        wait_until(lambda: os.path.exists(self.after) and os.path.getsize(self.after) > 0,
                   timeout, "the terminal settings after the program")
        with open(self.before) as b, open(self.after) as a:
            return b.read(), a.read()

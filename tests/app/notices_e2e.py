#!/usr/bin/env python3
"""PCI notices (here: a write refused by a dump-backed bus) are never written
raw onto the screen of dkr7test: the technician sees them in a message box
the moment they arise, and on standard error after the terminal is given
back."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e_lib"))
from tmuxdrive import Tmux  # noqa: E402
from workdir import work_folder, write_file  # noqa: E402

DKR7TEST = os.path.abspath(sys.argv[1])


def board_dump():
    c = bytearray(256)
    c[0:4] = bytes([0xB5, 0x10, 0x30, 0x90])
    c[0x18:0x1C] = (0xD000 | 1).to_bytes(4, "little")
    c[0x2C:0x30] = (0x01014A2D).to_bytes(4, "little")
    c[0x3C] = 11
    c[0x4E:0x50] = (0x8000).to_bytes(2, "little")
    c[0x50:0x54] = b"0123"
    out = "00:0d.0 Bridge: fake board\n"
    for i in range(0, 256, 16):
        out += "%02x: %s\n" % (i, " ".join("%02x" % b for b in c[i:i + 16]))
    return out + "\n"


def main():
    with work_folder("dkr7test-notices-", help_text="help\n") as tmp:
        dump = write_file(tmp, "bus.dump", board_dump())
        # Standard error is the terminal, as for a person at the machine.
        with Tmux([DKR7TEST], cwd=tmp, env={"DKR7_PCI_DUMP": dump}) as t:
            screen = t.wait_for("Внимание")
            boxed = [l for l in screen.splitlines() if "pci:" in l or "failed" in l]
            if not boxed or any(l.count("║") != 2 for l in boxed):
                print("FAIL: the notice is not inside its box:\n" + screen)
                return 1
            # The box is taken away with Enter, and discovery goes on.
            t.send("Enter")
            screen = t.wait_for("Обнаружены устройства")
            if "failed" in screen or "pci:" in screen:
                print("FAIL: a notice is on the screen:\n" + screen)
                return 1
            # The rest of start-up, whatever it shows, then Alt-X.
            for _ in range(4):
                if "HEX(active)" in t.screen():
                    break
                t.send("Enter")
                try:
                    t.wait_for("HEX(active)", timeout=2)
                except AssertionError:
                    pass
            t.wait_for("HEX(active)")
            screen = t.screen()
            if "failed" in screen:
                print("FAIL: a notice is on the screen:\n" + screen)
                return 1
            t.send("M-x")
            status = t.wait_exit()
            # Given back, the terminal shows what the program had to say.
            text = t.screen()
        # No port answers a bus read from a dump: nothing at the base, so
        # start-up found nothing to test (status 3).
        if status != 3 or "failed" not in text or "nothing answers at base 0xD000" not in text:
            print("FAIL: status %d, terminal afterwards:\n%s" % (status, text))
            return 1
    print("ok")
    return 0


sys.exit(main())

"""dkr7test's steps as an operator takes them, in a tmuxdrive.Tmux: through
the start-up to the register windows, the interrupt setting, the loopback
test started and its passes going by.

    through_start_up(t)         # one board: the list, the identified board, the windows
    interrupts_on(t)            # Alt-I, "Работа с прерываниями"
    start_test(t, interrupts=True)
    wait_passes(t, 3)
"""

import re

# The test window's first line in each mode.
TEST_STARTED = {
    True: "Нажмите любую клавишу для остановки теста ...",
    False: "Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу...",
}


def through_one_board_start_up(t):
    """dkr7test's start-up with one board: the list, then the identified board."""
    t.wait_for("Обнаружены устройства")
    t.send("Enter")
    t.wait_for("Обнаружено устройство:")
    t.send("Enter")
    t.wait_gone("Обнаружено устройство:")


def through_start_up(t):
    """The start-up with one board up to the register windows, once their
    status line shows (it follows the focus at the next idle pass, a moment
    after the windows are drawn); returns that screen."""
    through_one_board_start_up(t)
    t.wait_for("HEX(active)")
    return t.wait_for("F3 read RINT")


def interrupts_on(t, together=False, closed=True):
    """The interrupt settings (Alt-I) set to "interrupts on": Up, Enter, the
    two in one write with `together`; with `closed`, returns once the dialog
    has gone (a notice box may come up over it instead)."""
    t.send("M-i")
    t.wait_for("Работа с прерываниями")
    if together:
        t.send_together("Up", "Enter")
    else:
        t.send("Up", "Enter")
    if closed:
        t.wait_gone("Работа с прерываниями")


def start_test(t, interrupts):
    """F4 from the register windows: the loopback test, once its window
    shows the first line of the mode, interrupts on or off; returns that
    screen."""
    t.send("F4")
    return t.wait_for(TEST_STARTED[interrupts])


def wait_passes(t, n, timeout=20.0):
    """Waits until the test window's progress line shows pass n or later;
    returns the pass shown."""

    def shown(s):
        m = re.search(r"Цикл: (\d+)", s)
        return m and int(m.group(1)) >= n

    s = t.wait_screen(shown, f"pass {n}", timeout)
    return int(re.search(r"Цикл: (\d+)", s).group(1))

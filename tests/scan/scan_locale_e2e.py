#!/usr/bin/env python3
"""The console programs write their Russian texts in the locale's character
set: UTF-8, KOI8-R, CP1251, CP866, and transliterated under the C locale."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e_lib"))
from locales import locale_env  # noqa: E402

PCISCAN, DEMO = sys.argv[1], sys.argv[2]

LISTING = ("Обнаружены платы PCI производства OLVEX :\n"
           "базовые адреса   IRQ   сер.N    deviceID    тип\n"
           "      300h        5   А0007     0101h    ДКР7-ПЦИ\n\n\n")
LISTING_C = ("Obnaruzheny platy PCI proizvodstva OLVEX :\n"
             "bazovye adresa   IRQ   ser.N    deviceID    tip\n"
             "      300h        5   A0007     0101h    DKR7-PTSI\n\n\n")
DEMO_HEAD = "\n\n\n\n   ВВОДИМ ПАРАМЕТРЫ АДАПТЕРА.\n"
DEMO_HEAD_C = "\n\n\n\n   VVODIM PARAMETRY ADAPTERA.\n"
# Python's names of the character sets.
CODECS = {"UTF-8": "utf-8", "KOI8-R": "koi8_r", "CP1251": "cp1251", "IBM866": "cp866"}


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        machine = os.path.join(tmp, "m.sim")
        with open(machine, "w", encoding="utf-8") as f:
            f.write("clock = virtual\n[board]\nserial = А0007\ntype = ДКР7-ПЦИ\n")
        for charset in ("UTF-8", "KOI8-R", "CP1251", "IBM866", "C"):
            env = locale_env(tmp, charset)
            if charset == "C":
                listing, head = LISTING_C.encode(), DEMO_HEAD_C.encode()
            else:
                listing = LISTING.encode(CODECS[charset])
                head = DEMO_HEAD.encode(CODECS[charset])
            p = subprocess.run([PCISCAN, "--sim=" + machine], capture_output=True, env=env,
                               timeout=60)
            if p.stdout != listing or p.returncode != 0 or p.stderr:
                failures += 1
                print("FAIL pciscan %s: status %d\n  want %r\n  got  %r\n  stderr %r"
                      % (charset, p.returncode, listing, p.stdout, p.stderr))
            else:
                print("ok   pciscan %s" % charset)
            # The demo's banner, up to the first prompt (input ends there).
            p = subprocess.run([DEMO, "--sim=" + machine], input=b"", capture_output=True,
                               env=env, timeout=60)
            if not p.stdout.startswith(head):
                failures += 1
                print("FAIL dkr7demo %s:\n  want %r...\n  got  %r" % (charset, head, p.stdout))
            else:
                print("ok   dkr7demo %s" % charset)
    sys.exit(1 if failures else 0)


main()

"""Locales for the tests: the Russian locale of each character set, the
system's own when it has one, else made with localedef into a private
directory (LOCPATH).

    env = locale_env(tmpdir, "KOI8-R")   # environment for a program run
"""

import os
import subprocess

# Character set name for localedef -> the locale's name.
CHARSETS = {"UTF-8": "ru_RU.UTF-8", "KOI8-R": "ru_RU.KOI8-R", "CP1251": "ru_RU.CP1251",
            "IBM866": "ru_RU.IBM866"}


def system_has(name):
    """Whether the system has the locale already (locale -a lists it with its
    character set normalised: ru_RU.koi8r)."""
    lang, charset = name.split(".")
    normal = lang + "." + "".join(c for c in charset.lower() if c.isalnum())
    r = subprocess.run(["locale", "-a"], capture_output=True, text=True)
    return normal in r.stdout.split()


def make_locale(directory, charset):
    """Builds ru_RU in `charset` under `directory` (once) and returns its name."""
    name = CHARSETS[charset]
    path = os.path.join(directory, name)
    if not os.path.isdir(path):
        # localedef warns (status 1) about some charmaps and still writes the
        # locale; -c makes it write it whatever it warned about.
        r = subprocess.run(["localedef", "-c", "-i", "ru_RU", "-f", charset, path],
                           capture_output=True, text=True)
        if not os.path.isdir(path):
            raise AssertionError(f"localedef {name}: {r.stderr.strip()}")
    return name


def locale_env(directory, charset):
    """The environment of a program run in that locale; "C" for the C locale."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    if charset == "C":
        env["LANG"] = "C"
        return env
    name = CHARSETS[charset]
    if not system_has(name):
        make_locale(directory, charset)
        env["LOCPATH"] = directory
    env["LANG"] = name
    return env

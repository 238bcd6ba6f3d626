#!/usr/bin/env python3
"""ctest in a build folder, then every test that skipped itself with its
reason: ctest's own summary names them only.

    ctest.py BUILD_DIR [CTEST_ARGUMENTS...]

The exit status is ctest's.  A test gives its reason on a line
"SKIP: REASON" (the end-to-end scripts, exit status 77) or as the message
of GTEST_SKIP().
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET


def reason(output, fallback):
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if line.startswith("SKIP: "):
            return line[len("SKIP: "):]
        # GoogleTest: "FILE:LINE: Skipped", then the message.
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1]:
            return lines[i + 1]
    return "no reason given (%s)" % fallback


def skipped(junit):
    try:
        tree = ET.parse(junit)
    except (OSError, ET.ParseError):
        return []
    found = []
    for case in tree.iter("testcase"):
        mark = case.find("skipped")
        # SKIP_RETURN_CODE=.. or SKIP_REGULAR_EXPRESSION_MATCHED; a test that
        # could not start is "not run" too, but ctest counts it failed.
        if mark is not None and mark.get("message", "").startswith("SKIP_"):
            found.append((case.get("name"),
                          reason(case.findtext("system-out") or "", mark.get("message"))))
    return found


def main():
    build, args = os.path.abspath(sys.argv[1]), sys.argv[2:]
    junit = os.path.join(build, "Testing", "results.xml")
    if os.path.exists(junit):
        os.remove(junit)
    status = subprocess.run(["ctest", "--output-junit", junit] + args, cwd=build).returncode
    found = skipped(junit)
    if found:
        print("Skipped, with the reason:")
        for name, why in found:
            print("  %s: %s" % (name, why))
    sys.stdout.flush()
    sys.exit(status)


main()

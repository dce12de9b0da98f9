#!/usr/bin/env python3
"""Runs pytest cases as one ctest case, and says when they all skipped:

    run_pytest.py NODE...

Exits with pytest's status, or 77 after "SKIPPED: REASON" when every case
skipped, so that ctest counts the case as skipped and the test command's
summary gives the reason.
"""
import sys

import pytest


class Outcomes:
    def __init__(self):
        self.ran = 0
        self.skips = []

    def pytest_runtest_logreport(self, report):
        if report.when == "call" or (report.when == "setup" and report.skipped):
            self.ran += 1
            if report.skipped:
                reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
                self.skips.append(reason.removeprefix("Skipped: "))


def main():
    outcomes = Outcomes()
    status = pytest.main(["-q", "-p", "no:cacheprovider", "-rs", *sys.argv[1:]], plugins=[outcomes])
    if status == 0 and outcomes.ran and len(outcomes.skips) == outcomes.ran:
        print(f"SKIPPED: {outcomes.skips[0]}")
        return 77
    return int(status)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Prints why each skipped test skipped, then one closing line.

  summarize_run.py BUILD_DIR CTEST_STATUS

ctest lists skipped tests without their reasons; GoogleTest writes the
reason on the line after "Skipped" in the test's output, which ctest keeps
in Testing/Temporary/LastTest.log. Exits with CTEST_STATUS.
"""
import re
import sys
from pathlib import Path


def main() -> int:
    build, status = Path(sys.argv[1]), int(sys.argv[2])
    log = build / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"no test log in {log.parent}")
        return status or 1
    text = log.read_text(errors="replace")
    passed = failed = 0
    skipped = []
    # One block per test, from its "N/M Testing: NAME" line to the next one.
    starts = list(re.finditer(r"^\d+/\d+ Testing: (.+)$", text, re.M))
    for i, start in enumerate(starts):
        block = text[start.end():starts[i + 1].start() if i + 1 < len(starts) else len(text)]
        name = start
        if "Skip regular expression found in output" in block or re.search(r"^Test Skipped", block, re.M):
            reason = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", block, re.S)
            skipped.append((name.group(1), reason.group(1).strip() if reason and reason.group(1).strip()
                            else "no reason given"))
        elif re.search(r"^Test Passed\.|^Test Pass Reason:", block, re.M):
            passed += 1
        else:
            failed += 1
    if skipped:
        print("\nSkipped, and why:")
        for name, reason in skipped:
            print(f"  {name}: {' / '.join(reason.splitlines())}")
    print(f"\ntests: {passed} passed, {failed} failed, {len(skipped)} skipped")
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Prints why each skipped test skipped, then one closing line.

  summarize_run.py BUILD_DIR CTEST_STATUS

ctest lists skipped tests without their reasons, and its log,
Testing/Temporary/LastTest.log, says "Test Passed." for most of them: only a
skip by SKIP_REGULAR_EXPRESSION (GoogleTest's "[  SKIPPED ]") is marked
there. A skip by SKIP_RETURN_CODE, and a disabled test, show only in
LastTestsDisabled.log, which ctest writes after the log when a test did not
run and leaves from an earlier run otherwise; so it counts only when it is
not older than the log. The reason is read from the test's output in the
log. The counts agree with ctest's: its "passed" are the passed and the
skipped here, and its "did not run" list is the skipped here. Exits with
CTEST_STATUS.
"""
import re
import sys
from pathlib import Path


def read_list(path: Path, log: Path) -> set:
    """Test names in one of ctest's lists (lines "N:NAME") when this run wrote it."""
    if not path.exists() or path.stat().st_mtime_ns < log.stat().st_mtime_ns:
        return set()
    return {line.split(":", 1)[1] for line in path.read_text(errors="replace").splitlines() if ":" in line}


def skip_reason(output: str) -> str:
    """What the test said about its skip: GoogleTest's form first, then the others this project prints."""
    found = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", output, re.S)
    if found and found.group(1).strip():
        return found.group(1).strip()
    for pattern in (r"^SKIPPED: (.+)$", r"^\[  SKIPPED \] (.+)$"):
        found = re.search(pattern, output, re.M)
        if found and found.group(1).strip():
            return found.group(1).strip()
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else "no reason given"


def summarize(build: Path):
    """(passed, failed, skipped) of the last run in `build`; skipped holds (name, how, reason)."""
    temporary = build / "Testing" / "Temporary"
    log = temporary / "LastTest.log"
    text = log.read_text(errors="replace")
    did_not_run = read_list(temporary / "LastTestsDisabled.log", log)
    passed = failed = 0
    skipped = []
    # One block per test, from its "N/M Testing: NAME" line to the next one.
    starts = list(re.finditer(r"^\d+/\d+ Testing: (.+)$", text, re.M))
    for i, start in enumerate(starts):
        name = start.group(1)
        block = text[start.end():starts[i + 1].start() if i + 1 < len(starts) else len(text)]
        output = re.search(r"^Output:\n-+\n(.*?)<end of output>", block, re.S | re.M)
        output = output.group(1) if output else ""
        started = not re.search(r'^Command: ""$', block, re.M)
        if "Skip regular expression found in output" in block:
            skipped.append((name, "by its output", skip_reason(output)))
        elif name in did_not_run and not started:
            skipped.append((name, "disabled", "the test's DISABLED property is set"))
        elif name in did_not_run:
            skipped.append((name, "by its exit status", skip_reason(output)))
        elif re.search(r"^Test Failed\.", block, re.M) or not started:
            # A test that could not start (no program, a failed fixture) is ctest's failure too.
            failed += 1
        else:
            passed += 1
    return passed, failed, skipped


def main() -> int:
    build, status = Path(sys.argv[1]), int(sys.argv[2])
    log = build / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"no test log in {log.parent}")
        return status or 1
    passed, failed, skipped = summarize(build)
    if skipped:
        print("\nSkipped, and why:")
        for name, how, reason in skipped:
            print(f"  {name} ({how}): {' / '.join(reason.splitlines())}")
    print(f"\ntests: {passed} passed, {failed} failed, {len(skipped)} skipped")
    return status


if __name__ == "__main__":
    sys.exit(main())

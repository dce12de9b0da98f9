#!/usr/bin/env python3
"""summarize_run.py on a hand-written ctest log: a pass, a failure, a
GoogleTest skip (by SKIP_REGULAR_EXPRESSION), a skip by SKIP_RETURN_CODE,
a program that could not start and a disabled test, in the forms ctest
3.25 writes them."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).with_name("summarize_run.py")

LOG = """\
Start testing: Dec 21 11:00 UTC
----------------------------------------------------------
1/5 Testing: unit.Wav.ReadsAHeader
1/5 Test: unit.Wav.ReadsAHeader
Command: "/b/tests/unit" "--gtest_filter=Wav.ReadsAHeader"
Directory: /b/tests
"unit.Wav.ReadsAHeader" start time: Dec 21 11:00 UTC
Output:
----------------------------------------------------------
[ RUN      ] Wav.ReadsAHeader
[       OK ] Wav.ReadsAHeader (0 ms)
[  PASSED  ] 1 test.
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
"unit.Wav.ReadsAHeader" end time: Dec 21 11:00 UTC
"unit.Wav.ReadsAHeader" time elapsed: 00:00:00
----------------------------------------------------------

2/5 Testing: e2e.Split.KeepsPieces
2/5 Test: e2e.Split.KeepsPieces
Command: "/b/tests/e2e" "--gtest_filter=Split.KeepsPieces"
Directory: /b/tests
"e2e.Split.KeepsPieces" start time: Dec 21 11:00 UTC
Output:
----------------------------------------------------------
[ RUN      ] Split.KeepsPieces
split_test.cpp:40: Failure
Expected equality of these values:
[  FAILED  ] Split.KeepsPieces (3 ms)
<end of output>
Test time =   0.02 sec
----------------------------------------------------------
Test Failed.
"e2e.Split.KeepsPieces" end time: Dec 21 11:00 UTC
"e2e.Split.KeepsPieces" time elapsed: 00:00:00
----------------------------------------------------------

3/5 Testing: e2e.Disk.Full
3/5 Test: e2e.Disk.Full
Command: "/b/tests/e2e" "--gtest_filter=Disk.Full"
Directory: /b/tests
"e2e.Disk.Full" start time: Dec 21 11:00 UTC
Output:
----------------------------------------------------------
[ RUN      ] Disk.Full
disk_test.cpp:12: Skipped
mounting a small tmpfs needs root

[  SKIPPED ] Disk.Full (0 ms)
[  SKIPPED ] 1 test, listed below:
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\\[  SKIPPED \\]]
"e2e.Disk.Full" end time: Dec 21 11:00 UTC
"e2e.Disk.Full" time elapsed: 00:00:00
----------------------------------------------------------

4/5 Testing: browser.review.playback
4/5 Test: browser.review.playback
Command: "/usr/bin/node" "review_browser_test.js" "playback"
Directory: /b/tests
"browser.review.playback" start time: Dec 21 11:00 UTC
Output:
----------------------------------------------------------
review_browser_test.js playback: Skipped
playwright-core is not installed: run 'npm ci' in tests/
[  SKIPPED ] playback
<end of output>
Test time =   0.28 sec
----------------------------------------------------------
Test Passed.
"browser.review.playback" end time: Dec 21 11:00 UTC
"browser.review.playback" time elapsed: 00:00:00
----------------------------------------------------------

Unable to find executable: /b/tests/gone
5/5 Testing: e2e.Gone
5/5 Test: e2e.Gone
Command: ""
Directory: /b/tests
"e2e.Gone" start time: 
Output:
----------------------------------------------------------
<end of output>
Test time =   0.00 sec
----------------------------------------------------------
Test Passed.
"e2e.Gone" end time: Dec 21 11:00 UTC
"e2e.Gone" time elapsed: 00:00:00
----------------------------------------------------------

End testing: Dec 21 11:00 UTC
"""

# A test with DISABLED set, as ctest 3.25 writes it.
DISABLED = """\
6/6 Testing: unit.Wav.Off
6/6 Test: unit.Wav.Off
Command: ""
Directory: /b/tests
"unit.Wav.Off" start time: 
Output:
----------------------------------------------------------
<end of output>
Test time =   0.00 sec
----------------------------------------------------------
Test Passed.
"unit.Wav.Off" end time: Dec 21 11:00 UTC
"unit.Wav.Off" time elapsed: 00:00:00
----------------------------------------------------------

"""


class SummarizeRun(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.TemporaryDirectory()
        self.temporary = Path(self.build.name, "Testing", "Temporary")
        self.temporary.mkdir(parents=True)
        self.log = self.temporary / "LastTest.log"
        self.log.write_text(LOG)
        # As ctest leaves them, after the log: what did not run, and what failed.
        (self.temporary / "LastTestsDisabled.log").write_text("3:e2e.Disk.Full\n4:browser.review.playback\n")
        (self.temporary / "LastTestsFailed.log").write_text("2:e2e.Split.KeepsPieces\n5:e2e.Gone\n")

    def tearDown(self):
        self.build.cleanup()

    def summarize(self, status=0):
        return subprocess.run([sys.executable, str(SCRIPT), self.build.name, str(status)],
                              capture_output=True, text=True, check=False)

    def test_counts_and_reasons_of_each_kind(self):
        r = self.summarize(8)
        self.assertEqual(r.stdout, "\nSkipped, and why:\n"
                         "  e2e.Disk.Full (by its output): mounting a small tmpfs needs root\n"
                         "  browser.review.playback (by its exit status): "
                         "playwright-core is not installed: run 'npm ci' in tests/\n"
                         "\ntests: 1 passed, 2 failed, 2 skipped\n")
        self.assertEqual(r.returncode, 8)

    def test_a_list_left_by_an_earlier_run_is_not_read(self):
        # ctest writes no list when every test ran: the one there is older than the log.
        stale = self.log.stat().st_mtime_ns - 60 * 10**9
        os.utime(self.temporary / "LastTestsDisabled.log", ns=(stale, stale))
        r = self.summarize()
        self.assertEqual(r.stdout, "\nSkipped, and why:\n"
                         "  e2e.Disk.Full (by its output): mounting a small tmpfs needs root\n"
                         "\ntests: 2 passed, 2 failed, 1 skipped\n")
        self.assertEqual(r.returncode, 0)

    def test_a_disabled_test_is_skipped_not_failed(self):
        # ctest 3.25 writes a disabled test as one that could not start
        # (an empty command, "Test Passed."), and names it in the list of
        # what did not run.
        self.log.write_text(LOG.replace("End testing:", DISABLED + "End testing:"))
        (self.temporary / "LastTestsDisabled.log").write_text(
            "3:e2e.Disk.Full\n4:browser.review.playback\n6:unit.Wav.Off\n")
        r = self.summarize(8)
        self.assertEqual(r.stdout, "\nSkipped, and why:\n"
                         "  e2e.Disk.Full (by its output): mounting a small tmpfs needs root\n"
                         "  browser.review.playback (by its exit status): "
                         "playwright-core is not installed: run 'npm ci' in tests/\n"
                         "  unit.Wav.Off (disabled): the test's DISABLED property is set\n"
                         "\ntests: 1 passed, 2 failed, 3 skipped\n")
        self.assertEqual(r.returncode, 8)

    def test_no_log_is_a_failure(self):
        self.log.unlink()
        r = self.summarize()
        self.assertIn("no test log", r.stdout)
        self.assertEqual(r.returncode, 1)


if __name__ == "__main__":
    unittest.main()

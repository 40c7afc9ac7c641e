#!/usr/bin/env python3
"""Runs the system tests: builds the pc/phone world, runs every tests/system/test_*.py inside
the phone namespace, and tears the world down at the end, also on failure or interrupt."""
import argparse
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sysenv  # noqa: E402

# The longest a single test may take (its own waits give up after a minute each), and the whole
# run, which stays inside the suite's limit for it so that the world is still taken down.
TEST_LIMIT = 300
RUN_LIMIT = 1380


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="the mingw build folder holding bramblink.exe")
    parser.add_argument("pattern", nargs="?", default="test_*.py", help="which test files to run")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.in_namespace:
        return run_tests(args.pattern)

    if os.geteuid() != 0:
        sys.exit("the system tests create network namespaces and must run as root")

    # Turn a termination request into an exception so that the world is always taken down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))

    world = sysenv.World(args.build_dir)
    try:
        world.up()
        here = os.path.dirname(os.path.abspath(__file__))
        cmd = sysenv.in_ns(world.phone_ns, sys.executable, os.path.abspath(__file__), "--build-dir", args.build_dir,
                           "--in-namespace", args.pattern)
        try:
            return subprocess.run(cmd, env=world.env(), timeout=RUN_LIMIT).returncode
        except subprocess.TimeoutExpired:
            print("the system tests did not end within %d s" % RUN_LIMIT, file=sys.stderr)
            return 1
    finally:
        world.down()


class TestDeadline(Exception):
    pass


class DeadlineResult(unittest.TextTestResult):
    """Gives every test TEST_LIMIT seconds: one that hangs fails with a message and the run goes on
    to the next, far inside the run's own limit."""

    def startTest(self, test):
        def expired(*_):
            raise TestDeadline("the test did not end within %d s" % TEST_LIMIT)
        signal.signal(signal.SIGALRM, expired)
        signal.alarm(TEST_LIMIT)
        super().startTest(test)

    def stopTest(self, test):
        signal.alarm(0)
        super().stopTest(test)


def run_tests(pattern):
    """Inside the phone namespace: every test file matching `pattern`, each test with its deadline."""
    here = os.path.dirname(os.path.abspath(__file__))
    suite = unittest.defaultTestLoader.discover(here, pattern=pattern)
    result = unittest.TextTestRunner(verbosity=2, resultclass=DeadlineResult).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

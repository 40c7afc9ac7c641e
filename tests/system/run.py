#!/usr/bin/env python3
"""Runs the system tests: builds the pc/phone world, runs every tests/system/test_*.py inside
the phone namespace, and tears the world down at the end, also on failure or interrupt."""
import argparse
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sysenv  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="the mingw build folder holding bramblink.exe")
    parser.add_argument("pattern", nargs="?", default="test_*.py", help="which test files to run")
    args = parser.parse_args()

    if os.geteuid() != 0:
        sys.exit("the system tests create network namespaces and must run as root")

    # Turn a termination request into an exception so that the world is always taken down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))

    world = sysenv.World(args.build_dir)
    try:
        world.up()
        here = os.path.dirname(os.path.abspath(__file__))
        cmd = sysenv.in_ns(world.phone_ns, sys.executable, "-m", "unittest", "discover", "-s", here, "-p",
                           args.pattern, "-v")
        return subprocess.run(cmd, env=world.env()).returncode
    finally:
        world.down()


if __name__ == "__main__":
    sys.exit(main())

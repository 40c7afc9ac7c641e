#!/usr/bin/env python3
"""Builds the release programs a second time, in a build folder of its own inside the first, and
compares them byte for byte with the first build's: a link time, a build date or a build folder's
name in a program shows as a difference. The second folder is kept, so later runs rebuild only
what changed, as the first folder does.

  rebuild.py --source-dir S --folder F --program FIRST.exe:SECOND-RELATIVE.exe ... -- CMAKE-ARGS...
"""
import argparse
import os
import subprocess
import sys


def firstDifference(a, b):
    for offset, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return offset
    return min(len(a), len(b))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--folder", required=True, help="the second build folder")
    parser.add_argument("--program", action="append", required=True,
                        help="FIRST:SECOND, a program of the first build and its path in the second")
    parser.add_argument("cmake", nargs=argparse.REMAINDER, help="-- and the configure arguments")
    args = parser.parse_args()
    configure = [a for a in args.cmake if a != "--"]
    jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)

    # Deadlines inside the suite's own limit for this test (an hour), so that a hung compiler
    # ends with its command named instead of the test being killed.
    subprocess.run(["cmake", "-S", args.source_dir, "-B", args.folder] + configure, check=True,
                   stdout=subprocess.DEVNULL, timeout=600)
    subprocess.run(["cmake", "--build", args.folder, "--parallel", jobs, "--target", "bramblink", "phone"], check=True,
                   timeout=2700)

    failed = False
    for pair in args.program:
        first, second = pair.split(":")
        second = os.path.join(args.folder, second)
        with open(first, "rb") as f:
            a = f.read()
        with open(second, "rb") as f:
            b = f.read()
        if a == b:
            print("same bytes: %s, %s" % (first, second))
        else:
            print("DIFFERENT: %s (%d bytes) and %s (%d bytes), first at offset %d" %
                  (first, len(a), second, len(b), firstDifference(a, b)))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Benchmark, not a test: the pointer path end to end under Wine. Starts the service in the pc
namespace and runs tests/helpers/move_latency.exe beside it, which sends mouse.move lines as one
phone and watches the real cursor apply them. Run it with

    python3 tests/system/run.py --build-dir build/mingw bench_moves.py
"""
import os
import subprocess
import unittest

from sysenv import Service, in_ns


class MoveLatencyBench(unittest.TestCase):
    def test_report(self):
        exe = os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "move_latency.exe")
        with Service():
            out = subprocess.run(in_ns(os.environ["BL_PC_NS"], "wine", exe, os.environ.get("BL_MOVES", "1000")),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=600)
        print("\n" + out.stdout, flush=True)
        self.assertEqual(out.returncode, 0, out.stdout)


if __name__ == "__main__":
    unittest.main()

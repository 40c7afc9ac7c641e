"""The real bramblink.exe on a desk of two monitors (deskenv.TwoMonitorDesk): the phone's
pointer crosses onto the second monitor and stops at the desk's edges, and the stream shows the
monitor that holds the cursor, in full and in zoom."""
import os
import subprocess
import unittest

from deskenv import TwoMonitorDesk
from sysenv import Phone, PipeLines, Service, in_ns, wait_until
from test_stream import BLOCK, PatternWindow, block_color, decode, frame_with, stop_stream, stream

SECOND = (1920, 0, 1280, 1024)  # the second monitor: x, y, width, height on the desk


class DeskPatternWindow(PatternWindow):
    """The pattern window on one rectangle of the two-monitor desk, its blocks counted from the
    rectangle's top-left."""

    def __init__(self, desk, rect):
        self.desk, self.rect = desk, rect

    def start(self):
        helper = os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "pattern_window.exe")
        self.proc = subprocess.Popen(in_ns(self.desk.ns, "wine", helper, *map(str, self.rect)), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                                     bufsize=0, env=self.desk.full_env())
        self.out = PipeLines(self.proc.stdout)
        line = self.out.read_line()
        if line.strip() != b"ready":
            raise AssertionError("the pattern window did not start: %r" % line)
        return self

    def where(self):
        self.proc.stdin.write(b"?\n")
        _, x, y = self.out.read_line().split()
        return int(x), int(y)


class TwoMonitorsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk, cls.window, cls.service = TwoMonitorDesk(), None, None
        try:
            cls.desk.up()
            cls.window = DeskPatternWindow(cls.desk, SECOND).start()
            cls.service = Service(env=cls.desk.env()).start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.service:
            cls.service.stop()
        if cls.window:
            cls.window.stop()
        cls.desk.down()

    def move_and_wait(self, phone, delta, at):
        phone.send_cmd(action="mouse.move", text=delta)
        wait_until(lambda: self.window.where() == at, "the cursor at %d,%d" % at)

    def test_pointer_crosses_onto_the_second_monitor_and_stops_at_the_desks_edges(self):
        with Phone() as phone:
            phone.read_json()
            self.window.move_cursor(1900, 500)
            # Each move waits for the one before to land: Wine hands a warp back late through the
            # window under the pointer (see test_commands).
            self.move_and_wait(phone, "50,0", (1950, 500))      # onto the second monitor
            self.move_and_wait(phone, "5000,0", (3199, 500))    # its far edge
            self.move_and_wait(phone, "0,5000", (3199, 1023))   # its bottom, above the primary's
            self.move_and_wait(phone, "-5000,0", (0, 1023))     # back across to the primary's left edge
            self.move_and_wait(phone, "0,5000", (0, 1079))

    def assert_shows_window(self, image, region, height):
        """The frame of desk `region` shows the pattern window's blocks wherever it covers them."""
        src_x, src_y, src_w, src_h = region
        left, top, w, h = SECOND
        self.assertEqual(image.size, (960, height))
        checked = 0
        for wy in range(BLOCK // 2, h, BLOCK):
            for wx in range(BLOCK // 2, w, BLOCK):
                sx, sy = left + wx, top + wy
                if not (src_x + 30 <= sx < src_x + src_w - 30 and src_y + 30 <= sy < src_y + src_h - 30):
                    continue
                if wx >= w - 180 and wy >= h - 120:  # the ticking strip
                    continue
                fx, fy = (sx - src_x) * 960 // src_w, (sy - src_y) * height // src_h
                got, want = image.getpixel((fx, fy)), block_color(wx, wy)
                self.assertTrue(all(abs(g - v) <= 14 for g, v in zip(got, want)),
                                "desk (%d,%d) at frame (%d,%d): %r, want %r" % (sx, sy, fx, fy, got, want))
                checked += 1
        self.assertGreater(checked, 6)

    def test_frames_show_the_monitor_that_holds_the_cursor(self):
        # (mode, cursor, copied region, frame height, cx, cy): the second monitor's 1280 x 1024
        # gives 768 rows at 960 wide, lowered to 640; its zoom region (640 x 512) stays inside it.
        cases = [
            ("full", (2560, 512), SECOND, 640, "0.5000", "0.5000"),
            ("zoom", (3121, 900), (2560, 512, 640, 512), 640, "0.8766", "0.7578"),
            ("full", (960, 540), (0, 0, 1920, 1080), 540, "0.5000", "0.5000"),  # the primary: nothing painted
        ]
        with Phone() as phone:
            try:
                for mode, (x, y), region, height, cx, cy in cases:
                    with self.subTest(mode=mode, x=x, y=y):
                        self.window.move_cursor(x, y)
                        stream(phone, mode)
                        image = decode(frame_with(phone, cx, cy))
                        if region[0] >= SECOND[0]:
                            self.assert_shows_window(image, region, height)
                        else:
                            self.assertEqual(image.size, (960, height))
            finally:
                stop_stream(phone)


if __name__ == "__main__":
    unittest.main()

"""Screen frames from the real bramblink.exe under Wine: a helper window paints a known pattern
over the whole screen and puts the cursor where the test wants it; phones switch the stream on
and off and decode what arrives."""
import base64
import ctypes
import ctypes.util
import json
import os
import re
import subprocess
import time
import unittest

import sysenv
from sysenv import Phone, PipeLines, ServiceTestCase, in_ns, kill_group, snapshot_after_commands, wait_until

FRAME_LINE = re.compile(rb'^\{"type":"screen_frame","frame":"([A-Za-z0-9+/]+={0,2})","cx":(\d\.\d{4}),"cy":(\d\.\d{4})\}$')
SCREEN_W, SCREEN_H = 1920, 1080
BLOCK = 120
TICK_STRIP = (1800, 1020, 1920, 1080)  # changes all the time; never compared


def block_color(x, y):
    bx, by = x // BLOCK, y // BLOCK
    return 15 * bx, 25 * by, 230 if (bx + by) % 2 else 20


# What the 1920 x 1080 screen gives for a cursor position: the zoom view copies the half-size
# region (960 x 540) centred on the cursor and held inside the screen, the full view the whole
# screen; both are scaled to 960 wide, which keeps the screen's aspect at 540 high; cx and cy
# place the cursor in the copied region, with four decimals.
# (mode sent, cursor, copied region x, y, w, h, frame height, cx, cy)
FRAME_CASES = [
    ("full", (960, 540), (0, 0, 1920, 1080), 540, "0.5000", "0.5000"),
    ("zoom", (1900, 100), (960, 0, 960, 540), 540, "0.9792", "0.1852"),  # held at the top right corner
    ("zoom", (10, 1075), (0, 540, 960, 540), 540, "0.0104", "0.9907"),  # held at the bottom left corner
    ("zoom", (700, 600), (220, 330, 960, 540), 540, "0.5000", "0.5000"),  # centred on the cursor
    # No text: full. (At 300, cx would be 0.15625, a half in the fifth decimal.)
    (None, (310, 900), (0, 0, 1920, 1080), 540, "0.1615", "0.8333"),
]


class PatternWindow:
    """tests/helpers/pattern_window.exe in the pc namespace."""

    def start(self):
        helper = os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "pattern_window.exe")
        self.proc = subprocess.Popen(in_ns(os.environ["BL_PC_NS"], "wine", helper), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                                     bufsize=0)
        self.out = PipeLines(self.proc.stdout)
        line = self.out.read_line()
        if line.strip() != b"ready":
            raise AssertionError("the pattern window did not start: %r" % line)
        return self

    def move_cursor(self, x, y):
        self.proc.stdin.write(b"%d %d\n" % (x, y))
        answer = self.out.read_line().split()
        if answer != [b"at", b"%d" % x, b"%d" % y]:
            raise AssertionError("cursor not moved to %d,%d: %r" % (x, y, answer))

    def stop(self):
        kill_group(self.proc)


def read_frame(phone, limit=60.0):
    """The next screen_frame line (bytes), skipping snapshots."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        line = phone.read_line()
        if line is None:
            raise AssertionError("the service closed the connection")
        if line.startswith(b'{"type":"screen_frame"'):
            return line
    raise AssertionError("no screen frame within %d s" % limit)


def frame_with(phone, cx, cy, limit=60.0):
    """Reads frames until one carries cx and cy (texts with four decimals); returns its match."""
    end = time.monotonic() + limit
    last = None
    while time.monotonic() < end:
        line = read_frame(phone, limit)
        m = FRAME_LINE.match(line)
        if m is None:
            raise AssertionError("not a frame line: %r" % line[:200])
        last = (m.group(2), m.group(3))
        if last == (cx.encode(), cy.encode()):
            return m
    raise AssertionError("no frame with cx %s cy %s; last had %r" % (cx, cy, last))


class Picture:
    def __init__(self, size, rgb):
        self.size, self.rgb = size, rgb

    def getpixel(self, xy):
        i = (xy[1] * self.size[0] + xy[0]) * 3
        return tuple(self.rgb[i:i + 3])


_tj = None


def decode(m):
    """The frame's JPEG decoded to RGB with the machine's TurboJPEG (libturbojpeg0-dev brings it)."""
    global _tj
    if _tj is None:
        _tj = ctypes.CDLL(ctypes.util.find_library("turbojpeg") or "libturbojpeg.so.0")
        _tj.tjInitDecompress.restype = ctypes.c_void_p
    jpeg = base64.b64decode(m.group(1))
    handle = ctypes.c_void_p(_tj.tjInitDecompress())
    try:
        w, h, sub, cs = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        if _tj.tjDecompressHeader3(handle, jpeg, ctypes.c_ulong(len(jpeg)), ctypes.byref(w), ctypes.byref(h),
                                   ctypes.byref(sub), ctypes.byref(cs)):
            raise AssertionError("not a JPEG")
        out = ctypes.create_string_buffer(w.value * h.value * 3)
        if _tj.tjDecompress2(handle, jpeg, ctypes.c_ulong(len(jpeg)), out, w, 0, h, 0, 0):  # TJPF_RGB
            raise AssertionError("JPEG does not decode")
        return Picture((w.value, h.value), out.raw)
    finally:
        _tj.tjDestroy(handle)


def frames_among_snapshots(phone, count, limit=60.0):
    """Reads until `count` snapshots have come; returns how many frame lines came among them."""
    frames, snapshots = 0, 0
    end = time.monotonic() + limit
    while snapshots < count:
        if time.monotonic() > end:
            raise AssertionError("fewer than %d snapshots within %d s" % (count, limit))
        line = phone.read_line()
        if line is None:
            raise AssertionError("the service closed the connection")
        if line.startswith(b'{"type":"screen_frame"'):
            frames += 1
        else:
            snapshots += 1
    return frames


def phones_connected():
    out = sysenv.run(in_ns(os.environ["BL_PC_NS"], "ss", "-tnH", "state", "established", "( sport = :8765 )"),
                     stdout=subprocess.PIPE, text=True, check=True).stdout
    return [l for l in out.splitlines() if l.strip()]


def stream(phone, mode=None):
    fields = {"action": "trackpad.stream_start"}
    if mode is not None:
        fields["text"] = mode
    phone.send_cmd(**fields)


def stop_stream(phone):
    """Switches the stream off and returns once the switch is off: the snapshot that shows a
    command sent after the stop was built after the stop ran. Only the one capture that was
    already under way may still send its frame after that."""
    phone.send_cmd(action="trackpad.stream_stop")
    snapshot_after_commands(phone, "the stream to stop")


def collapse(lines):
    """The lines with runs of equal ones made one."""
    return [line for i, line in enumerate(lines) if i == 0 or line != lines[i - 1]]


class StreamTest(ServiceTestCase):
    @classmethod
    def setUpClass(cls):
        cls.window = PatternWindow().start()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.window.stop()

    def tearDown(self):
        with Phone() as phone:
            stop_stream(phone)

    def assert_shows_pattern(self, image, region, height):
        src_x, src_y, src_w, src_h = region
        self.assertEqual(image.size, (960, height))
        checked = 0
        for sy in range(BLOCK // 2, SCREEN_H, BLOCK):
            for sx in range(BLOCK // 2, SCREEN_W, BLOCK):
                if not (src_x + 30 <= sx < src_x + src_w - 30 and src_y + 30 <= sy < src_y + src_h - 30):
                    continue
                if TICK_STRIP[0] - 60 <= sx and TICK_STRIP[1] - 60 <= sy:
                    continue
                fx, fy = (sx - src_x) * 960 // src_w, (sy - src_y) * height // src_h
                got = image.getpixel((fx, fy))
                want = block_color(sx, sy)
                # Under the cursor a drawn arrow would differ; elsewhere JPEG keeps flat blocks close.
                self.assertTrue(all(abs(g - w) <= 14 for g, w in zip(got, want)),
                                "screen (%d,%d) at frame (%d,%d): %r, want %r" % (sx, sy, fx, fy, got, want))
                checked += 1
        self.assertGreater(checked, 6)

    def test_no_frames_before_start_or_after_stop(self):
        with Phone() as phone:
            # Off, as every test leaves it: snapshots only. (One frame may trail in from a capture
            # that was under way when the last test's stop arrived.)
            self.assertLessEqual(frames_among_snapshots(phone, 4), 1)
            stream(phone)
            read_frame(phone)
            stop_stream(phone)
            self.assertLessEqual(frames_among_snapshots(phone, 6), 1, "frames went on after the stop")

    def test_frames_show_the_screen_in_full_and_zoom_with_the_cursor_position(self):
        with Phone() as phone:
            for mode, (x, y), region, height, cx, cy in FRAME_CASES:
                with self.subTest(mode=mode, x=x, y=y):
                    self.window.move_cursor(x, y)
                    stream(phone, mode)
                    m = frame_with(phone, cx, cy)
                    self.assert_shows_pattern(decode(m), region, height)
        # The cursor drawing is not asserted: Wine cannot draw another process's cursor, and a
        # failed drawing must still give the frame, which the frames above show.

    def test_mode_switch_takes_effect_and_stays(self):
        self.window.move_cursor(1900, 100)
        with Phone() as phone:
            stream(phone, "full")
            frame_with(phone, "0.9896", "0.0926")
            stream(phone, "zoom")
            frame_with(phone, "0.9792", "0.1852")
            for _ in range(5):
                m = FRAME_LINE.match(read_frame(phone))
                self.assertEqual((m.group(2), m.group(3)), (b"0.9792", b"0.1852"))

    def test_two_phones_receive_identical_frame_lines(self):
        # The cursor steps one pixel right between reads, so each frame line names the moment it
        # was taken (the ticking strip alone repeats every few seconds). A phone that is behind
        # skips frames, so the two sets differ; the frames both got are the same bytes, in the
        # same order.
        with Phone() as a, Phone() as b:
            stream(a)
            got_a, got_b = [], []
            end = time.monotonic() + 60
            x = 100
            while len(set(got_a) & set(got_b)) < 10:
                self.assertLess(time.monotonic(), end, "fewer than 10 frame lines reached both phones")
                self.window.move_cursor(x, 540)
                x += 1
                got_a.append(read_frame(a))
                got_b.append(read_frame(b))
        shared = set(got_a) & set(got_b)
        self.assertEqual(collapse([l for l in got_a if l in shared]), collapse([l for l in got_b if l in shared]))

    def test_switch_stays_on_while_no_phone_is_connected(self):
        with Phone() as phone:
            stream(phone)
            read_frame(phone)
        wait_until(lambda: not phones_connected(), "the service to let the phone go")
        # With nobody connected the loop only waits (bench/service_rates.py measures what that
        # costs); the next phone gets frames without asking.
        with Phone() as phone:
            read_frame(phone)

    def test_stalled_phone_slows_nobody_and_is_sent_no_backlog_of_frames(self):
        self.window.move_cursor(960, 540)
        with Phone(rcvbuf=4096) as stalled, Phone() as reader:
            stream(reader)
            received = 0
            for _ in range(400):  # far more than the stalled phone's buffers can take
                received += len(read_frame(reader)) + 1
            end = time.monotonic() + 60
            snapshot = reader.read_line()
            while snapshot is not None and snapshot.startswith(b'{"type":"screen_frame"'):
                if time.monotonic() > end:
                    raise AssertionError("no snapshot among the reader's frames within 60 s")
                snapshot = reader.read_line()
            self.assertIsNotNone(snapshot, "the service closed the reader")
            # The stalled phone now reads what waited for it, up to a snapshot the reader got after
            # those frames (snapshots go to every phone): whole lines only. Frames for a phone that
            # is behind are skipped, so what waited for it is a small part of what flowed past it;
            # a phone at its queue's limit would be dropped instead. (The memory this costs the
            # service is measured by bench/service_rates.py.)
            waited, frames = 0, 0
            end = time.monotonic() + 60
            while (line := stalled.read_line()) is not None and line != snapshot:
                self.assertLess(time.monotonic(), end, "the stalled phone never caught up")
                if line.startswith(b'{"type":"screen_frame"'):
                    self.assertIsNotNone(FRAME_LINE.match(line), "a broken frame line")
                    frames += 1
                else:
                    self.assertEqual(json.loads(line)["type"], "state")
                waited += len(line) + 1
            self.assertLess(waited, received / 4, "%d KiB (%d frames) waited for the stalled phone while %d KiB of "
                                                  "frames went out" % (waited // 1024, frames, received // 1024))


if __name__ == "__main__":
    unittest.main()

"""Screen frames from the real bramblink.exe under Wine: a helper window paints a known pattern
over the whole screen and puts the cursor where the test wants it; phones switch the stream on
and off and decode what arrives."""
import base64
import ctypes
import ctypes.util
import os
import re
import socket
import subprocess
import time
import unittest

from sysenv import Phone, ServiceTestCase, in_ns, kill_group, wait_until

FRAME_LINE = re.compile(rb'^\{"type":"screen_frame","frame":"([A-Za-z0-9+/]+={0,2})","cx":(\d\.\d{4}),"cy":(\d\.\d{4})\}$')
SCREEN_W, SCREEN_H = 1920, 1080
BLOCK = 120
TICK_STRIP = (1800, 1020, 1920, 1080)  # changes all the time; never compared


def block_color(x, y):
    bx, by = x // BLOCK, y // BLOCK
    return 15 * bx, 25 * by, 230 if (bx + by) % 2 else 20


def geometry(mode, cur_x, cur_y):
    """(srcX, srcY, srcW, srcH, dstH, cx, cy) as the frame should be made."""
    if mode == "zoom":
        crop_w, crop_h = max(160, 0.5 * SCREEN_W), max(90, 0.5 * SCREEN_H)
        x0 = max(0, min(SCREEN_W - crop_w, cur_x - 0.5 * crop_w))
        y0 = max(0, min(SCREEN_H - crop_h, cur_y - 0.5 * crop_h))
        cx, cy = (cur_x - x0) / crop_w, (cur_y - y0) / crop_h
        src = (round(x0), round(y0), round(crop_w), round(crop_h))
    else:
        cx, cy = cur_x / SCREEN_W, cur_y / SCREEN_H
        src = (0, 0, SCREEN_W, SCREEN_H)
    clamp = lambda v: min(1.0, max(0.0, v))
    dst_h = min(640, max(270, round(960 * src[3] / src[2])))
    return src + (dst_h, "%.4f" % clamp(cx), "%.4f" % clamp(cy))


class PatternWindow:
    """tests/helpers/pattern_window.exe in the pc namespace."""

    def start(self):
        helper = os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "pattern_window.exe")
        self.proc = subprocess.Popen(in_ns(os.environ["BL_PC_NS"], "wine", helper), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise AssertionError("the pattern window did not start: %r" % line)
        return self

    def move_cursor(self, x, y):
        self.proc.stdin.write(b"%d %d\n" % (x, y))
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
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


def lines_for(phone, seconds):
    """Every line the phone receives during `seconds`, by kind."""
    frames, snapshots = 0, 0
    end = time.monotonic() + seconds
    phone.sock.settimeout(0.5)
    try:
        while time.monotonic() < end:
            try:
                line = phone.read_line()
            except socket.timeout:
                continue
            if line is None:
                raise AssertionError("the service closed the connection")
            if line.startswith(b'{"type":"screen_frame"'):
                frames += 1
            else:
                snapshots += 1
    finally:
        phone.sock.settimeout(20.0)
    return frames, snapshots


def service_pid():
    """The bramblink.exe process in the pc namespace (other runs may have their own elsewhere)."""
    want = os.stat("/run/netns/" + os.environ["BL_PC_NS"]).st_ino
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip() != "bramblink.exe":
                    continue
            if os.stat("/proc/%s/ns/net" % pid).st_ino == want:
                return int(pid)
        except OSError:
            continue
    raise AssertionError("bramblink.exe not found")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def phones_connected():
    out = subprocess.run(in_ns(os.environ["BL_PC_NS"], "ss", "-tnH", "state", "established", "( sport = :8765 )"),
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    return [l for l in out.splitlines() if l.strip()]


def stream(phone, mode=None):
    fields = {"action": "trackpad.stream_start"}
    if mode is not None:
        fields["text"] = mode
    phone.send_cmd(**fields)


def stop_stream(phone):
    """Switches the stream off and returns once it is: a frame captured while the command was on
    its way may still follow, but two snapshot periods without a frame mean it has taken effect."""
    phone.send_cmd(action="trackpad.stream_stop")
    quiet = 0
    while quiet < 2:
        line = phone.read_line()
        if line is None:
            raise AssertionError("the service closed the connection")
        quiet = 0 if line.startswith(b'{"type":"screen_frame"') else quiet + 1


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

    def assert_shows_pattern(self, image, geo):
        src_x, src_y, src_w, src_h, dst_h = geo[:5]
        self.assertEqual(image.size, (960, dst_h))
        checked = 0
        for sy in range(BLOCK // 2, SCREEN_H, BLOCK):
            for sx in range(BLOCK // 2, SCREEN_W, BLOCK):
                if not (src_x + 30 <= sx < src_x + src_w - 30 and src_y + 30 <= sy < src_y + src_h - 30):
                    continue
                if TICK_STRIP[0] - 60 <= sx and TICK_STRIP[1] - 60 <= sy:
                    continue
                fx, fy = (sx - src_x) * 960 // src_w, (sy - src_y) * dst_h // src_h
                got = image.getpixel((fx, fy))
                want = block_color(sx, sy)
                # Under the cursor a drawn arrow would differ; elsewhere JPEG keeps flat blocks close.
                self.assertTrue(all(abs(g - w) <= 14 for g, w in zip(got, want)),
                                "screen (%d,%d) at frame (%d,%d): %r, want %r" % (sx, sy, fx, fy, got, want))
                checked += 1
        self.assertGreater(checked, 6)

    def test_no_frames_before_start_or_after_stop(self):
        with Phone() as phone:
            frames, snapshots = lines_for(phone, 2.0)
            self.assertEqual(frames, 0)
            self.assertGreaterEqual(snapshots, 2)
            stream(phone)
            read_frame(phone)
            stop_stream(phone)
            frames, snapshots = lines_for(phone, 3.0)
            self.assertEqual(frames, 0)
            self.assertGreaterEqual(snapshots, 3)

    def test_frames_show_the_screen_in_full_and_zoom_with_the_cursor_position(self):
        cases = [("full", 960, 540), ("zoom", 1900, 100), ("zoom", 10, 1075), ("zoom", 700, 600),
                 (None, 300, 900)]  # no text: full
        with Phone() as phone:
            for mode, x, y in cases:
                with self.subTest(mode=mode, x=x, y=y):
                    self.window.move_cursor(x, y)
                    stream(phone, mode)
                    geo = geometry(mode, x, y)
                    m = frame_with(phone, geo[5], geo[6])
                    self.assert_shows_pattern(decode(m), geo)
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
        self.window.move_cursor(960, 540)
        with Phone() as a, Phone() as b:
            stream(a)
            read_frame(a)
            read_frame(b)
            got_a = [read_frame(a) for _ in range(25)]
            got_b = [read_frame(b) for _ in range(25)]
        self.assertGreater(len(set(got_a)), 5, "the ticking strip makes frames of different turns differ")
        shared = set(got_a) & set(got_b)
        self.assertGreaterEqual(len(shared), 10)
        # Shared lines arrive in the same order on both.
        self.assertEqual([l for l in got_a if l in shared], [l for l in got_b if l in shared])

    def test_no_capture_without_a_phone(self):
        pid = service_pid()
        with Phone() as phone:
            stream(phone)
            read_frame(phone)
            before = cpu_ticks(pid)
            frames, _ = lines_for(phone, 3.0)
            streaming = cpu_ticks(pid) - before
        self.assertGreater(frames, 3)
        # The switch stays on with nobody connected; the loop must then only wait.
        wait_until(lambda: not phones_connected(), "the service to let the phone go")
        time.sleep(0.5)
        before = cpu_ticks(pid)
        time.sleep(3.0)
        idle = cpu_ticks(pid) - before
        self.assertLess(idle, streaming / 4, "CPU ticks in 3 s: %d without a phone, %d streaming" % (idle, streaming))

    def test_stalled_phone_slows_nobody_and_costs_bounded_memory(self):
        pid = service_pid()
        self.window.move_cursor(960, 540)
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.connect((os.environ["BL_PC_ADDR"], 8765))
        try:
            with Phone() as reader:
                stream(reader)
                for _ in range(20):
                    read_frame(reader)
                rss_start = rss_kib(pid)
                received = 0
                for _ in range(400):  # far more than the stalled phone's buffers can take
                    received += len(read_frame(reader))
                growth = rss_kib(pid) - rss_start
                # Frames for the stalled phone are skipped (or it is dropped at the queue limit),
                # so the service keeps far less than what flowed past it.
                self.assertLess(growth * 1024, received / 4,
                                "RSS grew %d KiB while %d KiB of frames went out" % (growth, received // 1024))
        finally:
            stalled.close()


if __name__ == "__main__":
    unittest.main()

"""The real bramblink.exe under Wine, for the release: it runs from any folder (spaces and Turkish
letters in the path) and registers exactly that path for autostart; its log records the service's
life and each phone's connection without anything a phone typed, and moves to bramblink.log.1 at
1 MiB; the control window scales with the DPI; the tray icon comes back when the shell announces a
new taskbar; and the tray's log item opens the log."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import sysenv
from cmdenv import Recorder, drive_c, place_program, wait_for_starts, wine_user_dir, windows_path
from shellprobe import (CLASS, VK_DOWN, VK_RETURN, WM_RBUTTONUP, command, delete_run_value, menu_key, open_menus,
                        probe, probe_json, tray_click, wait_for_tray, wine, window)
from sysenv import PC_ADDR, PHONE_ADDR, UDP_PORT, Phone, PipeLines, Service, in_ns, wait_until

ID_TRAY_QUIT, ID_TRAY_OPEN_LOG = 1003, 1009
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
MEBIBYTE = 1024 * 1024

# (x, y, w, h) of the control window's children at 96 DPI, in creation order.
CHILD_PLACES = [(18, 12, 32, 32), (58, 16, 345, 22), (18, 46, 380, 22), (18, 76, 285, 22), (310, 71, 86, 28),
                (18, 110, 380, 22), (18, 146, 378, 38), (18, 194, 378, 34), (18, 242, 228, 34), (256, 242, 140, 34)]
BOLD = [False, True, True, False, False, False, True, False, False, False]  # the icon has no font


def scaled(px, dpi):
    """As Windows' MulDiv rounds: to the nearest, halves away from zero."""
    return int(px * dpi / 96 + (0.5 if px >= 0 else -0.5))


# -- the log --------------------------------------------------------------------------------------

STAMPED = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*)$")


def log_dir():
    return os.path.join(wine_user_dir(), "AppData", "Local", "Bramblink")


def log_file():
    return os.path.join(log_dir(), "bramblink.log")


def log_windows_path():
    return "C:\\users\\%s\\AppData\\Local\\Bramblink\\bramblink.log" % os.path.basename(wine_user_dir())


def log_events(path=None):
    """The events of the log's complete lines (a line being written is left out); each line must
    be UTF-8 and stamped with the local time."""
    try:
        with open(path or log_file(), "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    events = []
    for raw in data.split(b"\r\n")[:-1]:
        match = STAMPED.match(raw.decode("utf-8"))
        if not match:
            raise AssertionError("a log line without its time stamp: %r" % raw)
        events.append(match.group(1))
    return events


def close_cleanly(phone):
    """Ends the phone's side and reads what is left until the service closes too. Closing with
    snapshots still unread would send a reset instead, which the log rightly calls a lost
    connection."""
    phone.sock.shutdown(socket.SHUT_WR)
    phone.read_until_closed()
    phone.close()


def wait_for_event(predicate, what):
    try:
        wait_until(lambda: any(predicate(e) for e in log_events()), what)
    except AssertionError as e:
        raise AssertionError("%s; the log: %s" % (e, log_events())) from None
    return next(e for e in log_events() if predicate(e))


# -- the registry ---------------------------------------------------------------------------------

def exported_run_value():
    """The Bramblink value under the Run key as `reg export` writes it (UTF-16, so any path comes
    through whole), unescaped; None when it is missing."""
    with tempfile.TemporaryDirectory(dir=os.environ["BL_BUILD_DIR"]) as tmp:
        out = os.path.join(tmp, "run.reg")
        rc, _ = wine("reg", "export", RUN_KEY, windows_path(out), "/y")
        if rc != 0 or not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            text = f.read().decode("utf-16")
    for line in text.splitlines():
        match = re.match(r'^"Bramblink"="(.*)"$', line)
        if match:
            return re.sub(r"\\(.)", r"\1", match.group(1))
    return None


def reg(*args):
    rc, _ = wine("reg", *args)
    return rc


class LogTest(unittest.TestCase):
    """Each test starts its service on a log folder of its own making."""

    def setUp(self):
        shutil.rmtree(log_dir(), ignore_errors=True)

    def test_the_services_life_and_each_phone_are_logged_but_never_what_it_typed(self):
        service = Service().start()
        try:
            with Recorder() as rec, Phone() as phone:
                phone.read_json()
                mark = rec.mark(phone)
                phone.send_cmd(action="kbd.type", text="GEHEIM123")
                rec.wait_since(mark, 9, ("CHAR",), "the typed text to arrive")
                close_cleanly(phone)
            wait_for_event(lambda e: e == "phone %s ended: closed by the phone" % PHONE_ADDR, "the end line")
            wait_for_event(lambda e: e == "beacon sent on UDP port 8766", "the first beacon, 1.5 s after the start")
            command(ID_TRAY_QUIT)
            self.assertEqual(service.proc.wait(timeout=60), 0)
        finally:
            service.stop()
        with open(log_file(), "rb") as f:
            self.assertNotIn(b"GEHEIM", f.read())
        events = log_events()
        self.assertRegex(events[0], r"^start: Bramblink \d+\.\d+\.\d+, program Z:\\.+\\bramblink\.exe, address %s$"
                         % re.escape(PC_ADDR))
        for expected in ("listening for phones on TCP port 8765", "answering discovery on UDP port 8766"):
            self.assertIn(expected, events)
        connected = events.index("phone %s connected" % PHONE_ADDR)
        self.assertLess(connected, events.index("phone %s ended: closed by the phone" % PHONE_ADDR))
        # The quit line is written before the process ends, and it is the last, whatever tasks
        # still did meanwhile.
        self.assertEqual(events[-1], "quit")

    def test_a_log_that_would_pass_one_mebibyte_moves_to_log_1_and_a_new_one_starts(self):
        os.makedirs(log_dir())
        filler = b"x" * (MEBIBYTE - 60 - 2) + b"\r\n"  # the start line does not fit any more
        with open(log_file(), "wb") as f:
            f.write(filler)
        with open(log_file() + ".1", "wb") as f:
            f.write(b"an older log\r\n")
        with Service():
            # The filler is the whole log until the first lines are written: they move it away.
            wait_until(lambda: os.path.getsize(log_file() + ".1") == len(filler),
                       "the full log to move to bramblink.log.1")
            wait_for_event(lambda e: e.startswith("start: "), "the start line in a new file")
            with Phone() as phone:
                phone.read_json()
                close_cleanly(phone)
            wait_for_event(lambda e: e == "phone %s ended: closed by the phone" % PHONE_ADDR, "the end line")
        with open(log_file() + ".1", "rb") as f:
            self.assertEqual(f.read(), filler)
        events = log_events()
        self.assertTrue(events[0].startswith("start: Bramblink "))
        self.assertIn("phone %s connected" % PHONE_ADDR, events)
        self.assertLess(os.path.getsize(log_file()), MEBIBYTE)

    def test_a_discovery_port_held_by_another_program_is_logged_with_the_windows_error(self):
        blocker = subprocess.Popen(
            in_ns(os.environ["BL_PC_NS"], sys.executable, "-c",
                  "import socket, sys\n"
                  "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                  "s.bind(('0.0.0.0', %d))\n"
                  "print('bound', flush=True)\n"
                  "sys.stdin.read()\n" % UDP_PORT),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0, start_new_session=True)
        service = None
        try:
            self.assertEqual(PipeLines(blocker.stdout).read_line().strip(), b"bound")
            service = Service().start()
            line = wait_for_event(lambda e: e.startswith("cannot answer discovery"), "the discovery failure")
            # WSAEADDRINUSE, with the system's text for it when Wine has one.
            self.assertRegex(line, r"^cannot answer discovery on UDP port 8766: error 10048( \(.+\))?$")
            with Phone() as phone:
                self.assertIsNotNone(phone.read_json(), "phones still connect by address")
            # The log writer gathers lines for a moment before it writes them.
            wait_for_event(lambda e: e == "listening for phones on TCP port 8765", "the listening line")
            events = log_events()
            self.assertFalse([e for e in events if e.startswith("beacon")], "no beacon without its socket")
        finally:
            blocker.stdin.close()
            sysenv.kill_group(blocker)
            blocker.stdout.close()
            if service:
                service.stop()


class InstallFolderTest(unittest.TestCase):
    FOLDER = ["Kullanıcılar", "Çağrı Şahin", "İndirilenler", "Bramblink Çalışma 1.0"]

    def test_a_folder_with_spaces_and_turkish_letters_serves_phones_and_is_registered_quoted(self):
        folder = os.path.join(drive_c(), *self.FOLDER)
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "bramblink.exe")
        shutil.copyfile(sysenv.exe_path(), exe)
        windows_exe = "C:\\" + "\\".join(self.FOLDER) + "\\bramblink.exe"
        delete_run_value()
        shutil.rmtree(log_dir(), ignore_errors=True)
        try:
            with Service(exe=exe, cwd=folder):
                with Phone() as phone:
                    snapshot = phone.read_json()
                    self.assertIsInstance(snapshot, dict)
                    self.assertIsNotNone(phone.read_json(), "a second snapshot")
                wait_until(lambda: exported_run_value() is not None, "the Run value")
                self.assertEqual(exported_run_value(), '"%s"' % windows_exe)
                start = wait_for_event(lambda e: e.startswith("start: "), "the start line")
                self.assertIn(", program %s, " % windows_exe, start)
        finally:
            delete_run_value()
            shutil.rmtree(os.path.join(drive_c(), self.FOLDER[0]), ignore_errors=True)


class HighDpiTest(unittest.TestCase):
    """At 144 DPI (LogPixels in the user's desktop settings, read by each Wine process at its
    start), the window, its controls and fonts are one and a half times their 96-DPI size."""

    def setUp(self):
        self.assertEqual(reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"), 0)

    def tearDown(self):
        reg("delete", DESKTOP_KEY, "/v", "LogPixels", "/f")

    def assertLaidOutFor(self, w, dpi, top=None):
        # The heights and rows as scaled; the widths at least as scaled, since Wine's wider
        # substitute for Segoe UI makes some labels, and the window, wider (kept on the screen).
        left, top_, right, bottom = w["rect"]
        self.assertEqual(bottom - top_, scaled(345, dpi))
        self.assertGreaterEqual(right - left, scaled(430, dpi))
        self.assertLessEqual(right, 1920)
        if top is not None:
            self.assertEqual(top_, top)
        for c, place in zip(w["children"], CHILD_PLACES):
            x, y, width, height = [scaled(v, dpi) for v in place]
            self.assertEqual([c["y"], c["h"]], [y, height])
            self.assertGreaterEqual(c["x"], x)
            self.assertGreaterEqual(c["w"], width)
        self.assertEqual(len(w["children"]), len(CHILD_PLACES))

    def assertFontsFor(self, w, dpi):
        heights = [c["font"]["height"] if c["font"] else None for c in w["children"]]
        expected = [None] + [scaled(-15 if bold else -14, dpi) for bold in BOLD[1:]]
        self.assertEqual(heights, expected)

    def test_window_controls_and_fonts_scale_with_the_dpi_and_follow_a_dpi_change(self):
        with Service():
            wait_until(lambda: window() is not None, "the control window")
            # 518 high (at least 645 wide), still 72 pixels at 96 DPI (108) from the screen's bottom.
            self.assertLaidOutFor(window(), 144, 1080 - 518 - 108)
        # The fonts, which Wine shows only in-process, from the program's code in the probe.
        own = probe_json("own-window")
        self.assertLaidOutFor(own, 144)
        self.assertFontsFor(own, 144)
        # Moved to a monitor of another DPI, the window takes the suggested size and lays out
        # its controls and fonts again.
        for dpi in (96, 192):
            moved = probe_json("own-window-dpi", dpi)
            # Larger at 192 DPI, it may be moved up to stay inside the work area.
            self.assertLaidOutFor(moved, dpi, own["rect"][1] if dpi < 144 else None)
            self.assertFontsFor(moved, dpi)


class TrayTest(sysenv.ServiceTestCase):
    def setUp(self):
        wait_until(lambda: window() is not None, "the control window")
        wait_for_tray()

    def test_the_icon_comes_back_when_the_shell_announces_a_new_taskbar(self):
        # A restarting shell forgets every icon, then broadcasts "TaskbarCreated".
        self.assertEqual(probe("tray-delete", CLASS.encode().hex())[0], 0)
        wait_for_tray(shown=False)
        self.assertEqual(probe("taskbar-created")[0], 0)
        wait_for_tray(what="the icon to come back")
        self.assertTrue(self.service.alive())

    def test_the_log_item_opens_the_log_with_the_program_registered_for_it(self):
        viewer = place_program(os.path.join(drive_c(), "bramblink-tests", "log viewer.exe"))
        self.assertEqual(reg("add", r"HKCR\.log", "/ve", "/d", "BramblinkTestLog", "/f"), 0)
        self.assertEqual(reg("add", r"HKCR\BramblinkTestLog\shell\open\command", "/ve", "/d",
                             '"%s" "%%1"' % windows_path(viewer), "/f"), 0)
        try:
            command(ID_TRAY_OPEN_LOG)
            self.assertEqual(wait_for_starts(viewer, 1, "the log viewer"), [[log_windows_path()]])
            # In the menu the item sits right above quitting: status, copy, open, pause, autostart,
            # asking new phones, forgetting them, then the log.
            tray_click(WM_RBUTTONUP)
            wait_until(lambda: len(open_menus()) == 1, "the tray menu")
            for key in [VK_DOWN] * 8 + [VK_RETURN]:
                menu_key(key)
            self.assertEqual(wait_for_starts(viewer, 2, "the log viewer from the menu")[1], [log_windows_path()])
            self.assertTrue(self.service.alive())
        finally:
            reg("delete", r"HKCR\.log", "/f")
            reg("delete", r"HKCR\BramblinkTestLog", "/f")
            shutil.rmtree(os.path.join(drive_c(), "bramblink-tests"), ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

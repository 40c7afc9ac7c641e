"""The desktop shell of the real bramblink.exe under Wine: the control window, its commands, the
tray menu driven by keys, autostart in Wine's registry, the clipboard and the embedded resources.

What Wine does not let another process see (the tray icon's tip and balloon, the menu's texts
and check mark) is covered by the unit tests over the fake; the controls' fonts and the window's
icons, which Wine answers only in-process, are read from a window the probe builds with the
program's own code."""
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

import sysenv
from cmdenv import wine_user_dir
from shellprobe import (CLASS, VK_DOWN, VK_ESCAPE, VK_RETURN, WM_CLOSE, WM_CONTEXTMENU, WM_LBUTTONUP, WM_MOUSEMOVE,
                        WM_RBUTTONUP, approved_value, clipboard, command, delete_approved_value, delete_run_value,
                        menu_key, open_menus, probe, probe_json, run_value, set_approved_value, set_clipboard,
                        set_run_value, tray_click, wait_for_tray, window, windows_path)
from sysenv import PC_ADDR, TCP_PORT, UDP_PORT, Phone, Service, wait_until

ID_TRAY_AUTOSTART, ID_TRAY_QUIT, ID_TRAY_OPEN_UI, ID_TRAY_TOGGLE, ID_TRAY_COPY_IP = 1002, 1003, 1004, 1005, 1006
ID_BTN_COPY_IP, ID_BTN_TOGGLE, ID_BTN_AUTOSTART, ID_BTN_HIDE, ID_BTN_QUIT = 2001, 2002, 2003, 2004, 2005

SEARCHING = "Durum:  [ ARANIYOR ]  Telefon Bekleniyor (Wi-Fi / USB)…"
PAUSED = "Durum:  [ PASİF ]  Bağlantı Duraklatıldı (Diğer Cihaz Kullanımda)"
TOGGLE_PAUSE = "Bağlantıyı Kes / Duraklat (Mac'e Geç)"
TOGGLE_RESUME = "Bağlantıyı Başlat (Aktif Et)"
AUTO_ON = "Windows Başlangıcında Otomatik Çalıştır: AÇIK"
AUTO_OFF = "Windows Başlangıcında Otomatik Çalıştır: KAPALI"

# (class, text, style, x, y, w, h, id) of the children in creation order; None: the refresh sets it.
CHILDREN = [
    ("static", "", 0x50000003, 18, 12, 32, 32, 0),
    ("static", "Bramblink Windows v3.0  •  Masaüstü Bağlantı & Kontrol", 0x50000080, 58, 16, 345, 22, 0),
    ("static", None, 0x50000080, 18, 46, 380, 22, 0),
    ("static", "Kablosuz Bağlantı (Wi-Fi IP):   %s   (Port: 8765)" % PC_ADDR, 0x50000080, 18, 76, 285, 22, 0),
    ("button", "IP Kopyala", 0x50010000, 310, 71, 86, 28, ID_BTN_COPY_IP),
    ("static", None, 0x50000080, 18, 110, 380, 22, 0),
    ("button", None, 0x50010000, 18, 146, 378, 38, ID_BTN_TOGGLE),
    ("button", None, 0x50010000, 18, 194, 378, 34, ID_BTN_AUTOSTART),
    ("button", "Tepsiye Küçült (Arka Plan)", 0x50010000, 18, 242, 228, 34, ID_BTN_HIDE),
    ("button", "Çıkış (Kapat)", 0x50010000, 256, 242, 140, 34, ID_BTN_QUIT),
]
STATUS, APP, TOGGLE, AUTO = 2, 5, 6, 7


def texts():
    w = window()
    return [c["text"] for c in w["children"]] if w else None


def wait_text(index, expected, what):
    wait_until(lambda: texts()[index] == expected, what)


def visible():
    return window()["visible"]


def ask_discovery(sock):
    sock.sendto(b"BRAMBLINK_DISCOVER", ("255.255.255.255", UDP_PORT))


def udp_socket(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    return s


def arrived_datagrams(sock):
    """Datagrams from the PC that have already arrived, without waiting for more."""
    got = []
    sock.setblocking(False)
    try:
        while True:
            data, sender = sock.recvfrom(2048)
            if sender[0] == PC_ADDR:
                got.append(data)
    except BlockingIOError:
        return got


def pc_datagrams(sock, seconds):
    """Datagrams from the PC arriving within `seconds` (an observation window, not a timing)."""
    got = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.05, end - time.monotonic()))
        try:
            data, sender = sock.recvfrom(2048)
        except socket.timeout:
            break
        if sender[0] == PC_ADDR:
            got.append(data)
    return got


class ControlWindowTest(sysenv.ServiceTestCase):
    def setUp(self):
        wait_until(lambda: window() is not None, "the control window")

    def tearDown(self):
        if open_menus():
            menu_key(VK_ESCAPE)
            wait_until(lambda: not open_menus(), "the menu to close")
        if window()["visible"]:
            command(ID_BTN_HIDE)
            wait_until(lambda: not visible(), "the window to hide")

    def test_window_is_hidden_after_start_with_its_layout_and_refreshed_texts(self):
        # The window may be found before the refresh at the end of start-up has set its texts.
        wait_until(lambda: all(texts()[i] for i in (STATUS, APP, TOGGLE, AUTO)), "the refreshed texts")
        w = window()
        self.assertEqual(w["title"], "Bramblink Windows v3.0 • Kontrol Paneli")
        self.assertFalse(w["visible"])
        # Caption and system menu only: no minimise, maximise or sizing border (Wine adds the
        # clip-siblings bit that every top-level window has).
        self.assertEqual(w["style"] & ~0x04000000, 0x00C80000)
        # 72 pixels from the bottom of the 1920 x 1080 screen, 345 high and at least 430 wide: Wine
        # draws Segoe UI with a wider font, so the labels whose texts need more room are wider, what
        # follows them on their row further right, and the window as much wider, kept on the screen
        # (the unit tests show the layout kept exactly when every text fits).
        left, top, right, bottom = w["rect"]
        self.assertEqual([top, bottom], [1080 - 417, 1080 - 72])
        self.assertGreaterEqual(right - left, 430)
        self.assertLessEqual(right, 1920)
        kids = w["children"]
        self.assertEqual(len(kids), len(CHILDREN))
        for got, (cls, text, style, x, y, width, height, item_id) in zip(kids, CHILDREN):
            self.assertEqual(got["class"].lower(), cls)
            self.assertEqual(got["style"], style)
            self.assertEqual([got["y"], got["h"]], [y, height])
            self.assertGreaterEqual(got["x"], x)
            self.assertGreaterEqual(got["w"], width)
            self.assertLessEqual(got["x"] + got["w"], w["client"][0])
            self.assertEqual(got["id"], item_id)
            if text is not None:
                self.assertEqual(got["text"], text)
        self.assertTrue(kids[0]["icon"], "the picture control shows the program icon")
        # The refresh at the end of start-up and every second after.
        self.assertEqual(kids[STATUS]["text"], SEARCHING)
        self.assertRegex(kids[APP]["text"], r"^Aktif: .+ \(.+\)  •  CPU: \d+%  RAM: \d+%  \d+ FPS$")
        self.assertEqual(kids[TOGGLE]["text"], TOGGLE_PAUSE)
        self.assertEqual(kids[AUTO]["text"], AUTO_ON)
        wait_for_tray(what="the tray icon in Wine's tray window")

    def test_status_counts_phones_and_pause_drops_refuses_and_silences_until_resumed(self):
        wait_text(STATUS, SEARCHING, "the searching status")
        with Phone() as a:
            a.read_line()
            wait_text(STATUS, "Durum:  [ BAĞLI - AKTİF ]  Telefon Bağlı (1 Cihaz)", "one phone")
            with Phone() as b:
                b.read_line()
                wait_text(STATUS, "Durum:  [ BAĞLI - AKTİF ]  Telefon Bağlı (2 Cihaz)", "two phones")

                command(ID_BTN_TOGGLE)
                wait_until(lambda: texts()[STATUS] == PAUSED and texts()[TOGGLE] == TOGGLE_RESUME, "the paused texts")
                # Both phones are dropped...
                for phone in (a, b):
                    phone.read_until_closed()
        paused_asker = udp_socket()
        try:
            # ...a new one is closed before any byte...
            with Phone() as c:
                self.assertIsNone(c.read_line())
            # ...discovery is not answered (checked once resumed) and the beacon is silent. The
            # beacon's is a check of absence over a span of time; a slow machine only sends less.
            # The one beacon turn that may have passed its check of the pause just before the
            # pause came is let through (two datagrams: the link's broadcast and
            # 255.255.255.255); a beacon that goes on would send six in five seconds.
            with udp_socket(UDP_PORT) as beacons:
                ask_discovery(paused_asker)
                self.assertLessEqual(len(pc_datagrams(beacons, 5.0)), 2, "beacons while paused")
            self.assertEqual(texts()[STATUS], PAUSED)
        finally:
            # Resuming from the tray's item restores all.
            command(ID_TRAY_TOGGLE)
        wait_until(lambda: texts()[STATUS] == SEARCHING and texts()[TOGGLE] == TOGGLE_PAUSE, "the resumed texts")
        with Phone() as d:
            self.assertIsNotNone(d.read_json())
        with paused_asker, udp_socket() as asker:
            asker.settimeout(60)
            ask_discovery(asker)
            data, _ = asker.recvfrom(2048)
            self.assertIn(PC_ADDR.encode(), data)
            # The positive control: the request asked while paused came first, so an answer to it,
            # sent then or once resumed, has arrived before this one.
            self.assertEqual(arrived_datagrams(paused_asker), [], "a request asked while paused was answered")

    def test_copy_ip_puts_exactly_the_address_on_the_clipboard(self):
        for item_id in (ID_BTN_COPY_IP, ID_TRAY_COPY_IP):
            set_clipboard("before")
            self.assertEqual(clipboard(), "before")
            command(item_id)
            wait_until(lambda: clipboard() == PC_ADDR, "the address on the clipboard")

    def test_a_clipboard_held_by_another_program_is_left_alone(self):
        set_clipboard("theirs")
        holder = subprocess.Popen(
            sysenv.in_ns(os.environ["BL_PC_NS"], "wine",
                         os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "shell_probe.exe"),
                         "hold-clipboard"),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
            bufsize=0)
        try:
            self.assertEqual(sysenv.PipeLines(holder.stdout).read_line().strip(), b"held")
            command(ID_BTN_COPY_IP)
            # Posted messages are handled in order: once the window is open, the copy has run.
            command(ID_TRAY_OPEN_UI)
            wait_until(visible, "the window to open")
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        self.assertEqual(clipboard(), "theirs")
        self.assertTrue(self.service.alive())

    def test_open_restores_in_front_and_close_or_hide_only_hide(self):
        for hide in ((WM_CLOSE, 0), (0x111, ID_BTN_HIDE)):
            command(ID_TRAY_OPEN_UI)
            wait_until(lambda: window()["visible"] and window()["foreground"], "the window in front")
            self.assertFalse(window()["iconic"])
            probe("post", CLASS.encode().hex(), hide[0], hide[1], 0)
            wait_until(lambda: not visible(), "the window to hide")
            self.assertTrue(self.service.alive())
            wait_for_tray()
            self.assertTrue(sysenv.port_open(PC_ADDR, TCP_PORT))

    def test_tray_clicks_open_the_menu_whose_items_run_in_order(self):
        # Neither button opens the window directly; a plain mouse move opens nothing.
        tray_click(WM_MOUSEMOVE)
        for click in (WM_LBUTTONUP, WM_RBUTTONUP, WM_CONTEXTMENU):
            tray_click(click)
            wait_until(lambda: len(open_menus()) == 1, "the tray menu")
            self.assertFalse(visible())
            menu_key(VK_ESCAPE)
            wait_until(lambda: not open_menus(), "the menu to close")
        # Keyed from the top: status (grayed), copy IP, open panel. Wine lets a test key the menu
        # but not read its texts or check mark.
        set_clipboard("before")
        tray_click(WM_LBUTTONUP)
        wait_until(lambda: len(open_menus()) == 1, "the tray menu")
        for key in (VK_DOWN, VK_DOWN, VK_RETURN):
            menu_key(key)
        wait_until(lambda: clipboard() == PC_ADDR, "the copy item")
        tray_click(WM_RBUTTONUP)
        wait_until(lambda: len(open_menus()) == 1, "the tray menu")
        for key in (VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN):
            menu_key(key)
        wait_until(visible, "the open item to show the window")
        command(ID_BTN_HIDE)
        wait_until(lambda: not visible(), "the window to hide")
        # The status item is grayed: choosing it closes the menu and does nothing.
        set_clipboard("before")
        before = texts()
        tray_click(WM_RBUTTONUP)
        wait_until(lambda: len(open_menus()) == 1, "the tray menu")
        menu_key(VK_DOWN)
        menu_key(VK_RETURN)
        wait_until(lambda: not open_menus(), "the menu to close")
        self.assertEqual(clipboard(), "before")
        self.assertFalse(visible())
        self.assertEqual(texts()[STATUS], before[STATUS])


class AutostartTest(unittest.TestCase):
    """Each test starts and ends its own service."""

    def setUp(self):
        self.exe = sysenv.exe_path()
        self.quoted = '"%s"' % windows_path(self.exe)

    def test_switching_deletes_and_writes_the_run_value_and_a_restart_writes_it_again(self):
        delete_run_value()
        with Service():
            self.assertEqual(run_value(), ("REG_SZ", self.quoted))
            command(ID_BTN_AUTOSTART)
            wait_until(lambda: run_value() is None, "the value to go")
            wait_until(lambda: texts()[AUTO] == AUTO_OFF, "the button to say off")
            command(ID_TRAY_AUTOSTART)
            wait_until(lambda: run_value() == ("REG_SZ", self.quoted), "the value to come back")
            wait_until(lambda: texts()[AUTO] == AUTO_ON, "the button to say on")
            command(ID_BTN_AUTOSTART)
            wait_until(lambda: run_value() is None, "the value to go")
        with Service():
            self.assertEqual(run_value(), ("REG_SZ", self.quoted))

    def test_a_value_of_another_type_or_path_counts_as_off_and_is_left_alone(self):
        # Windows would not start this copy from either: the button says so, and start-up leaves a
        # value that names another copy (or is not a command at all) to whoever wrote it.
        for kind, data, shown in (("REG_DWORD", "5", "0x5"), ("REG_SZ", r'"C:\Old\bramblink.exe"', None)):
            set_run_value(kind, data)
            try:
                with Service():
                    wait_until(lambda: window() is not None and texts()[AUTO] == AUTO_OFF, "the button to say off")
                    self.assertEqual(run_value(), (kind, shown or data))
            finally:
                delete_run_value()

    def test_off_in_windows_startup_settings_shows_off_stays_at_start_and_the_button_clears_it(self):
        # Task Manager's Startup page switched it off: a record whose first byte is 3, the Run value
        # left in place.
        off = "03000000" + "d0f1e2c3b4a59687"
        delete_run_value()
        set_approved_value(off)
        log = os.path.join(wine_user_dir(), "AppData", "Local", "Bramblink", "bramblink.log")
        log_before = os.path.getsize(log) if os.path.exists(log) else 0
        try:
            with Service():
                wait_until(lambda: window() is not None and texts()[AUTO] == AUTO_OFF, "the button to say off")
                # Start-up wrote its Run value as always, and left the person's choice as it was.
                self.assertEqual(run_value(), ("REG_SZ", self.quoted))
                kind, data = approved_value()
                self.assertEqual((kind, data.lower()), ("REG_BINARY", off))

                def logged():
                    with open(log, "rb") as f:
                        f.seek(log_before if os.path.getsize(log) >= log_before else 0)  # rotated meanwhile
                        return "autostart is switched off in Windows' startup settings: left as it is" in \
                            f.read().decode("utf-8", "replace")
                wait_until(logged, "the log line")

                command(ID_BTN_AUTOSTART)
                wait_until(lambda: texts()[AUTO] == AUTO_ON, "the button to say on")
                self.assertIsNone(approved_value(), "Windows' off is cleared")
                self.assertEqual(run_value(), ("REG_SZ", self.quoted))
        finally:
            delete_approved_value()

    def test_a_program_path_longer_than_max_path_is_written_whole(self):
        deep = os.path.join(os.environ["BL_BUILD_DIR"], "deep", *(["d" * 60] * 5))
        os.makedirs(deep, exist_ok=True)
        exe = os.path.join(deep, "bramblink.exe")
        shutil.copyfile(self.exe, exe)
        self.assertGreater(len(windows_path(exe)), 300)
        delete_run_value()
        try:
            with Service(exe=exe):
                self.assertEqual(run_value(), ("REG_SZ", '"%s"' % windows_path(exe)))
        finally:
            delete_run_value()

    def test_quit_by_either_id_removes_the_icon_and_exits_with_0_freeing_both_ports(self):
        for item_id in (ID_BTN_QUIT, ID_TRAY_QUIT):
            service = Service().start()
            try:
                wait_until(lambda: window() is not None, "the control window")
                wait_for_tray()
                command(item_id)
                self.assertEqual(service.proc.wait(timeout=60), 0)
                ns = os.environ["BL_PC_NS"]
                wait_until(lambda: not {TCP_PORT, UDP_PORT} & sysenv.bound_ports(ns), "both ports to be free")
                wait_for_tray(shown=False)
            finally:
                service.stop()


class ControlFontsTest(unittest.TestCase):
    def test_labels_and_buttons_get_the_bold_or_regular_segoe_ui_and_the_window_its_icons(self):
        # Wine does not answer WM_GETFONT or WM_GETICON across processes, so the probe builds the
        # window with the program's own code in its own process and asks there.
        w = probe_json("own-window")
        bold = {"face": "Segoe UI", "height": -15, "weight": 700, "charset": 1, "quality": 5}
        regular = dict(bold, height=-14, weight=400)
        expected = [None, bold, bold, regular, regular, regular, bold, regular, regular, regular]
        self.assertEqual([c["font"] for c in w["children"]], expected)
        self.assertEqual([c["id"] for c in w["children"]], [c[7] for c in CHILDREN])
        # The same goes for WM_GETICON: the program icon at 32 pixels as the big icon, at 16 as the
        # small one (the probe carries the program's resources), and in the picture control.
        self.assertEqual(w["bigIcon"], {"w": 32, "h": 32, "bpp": 32})
        self.assertEqual(w["smallIcon"], {"w": 16, "h": 16, "bpp": 32})
        self.assertTrue(w["children"][0]["icon"])


class ResourcesTest(unittest.TestCase):
    def test_manifest_and_icon_group_are_built_in_and_load_at_16_and_32_pixels(self):
        res = probe_json("resources", windows_path(sysenv.exe_path()))
        manifest = res["manifest"]
        for needle in ('version="3.0.0.0"', 'processorArchitecture="amd64"', 'name="Halvarn.Bramblink.Desktop"',
                       "<description>Bramblink Windows Companion Service</description>",
                       'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', 'level="asInvoker"',
                       'uiAccess="false"', ">true</dpiAware>", ">PerMonitorV2</dpiAwareness>"):
            self.assertIn(needle, manifest)
        # Group 2, language 1033: five 32-bit images, ids 3 to 7, the 256-pixel one PNG-compressed.
        self.assertEqual([(g["edge"], g["bpp"], g["id"], g["png"]) for g in res["group"]],
                         [(256, 32, 3, True), (64, 32, 4, False), (48, 32, 5, False), (32, 32, 6, False),
                          (16, 32, 7, False)])
        self.assertTrue(all(g["bytes"] > 0 for g in res["group"]))
        self.assertEqual(res["loaded16"], {"w": 16, "h": 16, "bpp": 32})
        self.assertEqual(res["loaded32"], {"w": 32, "h": 32, "bpp": 32})


if __name__ == "__main__":
    unittest.main()

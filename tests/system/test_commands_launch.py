"""Switching to and starting applications, and opening addresses, under Wine: windows come
forward by their identifier, installed programs and Start Menu shortcuts start, and every address
reaches the browser as exactly one argument. Stand-in programs log the arguments they receive; no
real browser starts and nothing touches a network."""
import os
import shutil
import subprocess
import unittest

from cmdenv import (Recorder, drive_c, make_shortcut, place_program, started_args, wait_for_starts,
                    wine_user_dir)
import sysenv
from sysenv import Phone, Service, ServiceTestCase, TestWindow, in_ns, wait_for_snapshot, wait_until

TEST_ROOT = "bramblink-tests"  # under C:\, removed after each class


def running(snapshot, bundle_id, active=None):
    for app in snapshot["runningApps"] or []:
        if app["bundleId"] == bundle_id and app["isRunning"] and (active is None or app["isActive"] == active):
            return True
    return False


def foreground_is(bundle_id):
    return lambda s: running(s, bundle_id, active=True)


class ActivationTest(ServiceTestCase):
    def test_browser_aliases_pick_the_open_browser_first_in_order(self):
        with TestWindow("Start - Microsoft Edge", "Chrome_WidgetWin_1", "msedge.exe"), \
                TestWindow("New Tab - Google Chrome", "Chrome_WidgetWin_1", "chrome.exe") as chrome, \
                Phone() as phone:
            # Both windows up first, so that neither can come up later over the recorder.
            wait_for_snapshot(phone, lambda s: running(s, "com.google.Chrome") and running(s, "com.microsoft.Edge"),
                              "both browsers open")
            with Recorder():
                wait_for_snapshot(phone, lambda s: running(s, "com.google.Chrome", active=False)
                                  and running(s, "com.microsoft.Edge", active=False), "both browsers behind")
                # Chrome precedes Edge, although Edge opened first.
                phone.send_cmd(action="sys.activate_app", text="com.apple.safari")
                wait_for_snapshot(phone, foreground_is("com.google.Chrome"), "Chrome in front")
            chrome.stop()
            wait_for_snapshot(phone, lambda s: not running(s, "com.google.Chrome"), "Chrome closed")
            with Recorder():
                wait_for_snapshot(phone, lambda s: running(s, "com.microsoft.Edge", active=False), "Edge behind")
                phone.send_cmd(action="sys.launch_app", stringValue="browser")
                wait_for_snapshot(phone, foreground_is("com.microsoft.Edge"), "Edge in front")

    def test_a_minimised_window_is_restored_and_brought_to_the_front(self):
        with Recorder("main.cpp - Visual Studio Code", minimised=True, exe_name="code.exe") as code, \
                Recorder(), Phone() as phone:
            wait_for_snapshot(phone, lambda s: running(s, "com.microsoft.VSCode", active=False), "VS Code behind")
            start = len(code.lines())
            # Unknown identifiers do nothing; surrounding spaces are not part of an identifier.
            for unknown in ("com.example.none", "com.microsoft.vscode", "", "win.open."):
                phone.send_cmd(action="sys.activate_app", text=unknown)
            phone.send_cmd(action="sys.activate_app", text="  com.microsoft.VSCode \t")
            code.wait_for(lambda ls: "restored" in ls[start:] and "activated" in ls[start:], "VS Code restored")
            wait_for_snapshot(phone, foreground_is("com.microsoft.VSCode"), "VS Code in front")

    def test_activating_the_window_in_front_sends_it_no_key(self):
        # A lone Alt press and release would open the menu of the window in front (or Office's
        # key tips), which would then take the phone's next keys. A program of its own name, so
        # that no window of an earlier test can answer to its identifier.
        with Recorder("Frontrec window", exe_name="frontrec.exe") as rec, Phone() as phone:
            def front_id(snapshot):
                for app in snapshot["runningApps"] or []:
                    if app["isActive"] and "frontrec" in app["bundleId"].lower():
                        return app["bundleId"]
                return None

            bundle_id = front_id(wait_for_snapshot(phone, front_id, "the recorder in front"))
            start = rec.mark(phone)
            phone.send_cmd(action="sys.activate_app", text=bundle_id)
            got, _ = rec.events_until_mark(start, phone, ("KEYDOWN", "KEYUP", "SYSKEYDOWN", "SYSKEYUP"))
            self.assertEqual(got, [])
            wait_for_snapshot(phone, foreground_is(bundle_id), "the recorder still in front")


def explorer_pids():
    out = sysenv.run(["ps", "-eo", "pid=,args="], stdout=subprocess.PIPE, text=True, check=True).stdout
    pids = set()
    for line in out.splitlines():
        pid, _, args = line.strip().partition(" ")
        if args.lower().rstrip().endswith("explorer.exe"):  # not the desktop's "explorer.exe /desktop"
            pids.add(int(pid))
    return pids


class InstalledLaunchTest(unittest.TestCase):
    """Programs where the installed scan finds them, and a Start Menu shortcut whose name holds
    characters a command interpreter would act on."""

    @classmethod
    def setUpClass(cls):
        c = drive_c()
        cls.firefox = place_program(os.path.join(c, "Program Files", "Mozilla Firefox", "firefox.exe"))
        cls.opera = place_program(os.path.join(wine_user_dir(), "AppData", "Local", "Programs", "Opera", "opera.exe"))
        cls.target = place_program(os.path.join(c, TEST_ROOT, "field notes", "fieldnotes.exe"))
        cls.decoy = place_program(os.path.join(c, TEST_ROOT, "field notes", "Notes.exe"))
        cls.shortcut = os.path.join(wine_user_dir(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                    "Programs", "Field & Notes ^1.lnk")
        make_shortcut(cls.shortcut, "C:\\%s\\field notes\\fieldnotes.exe" % TEST_ROOT, "--from \"a shortcut\"")
        cls.service = Service().start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        for path in (cls.firefox, cls.opera):
            shutil.rmtree(os.path.dirname(path), ignore_errors=True)
        os.remove(cls.shortcut)
        shutil.rmtree(os.path.join(drive_c(), TEST_ROOT), ignore_errors=True)

    def test_aliases_start_the_first_installed_browser_and_ids_start_their_program(self):
        with Phone() as phone:
            phone.read_json()
            phone.send_cmd(action="sys.activate_app", text="com.apple.safari")  # Firefox precedes Opera
            self.assertEqual(wait_for_starts(self.firefox, 1, "Firefox"), [[]])
            phone.send_cmd(action="sys.launch_app", text="com.opera.Browser")
            self.assertEqual(wait_for_starts(self.opera, 1, "Opera"), [[]])
            self.assertEqual(started_args(self.firefox), [[]])

    def test_a_shortcut_opens_its_own_target_and_nothing_else(self):
        with Phone() as phone:
            snapshot = phone.read_json()
            ids = [a["bundleId"] for a in snapshot["runningApps"] or []]
            self.assertIn("win.app.field_&_notes_^1", ids)
            phone.send_cmd(action="sys.launch_app", text="win.app.field_&_notes_^1")
            self.assertEqual(wait_for_starts(self.target, 1, "the shortcut's target"), [["--from", "a shortcut"]])
            self.assertEqual(started_args(self.decoy), [])

    def test_file_explorer_starts_when_none_is_open(self):
        # Wine's own explorer.exe runs the desktop; a folder window is a second explorer process.
        before = explorer_pids()
        try:
            with Phone() as phone:
                phone.read_json()
                phone.send_cmd(action="sys.activate_app", text="com.apple.finder")
                wait_until(lambda: explorer_pids() - before, "File Explorer to start")
        finally:
            for pid in explorer_pids() - before:
                sysenv.run(["kill", "-9", str(pid)], check=False)


def reg(*args):
    return sysenv.run(in_ns(os.environ["BL_PC_NS"], "wine", "reg", *args), stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, text=True)


def for_shell(url):
    """The address as the default browser must receive it: characters that could end or split its
    argument percent-encoded (quotes, white space and controls, trailing backslashes)."""
    end = len(url.rstrip("\\"))
    return "".join("%%%02X" % ord(c) if ord(c) <= 0x20 or c in "\x7f\"" or i >= end else c
                   for i, c in enumerate(url))


ITEMS = ["example.com", " a b.example/x y ", 'q.example/"x\\"\\', "HTTP://Up.example/?a=1&b=^2&c=%41",
         "", "mailto:me@x.example", 'x.example/" --new-window "calc']
URLS = ["https://example.com", "https://a b.example/x y", 'https://q.example/"x\\"\\',
        "HTTP://Up.example/?a=1&b=^2&c=%41", "https://mailto:me@x.example", 'https://x.example/" --new-window "calc']


class UrlTest(unittest.TestCase):
    """The default browser is a stand-in registered as the http and https open command."""

    @classmethod
    def setUpClass(cls):
        cls.default_browser = place_program(os.path.join(drive_c(), TEST_ROOT, "default browser", "browser.exe"))
        command = '"C:\\%s\\default browser\\browser.exe" "%%1"' % TEST_ROOT
        cls.saved = {}
        for scheme in ("http", "https"):
            key = "HKLM\\Software\\Classes\\%s\\shell\\open\\command" % scheme
            out = reg("query", key, "/ve")
            cls.saved[key] = out.stdout if out.returncode == 0 else None
            reg("add", key, "/ve", "/d", command, "/f")
        cls.overrides = os.environ.get("WINEDLLOVERRIDES", "")
        os.environ["WINEDLLOVERRIDES"] = cls.overrides + ";winebrowser.exe=d"

    @classmethod
    def tearDownClass(cls):
        os.environ["WINEDLLOVERRIDES"] = cls.overrides
        for key, out in cls.saved.items():
            value = None
            for line in (out or "").splitlines():
                if "REG_SZ" in line:
                    value = line.split("REG_SZ", 1)[1].strip()
            if value is None:
                reg("delete", key, "/f")
            else:
                reg("add", key, "/ve", "/d", value, "/f")
        shutil.rmtree(os.path.join(drive_c(), TEST_ROOT), ignore_errors=True)

    def setUp(self):
        place_program(self.default_browser)

    def test_a_chosen_browser_gets_each_address_as_one_unchanged_argument(self):
        chrome = place_program(os.path.join(drive_c(), "Program Files", "Google", "Chrome", "Application",
                                            "chrome.exe"))
        try:
            with Service(), Phone() as phone:
                phone.read_json()
                phone.send_cmd(action="browser.open_multi_url", text=" com.google.Chrome ::BROWSER::" + "|".join(ITEMS))
                starts = wait_for_starts(chrome, len(URLS), "one start per address")
                self.assertEqual(sorted(starts), sorted([u] for u in URLS))
                self.assertEqual(started_args(self.default_browser), [])
        finally:
            shutil.rmtree(os.path.join(drive_c(), "Program Files", "Google"), ignore_errors=True)

    def test_the_default_browser_gets_addresses_that_cannot_split_or_start_anything(self):
        with Service(), Phone() as phone:
            phone.read_json()
            phone.send_cmd(action="browser.open_url", text="|".join(ITEMS))
            starts = wait_for_starts(self.default_browser, len(URLS), "one start per address")
            self.assertEqual(sorted(starts), sorted([for_shell(u)] for u in URLS))
            # An unknown browser, the YouTube button, and the browser alias with no browser at all.
            place_program(self.default_browser)
            phone.send_cmd(action="browser.open_url", text="org.example.none::BROWSER::a.example")
            phone.send_cmd(action="browser.open_yt")
            phone.send_cmd(action="sys.activate_app", text="browser")
            starts = wait_for_starts(self.default_browser, 3, "three more starts")
            self.assertEqual(sorted(starts), [["https://a.example"], ["https://www.google.com/"],
                                              ["https://www.youtube.com/"]])


if __name__ == "__main__":
    unittest.main()

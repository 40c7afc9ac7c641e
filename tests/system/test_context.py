"""The foreground window of the real Windows desktop (Wine) decides what the snapshots carry."""
import os
import subprocess
import sys
import time
import unittest

import sysenv
from sysenv import Phone, Service, ServiceTestCase, TestWindow, wait_for_snapshot

# (title, class, executable name or None, expected fields)
CASES = [
    ("Cooking pasta at home - YouTube - Google Chrome", "Chrome_WidgetWin_1", "chrome.exe",
     {"appName": "Google Chrome", "contextMode": "safari_yt", "contextSubtitle": "Cooking pasta at home",
      "isYouTubeInSafari": True, "scrubberAction": "yt.scrub", "scrubberLabel": "Video Zaman", "mediaDuration": 180}),
    ("İstanbul haberleri - Google Chrome", "Chrome_WidgetWin_1", "chrome.exe",
     {"appName": "Google Chrome", "contextMode": "safari_general", "contextSubtitle": "İstanbul haberleri",
      "isYouTubeInSafari": False, "scrubberAction": None, "scrubberLabel": None, "mediaDuration": 0}),
    ("poster.psd @ 50% (Layer 1, RGB/8)", "Photoshop", "photoshop.exe",
     {"appName": "Adobe Photoshop", "contextMode": "photoshop", "contextSubtitle": "poster.psd",
      "isYouTubeInSafari": False, "scrubberAction": None}),
    ("Quarterly report", "screenclass", None,
     {"appName": "PowerPoint", "contextMode": "ppt_slideshow", "contextSubtitle": "CANLI SUNUM"}),
    ("Some unremarkable tool", "BramblinkTestWindow", None,
     {"appName": "Windows", "contextMode": "general", "contextSubtitle": "MASAÜSTÜ", "scrubberAction": None}),
]


class ContextTest(ServiceTestCase):
    def test_foreground_window_sets_the_context(self):
        with Phone() as phone:
            for title, class_name, exe, expected in CASES:
                with self.subTest(title=title), TestWindow(title, class_name, exe):
                    snapshot = wait_for_snapshot(
                        phone, lambda s: all(s.get(k) == v for k, v in expected.items()), "context of " + title)
                    self.assertEqual(snapshot["mediaTitle"], snapshot["appName"])
                    self.assertEqual(snapshot["mediaArtist"], snapshot["contextSubtitle"])

    def test_running_apps_list_the_foreground_window_as_active(self):
        with Phone() as phone:
            with TestWindow("Cooking pasta at home - YouTube - Google Chrome", "Chrome_WidgetWin_1", "chrome.exe"):
                def chrome_active(s):
                    return any(a["bundleId"] == "com.google.Chrome" and a["isActive"] and a["isRunning"]
                               for a in s["runningApps"] or [])
                wait_for_snapshot(phone, chrome_active, "Chrome in runningApps")
            with TestWindow("Field notes - Notebook", "BramblinkTestWindow"):
                def notebook_active(s):
                    return any(a["bundleId"] == "win.open.notebook" and a["name"] == "Notebook" and a["isActive"]
                               for a in s["runningApps"] or [])
                wait_for_snapshot(phone, notebook_active, "the titled window in runningApps")


if __name__ == "__main__":
    unittest.main()


class InstalledAppsTest(unittest.TestCase):
    """Programs placed where installers put them, inside the Wine prefix, are listed as installed
    (the catalogue is made once, at start-up)."""

    def setUp(self):
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        user = os.listdir(os.path.join(drive_c, "users"))
        user = next(u for u in user if u not in ("Public", "public"))
        self.placed = [
            os.path.join(drive_c, "Program Files (x86)", "Microsoft", "Edge", "Application", "msedge.exe"),
            os.path.join(drive_c, "users", user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                         "Tools", "Field Recorder.lnk"),
        ]
        for path in self.placed:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").close()
        self.service = Service().start()

    def tearDown(self):
        self.service.stop()
        for path in self.placed:
            os.remove(path)

    def test_installed_programs_follow_the_running_ones(self):
        with Phone() as phone:
            snapshot = phone.read_json()
            apps = {a["bundleId"]: a for a in snapshot["runningApps"]}
            self.assertEqual(apps["com.microsoft.Edge"]["name"], "Microsoft Edge")
            self.assertFalse(apps["com.microsoft.Edge"]["isRunning"])
            self.assertEqual(apps["win.app.field_recorder"]["name"], "Field Recorder")
            self.assertIn("com.apple.finder", apps)  # C:\Windows\explorer.exe exists in every prefix
            running = [a["isRunning"] for a in snapshot["runningApps"]]
            self.assertEqual(running, sorted(running, reverse=True), "running entries come first")


def machine_cpu_times():
    """(active, total) CPU time of the whole machine so far, in clock ticks, counted as Wine
    counts GetSystemTimes: user and system time active, idle time idle."""
    with open("/proc/stat") as f:
        user, nice, system, idle = (int(v) for v in f.readline().split()[1:5])
    return user + nice + system, user + nice + system + idle


def cores_of_the_machine():
    """How many CPUs /proc/stat counts: the load Wine reports is theirs, whichever this run may use."""
    with open("/proc/stat") as f:
        return sum(1 for line in f if line.startswith("cpu") and line[3].isdigit())


def agreeing_snapshots(phone, count, tolerance, what, limit=60.0):
    """Reads snapshots until `count` in a row each agree within `tolerance` points with the load
    the test measures over the same half second (from one snapshot's arrival to the next); returns
    those loads. The figure is the busy share since the previous snapshot, so whatever else the
    machine runs counts on both sides alike."""
    phone.drain()
    agreeing = []
    last = machine_cpu_times(), time.monotonic()
    end = time.monotonic() + limit
    while len(agreeing) < count:
        if time.monotonic() > end:
            raise AssertionError("the CPU figure never followed the machine's load (%s)" % what)
        snapshot = phone.read_json()
        now = machine_cpu_times(), time.monotonic()
        (active0, total0), t0 = last
        (active1, total1), t1 = now
        last = now
        if t1 - t0 < 0.3 or total1 == total0:
            continue  # read late, right after another: not the snapshot's own half second
        measured = 100 * (active1 - active0) / (total1 - total0)
        agreeing = agreeing + [measured] if abs(snapshot["cpuUsage"] - measured) <= tolerance else []
    return agreeing


class TelemetryTest(unittest.TestCase):
    def test_cpu_usage_follows_the_machine_load(self):
        # One busy loop on each core this run may use (affinity, a container's cpuset): the
        # machine then carries at least that share of load, and the service's figure agrees with
        # the load measured beside it, loaded and again once the loops are gone. (How soon the
        # figure follows is a figure of bench/service_rates.py.)
        cores = len(os.sched_getaffinity(0))
        ours = 100 * cores / cores_of_the_machine()
        with Service(), Phone() as phone:
            self.assertGreater(phone.read_json()["ramUsage"], 0)
            busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(cores)]
            try:
                loaded = agreeing_snapshots(phone, 3, 15, "under load")
            finally:
                for p in busy:
                    p.kill()
                    sysenv.wait_process(p, "a busy loop")
            self.assertGreaterEqual(min(loaded), 0.8 * ours, "the busy loops did not load the machine")
            agreeing_snapshots(phone, 3, 15, "after the load")

"""The real setup program under Wine, as an ordinary user of a fresh prefix (run_installer.py builds
the world): a silent install that starts a service serving a phone; an upgrade from an older
setup while that copy runs and holds a phone; an older setup refused over a newer install; a second
setup refused while one runs; a copy that does not quit and a full disk, each leaving the old
install working; uninstall; an install into a folder with spaces and Turkish letters.

The steps build on each other and run in the order of their names."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
from cmdenv import drive_c, windows_path, wine_user_dir  # noqa: E402
from shellprobe import wine  # noqa: E402
from sysenv import Phone, in_ns, kill_group, port_open, wait_until  # noqa: E402

UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Bramblink"
SETTINGS_KEY = r"HKCU\Software\Bramblink"
KNOWN_KEY = SETTINGS_KEY + r"\KnownPhones"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
INSTALLED = ["bramblink.exe", "phone.exe", "README.txt", "THIRD-PARTY-NOTICES.txt", "uninstall.exe"]
TURKISH_DIR = "C:\\Kullanıcılar\\Çağrı Şahin\\Uygulamalar\\Bramblink Ağ"
KNOWN_PHONE = "02-00-00-00-00-07"

# The setup program's exit codes beside NSIS's own.
EXIT_NEWER_INSTALLED, EXIT_STILL_RUNNING, EXIT_SETUP_RUNNING, EXIT_COPY_FAILED = 3, 4, 5, 6


def unix_path(windows_path):
    """The prefix's Unix path of a C: or T: path."""
    drive, rest = windows_path[0].lower(), windows_path[3:].replace("\\", "/")
    root = drive_c() if drive == "c" else os.environ["BL_SMALL_DISK"]
    return os.path.join(root, rest)


def default_dir():
    return "C:\\users\\%s\\AppData\\Local\\Programs\\Bramblink" % os.path.basename(wine_user_dir())


def shortcut():
    return os.path.join(wine_user_dir(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                        "Bramblink.lnk")


def reg_values(key):
    """{name: (type, data)} of the key's values (data as `reg query` shows it); None when the key
    does not exist. Read through `reg export`, which writes UTF-16: `reg query` writes the console's
    code page, which has no room for every Turkish letter."""
    out = os.path.join(os.environ["BL_SMALL_DISK"], "..", "export.reg")
    if os.path.exists(out):
        os.unlink(out)
    rc, _ = wine("reg", "export", key, windows_path(out), "/y")
    if rc != 0:
        return None
    with open(out, "rb") as f:
        text = f.read().decode("utf-16").replace("\\\r\n  ", "")
    values = {}
    section = None
    for line in text.splitlines():
        if line.startswith("["):
            section = line
        elif line.startswith('"') and section == "[%s]" % key.replace("HKCU", "HKEY_CURRENT_USER"):
            match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
            name, data = unescape(match.group(1)), match.group(2)
            if data.startswith('"'):
                values[name] = ("REG_SZ", unescape(data[1:-1]))
            elif data.startswith("dword:"):
                values[name] = ("REG_DWORD", hex(int(data[6:], 16)))
            else:
                values[name] = ("REG_BINARY", data.split(":", 1)[1].replace(",", "").upper())
    return values


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def setup(*switches, old=False, limit=120):
    """Runs a setup program to its end; returns its exit status. Through cmd, as a person types it
    in a console: /D= takes the rest of the command line unquoted, and Wine would quote an argument
    with spaces."""
    exe = windows_path(os.environ["BL_OLD_SETUP" if old else "BL_SETUP"])
    assert " " not in exe, "cmd /c would need quotes inside its argument, which Wine escapes as cmd cannot read"
    rc, _ = wine("cmd", "/c", " ".join([exe] + list(switches)), limit=limit)
    return rc


def service_pids():
    """Unix pids of the running bramblink.exe processes, with the Windows path each runs from."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if argv0.lower().endswith("\\bramblink.exe"):
            found[int(pid)] = argv0
    return found


def serving_phone():
    """A phone connected to the running service, once it has sent its first snapshot."""
    wait_until(lambda: port_open(os.environ["BL_PC_ADDR"], 8765), "a service to listen")
    phone = Phone()
    first = phone.read_json()
    if first is None or first.get("type") != "state":
        raise AssertionError("the service sent no snapshot: %r" % first)
    return phone


def wait_for_no_service():
    wait_until(lambda: not service_pids(), "every bramblink.exe to end")
    wait_until(lambda: not port_open(os.environ["BL_PC_ADDR"], 8765), "the service's port to close")


class InstallerTest(unittest.TestCase):
    maxDiff = None

    def assertInstalled(self, folder, version):
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(unix_path(folder), name)), name)
        self.assertEqual(sorted(os.listdir(unix_path(folder))), sorted(INSTALLED), "no staging folder is left")
        entry = reg_values(UNINST_KEY)
        size = int(entry.pop("EstimatedSize")[1], 16)
        self.assertEqual(entry, {
            "DisplayName": ("REG_SZ", "Bramblink"),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", "Bramblink"),
            "DisplayIcon": ("REG_SZ", folder + "\\bramblink.exe,0"),
            "InstallLocation": ("REG_SZ", folder),
            "UninstallString": ("REG_SZ", '"%s\\uninstall.exe"' % folder),
            "QuietUninstallString": ("REG_SZ", '"%s\\uninstall.exe" /S' % folder),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        })
        total = sum(os.path.getsize(os.path.join(unix_path(folder), n)) for n in INSTALLED)
        self.assertTrue(total // 1024 - 8 <= size <= total // 1024 + 8, "EstimatedSize %d KiB for %d bytes" %
                        (size, total))
        with open(shortcut(), "rb") as f:
            self.assertIn((folder + "\\bramblink.exe").encode("utf-16-le"), f.read())

    def assertRunsFrom(self, folder):
        wait_until(lambda: list(service_pids().values()) == [folder + "\\bramblink.exe"],
                   "the installed copy to run, and only it")
        # The program registers autostart itself, with the path it runs from.
        wait_until(lambda: (reg_values(RUN_KEY) or {}).get("Bramblink") ==
                   ("REG_SZ", '"%s\\bramblink.exe"' % folder), "the autostart value")

    def test_1_silent_install_starts_a_service_that_serves_a_phone(self):
        self.assertEqual(setup("/S", old=True), 0)
        self.assertInstalled(default_dir(), os.environ["BL_OLD_VERSION"])
        self.assertRunsFrom(default_dir())
        with serving_phone():
            pass

    def test_2_upgrade_replaces_the_running_copy_and_keeps_the_settings(self):
        self.assertEqual(wine("reg", "add", SETTINGS_KEY, "/v", "AskNewPhones", "/t", "REG_DWORD", "/d", "0",
                              "/f")[0], 0)
        self.assertEqual(wine("reg", "add", KNOWN_KEY, "/v", KNOWN_PHONE, "/t", "REG_SZ", "/d", "2026-01-02",
                              "/f")[0], 0)
        settings = (reg_values(SETTINGS_KEY), reg_values(KNOWN_KEY))
        old_pids = set(service_pids())
        with serving_phone() as phone:
            self.assertEqual(setup("/S"), 0)
            phone.read_until_closed()
        self.assertFalse(old_pids & set(service_pids()), "the old process ended")
        self.assertInstalled(default_dir(), os.environ["BL_VERSION"])
        self.assertRunsFrom(default_dir())
        with serving_phone():
            pass
        self.assertEqual((reg_values(SETTINGS_KEY), reg_values(KNOWN_KEY)), settings)

    def test_3_older_setup_is_refused_and_changes_nothing(self):
        pids = set(service_pids())
        self.assertEqual(setup("/S", old=True), EXIT_NEWER_INSTALLED)
        self.assertInstalled(default_dir(), os.environ["BL_VERSION"])
        self.assertEqual(set(service_pids()), pids)

    def test_4_second_setup_is_refused_while_one_runs(self):
        # The first, interactive, waits on its first page, holding the session's setup mutex.
        first = subprocess.Popen(in_ns(os.environ["BL_PC_NS"], "wine", os.environ["BL_SETUP"]),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            # Until the first has taken the mutex, the second simply installs again.
            end = time.monotonic() + 60
            while setup("/S") != EXIT_SETUP_RUNNING:
                if time.monotonic() > end:
                    raise AssertionError("a second setup ran while the first was open")
        finally:
            kill_group(first)
        self.assertInstalled(default_dir(), os.environ["BL_VERSION"])
        self.assertRunsFrom(default_dir())

    def test_5_copy_that_does_not_quit_stops_the_setup_and_stays(self):
        pids = service_pids()
        self.assertEqual(len(pids), 1)
        pid = next(iter(pids))
        os.kill(pid, signal.SIGSTOP)  # frozen: it never sees the quit
        try:
            self.assertEqual(setup("/S"), EXIT_STILL_RUNNING)
        finally:
            os.kill(pid, signal.SIGCONT)
        self.assertInstalled(default_dir(), os.environ["BL_VERSION"])
        # Thawed, it takes the quit it was asked for; the install it leaves starts and serves.
        wait_for_no_service()
        subprocess.Popen(in_ns(os.environ["BL_PC_NS"], "wine", default_dir() + "\\bramblink.exe"), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
        self.assertRunsFrom(default_dir())
        with serving_phone():
            pass

    def test_6_uninstall_removes_everything_but_the_settings(self):
        self.assertEqual(wine("reg", "add", APPROVED_KEY, "/v", "Bramblink", "/t", "REG_BINARY", "/d",
                              "020000000000000000000000", "/f")[0], 0)
        settings = (reg_values(SETTINGS_KEY), reg_values(KNOWN_KEY))
        folder = unix_path(default_dir())
        # The uninstaller goes on from a copy of itself once the one started has returned.
        self.assertEqual(wine(os.path.join(folder, "uninstall.exe"), "/S")[0], 0)
        wait_until(lambda: not os.path.exists(folder), "the install folder to go")
        wait_for_no_service()
        wait_until(lambda: reg_values(UNINST_KEY) is None, "the uninstall entry to go")
        self.assertFalse(os.path.exists(shortcut()))
        self.assertNotIn("Bramblink", reg_values(RUN_KEY) or {})
        self.assertNotIn("Bramblink", reg_values(APPROVED_KEY) or {})
        self.assertEqual((reg_values(SETTINGS_KEY), reg_values(KNOWN_KEY)), settings)

    def test_7_install_into_a_folder_with_spaces_and_turkish_letters_and_purge(self):
        self.assertEqual(setup("/S", "/D=" + TURKISH_DIR), 0)
        self.assertInstalled(TURKISH_DIR, os.environ["BL_VERSION"])
        self.assertRunsFrom(TURKISH_DIR)
        with serving_phone():
            pass
        self.assertEqual(wine(os.path.join(unix_path(TURKISH_DIR), "uninstall.exe"), "/S", "/PURGE")[0], 0)
        wait_until(lambda: reg_values(SETTINGS_KEY) is None, "the settings to go with /PURGE")
        wait_until(lambda: not os.path.exists(unix_path(TURKISH_DIR)), "the install folder to go")
        wait_for_no_service()
        self.assertIsNone(reg_values(UNINST_KEY))

    def test_8_full_disk_during_an_upgrade_leaves_the_old_install_working(self):
        folder = "T:\\Bramblink"
        self.assertEqual(setup("/S", "/D=" + folder, old=True), 0)
        self.assertRunsFrom(folder)
        before = {n: open(os.path.join(unix_path(folder), n), "rb").read() for n in INSTALLED}
        self.assertEqual(setup("/S", "/D=" + folder), EXIT_COPY_FAILED)
        self.assertInstalled(folder, os.environ["BL_OLD_VERSION"])
        self.assertEqual({n: open(os.path.join(unix_path(folder), n), "rb").read() for n in INSTALLED}, before)
        with serving_phone():
            pass


if __name__ == "__main__":
    unittest.main()

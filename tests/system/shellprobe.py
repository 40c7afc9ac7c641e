"""Drives tests/helpers/shell_probe.exe in the pc namespace: looks at the control window, posts it
commands, reads the clipboard, keys the tray menu and reads the Run value and Windows' startup
setting for it with Wine's reg."""
import json
import os
import subprocess
import tempfile

import cmdenv
import sysenv

CLASS = "BramblinkControlWindowClass"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# Where Task Manager's Startup page and Settings keep each Run value's on or off.
APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"

WM_CLOSE = 0x10
WM_COMMAND = 0x111
WM_TRAYICON = 0x401
WM_MOUSEMOVE = 0x200
WM_LBUTTONUP = 0x202
WM_RBUTTONUP = 0x205
WM_CONTEXTMENU = 0x7B
VK_RETURN, VK_ESCAPE, VK_DOWN = 0x0D, 0x1B, 0x28


def wine(*args, limit=120):
    """Runs a Wine program in the pc namespace; returns (exit status, standard output)."""
    rc, out, _ = wine_with_errors(*args, limit=limit)
    return rc, out


def wine_with_errors(*args, limit=120):
    """wine() that also returns what went to standard error. Output goes through files: Wine's
    own background processes may inherit a pipe and keep it open."""
    with tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as out, \
            tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as err:
        proc = subprocess.Popen(sysenv.in_ns(os.environ["BL_PC_NS"], "wine", *args), stdout=out, stderr=err,
                                start_new_session=True)
        try:
            rc = proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            sysenv.kill_group(proc)
            raise
        out.seek(0)
        err.seek(0)
        return rc, out.read(), err.read()


def probe_exe():
    return os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "shell_probe.exe")


def probe(*args):
    rc, out = wine(probe_exe(), *[str(a) for a in args])
    return rc, out.strip()


def probe_json(*args, tries=3):
    """What a look of the probe prints. Every look only reads, so one that failed (under load Wine
    now and then fails to start a program) is simply taken again."""
    for _ in range(tries):
        rc, out, err = wine_with_errors(probe_exe(), *[str(a) for a in args])
        if rc == 0:
            return json.loads(out)
    raise sysenv.ProgramFailed("shell_probe %s failed with %d: %s" % (" ".join(map(str, args)), rc,
                                                                      err.strip()[-600:] or "no message"))


def window():
    """The control window with its children, or None."""
    return probe_json("window", CLASS.encode().hex())


def post(msg, wparam=0, lparam=0):
    """Posts to the control window, once it exists: a service counts as started when its ports
    are bound, which happens before the window is built."""
    sysenv.wait_until(lambda: probe("post", CLASS.encode().hex(), msg, wparam, lparam)[0] == 0,
                      "the control window to post to")


def command(item_id):
    post(WM_COMMAND, item_id, 0)


def tray_click(mouse_message):
    post(WM_TRAYICON, 1, mouse_message)


def open_menus():
    return probe_json("menu")


def menu_key(vk):
    rc, _ = probe("menu-key", vk)
    if rc != 0:
        raise AssertionError("no pop-up menu open")


def clipboard():
    """The clipboard's Unicode text, or None."""
    return probe_json("clipboard").get("text")


def set_clipboard(text):
    probe("set-clipboard", text.encode().hex())


def top_level_windows():
    return probe_json("windows")


def tray_shown():
    """Wine shows tray icons in its standalone tray window, which is visible only while it holds
    an icon. The icons themselves, their tips and balloons are not visible to other processes."""
    return any(w["class"] == "__winex11_standalone_tray" and w["visible"] for w in top_level_windows())


def wait_for_tray(shown=True, what=None):
    """Waits for the tray icon to be shown (or gone); a wait that gives up says what the shell's
    windows, the pc's processes and the service's log looked like."""
    sysenv.wait_until(lambda: tray_shown() == shown, what or ("the tray icon" if shown else "the tray icon to go"),
                      explain=shell_state)


def shell_state(every_window=False):
    """The shell's windows (or every top-level window), the pc's processes and the end of the
    service's log, for a wait that gave up."""
    try:
        shell = json.dumps([w for w in top_level_windows() if every_window or
                            w["class"] in ("Shell_TrayWnd", "__winex11_standalone_tray", CLASS)])
    except sysenv.ProgramFailed as e:
        shell = str(e)
    try:
        with open(log_path(), "rb") as f:
            log = b"".join(f.readlines()[-12:]).decode(errors="replace")
    except OSError as e:
        log = str(e)
    return "windows: %s\nprocesses:\n%s\nlog:\n%s" % (
        shell, sysenv.namespace_processes(os.environ["BL_PC_NS"]), log)


def log_path():
    return os.path.join(cmdenv.wine_user_dir(), "AppData", "Local", "Bramblink", "bramblink.log")


def reg_value(key):
    """(type, data) of the Bramblink value under `key`, or None."""
    rc, out = wine("reg", "query", key, "/v", "Bramblink")
    if rc != 0:
        return None
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == "Bramblink":
            return parts[1], parts[2] if len(parts) > 2 else ""
    return None


def run_value():
    """(type, data) of the Bramblink value under the Run key, or None."""
    return reg_value(RUN_KEY)


def set_run_value(kind, data):
    rc, _ = wine("reg", "add", RUN_KEY, "/v", "Bramblink", "/t", kind, "/d", data, "/f")
    assert rc == 0


def delete_run_value():
    wine("reg", "delete", RUN_KEY, "/v", "Bramblink", "/f")


def approved_value():
    """(type, hex data) of Windows' startup setting for the Bramblink value, or None."""
    return reg_value(APPROVED_KEY)


def set_approved_value(hex_data):
    rc, _ = wine("reg", "add", APPROVED_KEY, "/v", "Bramblink", "/t", "REG_BINARY", "/d", hex_data, "/f")
    assert rc == 0


def delete_approved_value():
    wine("reg", "delete", APPROVED_KEY, "/v", "Bramblink", "/f")


def windows_path(linux_path):
    return "Z:" + linux_path.replace("/", "\\")

"""What keeps phones away, with the real bramblink.exe under Wine: a second start hands over to the
running service, and a port held by another Windows program is named by the connection check
window and taken as soon as that program lets go."""
import os
import subprocess
import tempfile
import time
import unittest

import sysenv
from shellprobe import CLASS, WM_COMMAND, probe, probe_json, window
from sysenv import PC_ADDR, TCP_PORT, UDP_PORT, Phone, Service, wait_until
from test_release import log_events

DIAG_CLASS = "BramblinkDiagnosticsWindowClass"
DIAG_TITLE = "Bramblink • Bağlantı Denetimi"
ID_TRAY_CHECK = 1010
ID_DIAG_ADD_FIREWALL_RULE, ID_DIAG_RECHECK, ID_DIAG_CLOSE = 3101, 3102, 3103
WS_VISIBLE = 0x10000000
TCP_OPEN = "✓ TCP 8765 açık: telefonlar bağlanabilir"
MARKS = ("✓ ", "✗ ", "? ")


def diag_window():
    return probe_json("window", DIAG_CLASS.encode().hex())


def diag_lines():
    """The check's lines once a finished check shows in the window, else None."""
    w = diag_window()
    if not w:
        return None
    lines = [c["text"] for c in w["children"] if c["class"].lower() == "static" and c["text"]]
    return lines if lines and all(line.startswith(MARKS) for line in lines) else None


def diag_command(item_id):
    rc, _ = probe("post", DIAG_CLASS.encode().hex(), WM_COMMAND, item_id, 0)
    if rc != 0:
        raise AssertionError("no check window to post to")


def tcp_line(lines):
    return next(line for line in lines if "TCP 8765" in line)


def bramblink_processes():
    """Wine processes of bramblink.exe now running."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and argv[0] == sysenv.exe_path().encode():  # this build's: other runs may share the machine
            found.append(int(pid))
    return found


def tray_icons():
    """The icons in Wine's standalone tray window: one child window each."""
    tray = probe_json("window", "__winex11_standalone_tray".encode().hex())
    return sum(c["class"] == "__winex11_tray_icon" for c in tray["children"]) if tray else 0


class SecondStartTest(sysenv.ServiceTestCase):
    def test_second_start_shows_the_first_window_and_exits_0_without_an_icon(self):
        wait_until(lambda: window() is not None, "the first service's control window")
        self.assertFalse(window()["visible"])
        first = bramblink_processes()
        self.assertEqual(len(first), 1)
        wait_until(lambda: tray_icons() == 1, "one tray icon")

        # Standard error through a file: a crash shows there even with exit status 0, and Wine's
        # own background processes may inherit a pipe and keep it open.
        with tempfile.TemporaryFile() as err:
            second = subprocess.Popen(sysenv.in_ns(os.environ["BL_PC_NS"], "wine", sysenv.exe_path()),
                                      stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            try:
                self.assertEqual(second.wait(timeout=60), 0)
            except subprocess.TimeoutExpired:
                sysenv.kill_group(second)
                raise
            err.seek(0)
            self.assertNotIn(b"Unhandled", err.read())
        wait_until(lambda: window()["visible"] and window()["foreground"], "the first's window in front")
        # The second process is gone, so no icon of its can be left; the first's is still there.
        self.assertEqual(bramblink_processes(), first)
        self.assertTrue(self.service.alive())
        self.assertEqual(tray_icons(), 1)
        self.assertTrue(sysenv.port_open(PC_ADDR, TCP_PORT))


class PortHeldTest(unittest.TestCase):
    def test_held_port_is_named_and_taken_once_free(self):
        holder = subprocess.Popen(
            sysenv.in_ns(os.environ["BL_PC_NS"], "wine",
                         os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "porthold.exe")),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
            bufsize=0)
        service = Service()
        try:
            self.assertEqual(sysenv.PipeLines(holder.stdout).read_line().strip(), b"held")
            logged_before = len(log_events())  # the prefix, and with it the log, outlives a run
            service.start(wait_for_port=False)
            wait_until(lambda: UDP_PORT in sysenv.bound_ports(os.environ["BL_PC_NS"]), "discovery's port")
            wait_until(lambda: window() is not None, "the control window")
            # The check at start writes every line to the log, the held port among them.
            wait_until(lambda: any(e.startswith("check (start) ✗ TCP 8765 kullanımda")
                                   for e in log_events()[logged_before:]), "the check at start in the log")

            # The tray's item opens the check window, which names the port as in use.
            probe("post", CLASS.encode().hex(), WM_COMMAND, ID_TRAY_CHECK, 0)
            wait_until(lambda: diag_lines() is not None, "the check's lines")
            w = diag_window()
            self.assertEqual(w["title"], DIAG_TITLE)
            self.assertTrue(w["visible"])
            lines = diag_lines()
            print("\n  what the check says under Wine:\n    " + "\n    ".join(lines))
            self.assertEqual(len(lines), 5)
            # Wine's connection table gives no owner (process 0), so the line says the port is in
            # use without a name; where the owner is known it must be the holder.
            self.assertTrue(tcp_line(lines).startswith("✗ TCP 8765 kullanımda: "), tcp_line(lines))
            if not tcp_line(lines).startswith("✗ TCP 8765 kullanımda: başka bir program"):
                self.assertTrue(tcp_line(lines).startswith("✗ TCP 8765 kullanımda: porthold.exe"), tcp_line(lines))
            buttons = {c["id"]: c for c in w["children"] if c["class"].lower() == "button"}
            self.assertEqual(buttons[ID_DIAG_RECHECK]["text"], "Yeniden Denetle")
            self.assertEqual(buttons[ID_DIAG_CLOSE]["text"], "Kapat")
            self.assertEqual(buttons[ID_DIAG_ADD_FIREWALL_RULE]["text"], "Güvenlik Duvarı İzni Ekle")
            firewall = next(line for line in lines if "Güvenlik duvar" in line)
            # The button shows exactly when the firewall lacks an allow rule.
            self.assertEqual(bool(buttons[ID_DIAG_ADD_FIREWALL_RULE]["style"] & WS_VISIBLE),
                             firewall.startswith("✗ Güvenlik duvarı Bramblink'e izin vermiyor"))

            # The other program lets go: the service takes the port on its next try.
            let_go = time.monotonic()
            holder.stdin.close()
            self.assertEqual(holder.wait(timeout=60), 0)
            wait_until(lambda: sysenv.port_open(PC_ADDR, TCP_PORT), "the service to listen")
            print("  a phone could connect %.1f s after the holder let go" % (time.monotonic() - let_go))
            with Phone() as phone:
                self.assertIn("appName", phone.read_json())

            diag_command(ID_DIAG_RECHECK)
            wait_until(lambda: diag_lines() is not None and tcp_line(diag_lines()) == TCP_OPEN,
                       "the check again, with the port open")
            diag_command(ID_DIAG_CLOSE)
            wait_until(lambda: not diag_window()["visible"], "the check window to close")
            self.assertTrue(service.alive())
        finally:
            if holder.poll() is None:
                sysenv.kill_group(holder)
            holder.stdout.close()
            service.stop()


if __name__ == "__main__":
    unittest.main()

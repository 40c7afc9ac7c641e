"""The session's changes as Windows tells the control window of them (WM_WTSSESSION_CHANGE, posted
here as Windows posts it): a locked session drops the phones' commands and says so in the snapshot;
a disconnected one lets go of its phones and ports for the user who has the screen, and takes the
ports back when it is connected again."""
import os
import subprocess
import unittest

import sysenv
from cmdenv import Recorder
from shellprobe import post
from sysenv import PC_ADDR, TCP_PORT, UDP_PORT, Phone, ServiceTestCase, wait_for_snapshot, wait_until
from test_release import log_events

WM_WTSSESSION_CHANGE = 0x2B1
WTS_CONSOLE_CONNECT, WTS_CONSOLE_DISCONNECT = 0x1, 0x2
WTS_REMOTE_DISCONNECT = 0x4
WTS_SESSION_LOCK, WTS_SESSION_UNLOCK = 0x7, 0x8

LOCKED = "EKRAN KİLİTLİ"
INPUT = ("KEYDOWN", "KEYUP", "SYSKEYDOWN", "SYSKEYUP", "CHAR", "LBUTTON")


def session_change(change):
    post(WM_WTSSESSION_CHANGE, change, 0)


def logged_since(before, text):
    return any(text in event for event in log_events()[before:])


class LockedSessionTest(ServiceTestCase):
    def test_a_locked_session_drops_commands_and_says_so_until_it_is_unlocked(self):
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            start = rec.mark(phone)  # the phone's input reaches the window
            logged = len(log_events())
            session_change(WTS_SESSION_LOCK)
            wait_for_snapshot(phone, lambda s: s["contextSubtitle"] == LOCKED, "the locked session's subtitle")
            phone.send_cmd(action="kbd.type", text="locked")
            # The command has been taken when the log says it was dropped.
            wait_until(lambda: logged_since(logged, "command kbd.type dropped"), "the dropped command in the log")

            session_change(WTS_SESSION_UNLOCK)
            wait_for_snapshot(phone, lambda s: s["contextSubtitle"] != LOCKED, "the subtitle after the unlock")
            # Nothing the locked session took arrived; the mark typed after the unlock does.
            got, start = rec.events_until_mark(start, phone, INPUT)
            self.assertEqual(got, [])
            phone.send_cmd(action="gen.copy")
            got, start = rec.events_until_mark(start, phone, ("KEYDOWN", "KEYUP"))
            self.assertEqual(got, ["KEYDOWN 11", "KEYDOWN 43", "KEYUP 43", "KEYUP 11"])


class DisconnectedSessionTest(ServiceTestCase):
    def test_a_disconnected_session_lets_go_of_its_ports_and_takes_them_back_once_free(self):
        ns = os.environ["BL_PC_NS"]
        for disconnect in (WTS_CONSOLE_DISCONNECT, WTS_REMOTE_DISCONNECT):
            with self.subTest(disconnect=disconnect), Phone() as phone:
                phone.read_json()
                session_change(disconnect)
                phone.read_until_closed()  # the phone is let go of, to find the other user's copy
                wait_until(lambda: not {TCP_PORT, UDP_PORT} & sysenv.bound_ports(ns), "both ports let go of")

                # The other user's copy takes the phones' port meanwhile.
                holder = subprocess.Popen(
                    sysenv.in_ns(ns, "wine", os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "porthold.exe")),
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                    bufsize=0)
                try:
                    self.assertEqual(sysenv.PipeLines(holder.stdout).read_line().strip(), b"held")
                    session_change(WTS_CONSOLE_CONNECT)
                    wait_until(lambda: UDP_PORT in sysenv.bound_ports(ns), "discovery's port taken back")
                finally:
                    holder.stdin.close()  # that copy's session is disconnected in turn
                    try:
                        sysenv.wait_process(holder, "the port holder after its input closed")
                    except AssertionError:
                        sysenv.kill_group(holder)
                        raise
                    finally:
                        holder.stdout.close()
                # The next try of the service, within 5 s, takes the port; a phone is served again.
                sysenv.retry_until(lambda: None, lambda: sysenv.port_open(PC_ADDR, TCP_PORT), "the port taken back")
                with Phone() as again:
                    self.assertEqual(again.read_json()["type"], "state")


if __name__ == "__main__":
    unittest.main()

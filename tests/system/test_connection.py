"""A phone's TCP connection to the real bramblink.exe under Wine."""
import json
import os
import re
import subprocess
import socket
import struct
import time
import unittest

import sysenv
from sysenv import Phone, Service, ServiceTestCase, common_stretch, contains_run, wait_until


def stalled_send_queue():
    """The largest send queue among the service's connections, read in the pc namespace."""
    out = sysenv.run(sysenv.in_ns(os.environ["BL_PC_NS"], "ss", "-tnH", "state", "established", "sport", "=",
                                 ":8765"), stdout=subprocess.PIPE, text=True, check=True).stdout
    return max([int(line.split()[1]) for line in out.splitlines() if line.strip()] or [0])

def reads_snapshot():
    """Whether a phone at the test driver's own address gets a snapshot."""
    with Phone() as phone:
        line = phone.read_line()
        return line is not None and json.loads(line)["type"] == "state"


SNAPSHOT_KEYS = [
    "type", "appName", "contextMode", "contextSubtitle", "volume", "isMuted", "brightness", "mediaTitle",
    "mediaArtist", "isPlaying", "mediaProgress", "mediaCurrentTime", "mediaDuration", "isYouTubeInSafari",
    "hasTextSelection", "hasClipboard", "clipboardPreview", "clipboardHistory", "scrubberLabel", "scrubberValue",
    "scrubberAction", "runningApps", "row1", "row2", "cpuUsage", "ramUsage", "gpuUsage", "cpuTemp", "gpuTemp", "fps",
]


class ConnectionTest(ServiceTestCase):
    def test_snapshot_at_once_and_about_every_500_ms(self):
        with Phone() as phone:
            first = phone.read_line()
            self.assertIsNotNone(first)
            self.assertNotIn(b"\r", first)
            snapshot = json.loads(first)
            self.assertEqual(list(snapshot), SNAPSHOT_KEYS)
            self.assertEqual(snapshot["type"], "state")
            self.assertEqual(snapshot["clipboardHistory"], [])
            self.assertEqual(snapshot["row1"], [])
            self.assertEqual(snapshot["contextSubtitle"], "MASAÜSTÜ")
            self.assertIn("MASAÜSTÜ".encode(), first)  # non-ASCII travels raw, not escaped

            # Periodic snapshots follow, each whole. Their period is a figure of
            # bench/service_rates.py (and pinned by the native tests on a held clock).
            phone.drain()
            for _ in range(10):
                self.assertEqual(list(phone.read_json()), SNAPSHOT_KEYS)

    def test_two_phones_get_identical_lines(self):
        with Phone() as a, Phone() as b:
            a.read_line()
            b.read_line()
            # The connections enter the broadcast set at their own moments; once both are in, the
            # same periodic lines reach both, byte for byte.
            common_stretch([a, b], 3)

    def test_crlf_line_and_capitalised_action_key_are_read(self):
        with Phone() as phone:
            before = phone.read_json()["isPlaying"]
            phone.send('{"Action":"media.play_pause"}\r\n')
            wait_until(lambda: phone.read_json()["isPlaying"] != before, "the command to take effect")
            # An invalid line (a string where a number belongs) changes nothing and keeps the
            # connection open; the next valid line still works.
            phone.send('{"action":"media.play_pause","value":"1"}\n{"action":"media.play_pause"}\n')
            wait_until(lambda: phone.read_json()["isPlaying"] == before, "the second command")

    def test_overlong_line_ends_that_connection_only(self):
        with Phone() as bad, Phone() as good:
            bad.read_line()
            good.read_line()
            bad.send(b"{" + b" " * 70000 + b"}\n")
            # The service closes the connection: the rest of what it sent, then end of stream.
            bad.read_until_closed()
            self.assertIsNotNone(good.read_json())
            self.assertIsNotNone(good.read_json())
            self.assertTrue(self.service.alive())

    def test_keeps_serving_after_a_phone_vanishes(self):
        phone = Phone()
        phone.read_line()
        phone.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        phone.close()  # reset, not a polite close
        with Phone() as other:
            self.assertIsNotNone(other.read_json())
            self.assertIsNotNone(other.read_json())

    def test_connections_probe_a_silent_phone_after_15_seconds(self):
        with Phone() as phone:
            phone.read_line()
            out = sysenv.run(sysenv.in_ns(os.environ["BL_PC_NS"], "ss", "-tnoH", "state", "established", "sport",
                                         "=", ":8765"), stdout=subprocess.PIPE, text=True, check=True).stdout
            # The system's default would be two hours; the service asks for 15 s.
            timers = re.findall(r"timer:\(keepalive,(?:(\d+)min)?([\d.]+)(m?s)", out)
            self.assertTrue(timers, out)
            for minutes, value, unit in timers:
                seconds = int(minutes or 0) * 60 + float(value) / (1000 if unit == "ms" else 1)
                self.assertLessEqual(seconds, 15)

    def test_phone_that_stops_reading_holds_up_nobody_and_loses_nothing(self):
        # The stalled phone offers the smallest receive window the system allows and reads
        # nothing, so the service's socket to it fills up within a few snapshots.
        with Phone(rcvbuf=1) as stalled, Phone() as reader:
            reader.read_line()
            periodic = []
            for _ in range(40):
                line = reader.read_line()
                self.assertIsNotNone(line)
                self.assertEqual(json.loads(line)["type"], "state")
                periodic.append(line)
            self.assertGreater(stalled_send_queue(), 0, "the stalled phone never filled its connection")
            # Once it reads again it gets those snapshots too, whole and in order: its backlog
            # waited for it instead of holding up the reader or being cut. (The reader's own first
            # snapshot is among its first lines, so the comparison starts ten lines in; what the
            # backlog costs in memory is measured by bench/service_rates.py.)
            shared = periodic[10:]
            backlog = []
            end = time.monotonic() + 60
            while not contains_run(backlog, shared):
                self.assertLess(time.monotonic(), end, "the stalled phone's stream lost or reordered lines")
                line = stalled.read_line()
                self.assertIsNotNone(line, "the stalled phone was dropped after %d lines" % len(backlog))
                self.assertEqual(json.loads(line)["type"], "state")
                backlog.append(line)

    def test_second_instance_finds_the_ports_taken_and_runs_on_quietly(self):
        second = Service().start(wait_for_port=False)
        try:
            # The first instance still serves phones and answers discovery.
            with Phone() as phone:
                self.assertIsNotNone(phone.read_json())
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.settimeout(60)
                s.sendto(b"BRAMBLINK_DISCOVER", (os.environ["BL_PC_ADDR"], sysenv.UDP_PORT))
                self.assertIn(b'"service":"bramblink"', s.recv(2048))
            self.assertTrue(second.alive(), "a port that cannot be bound must not end the process")
        finally:
            kill = second.proc
            second.proc = None
            sysenv.kill_group(kill)

    def test_every_phone_gets_every_snapshot(self):
        phones = [Phone() for _ in range(20)]
        try:
            for phone in phones:
                phone.read_line()
            # Once all are connected, every periodic line reaches every phone, whole and in order:
            # a stretch of one phone's stream appears unbroken in every other phone's. (The first
            # lines differ, as each phone joined at its own moment.)
            for stream in common_stretch(phones, 4):
                for line in stream:
                    self.assertEqual(json.loads(line)["type"], "state")
        finally:
            for phone in phones:
                phone.close()

    def test_connection_flood_from_one_address_leaves_other_phones_served(self):
        # One device opens and holds 1000 connections without reading. At most 64 of them are
        # kept; the others are closed at once without a byte, and a phone at another address is
        # served at once and keeps getting snapshots.
        other_addr = "10.77.0.20"
        dev = os.environ["BL_VETH_PC"][:-1] + "b"
        sysenv.run(["ip", "addr", "add", other_addr + "/24", "dev", dev], check=True)
        flood = []
        try:
            for _ in range(1000):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
                s.settimeout(60)
                flood.append(s)
                s.connect((os.environ["BL_PC_ADDR"], sysenv.TCP_PORT))
            # Each one either gets data (it was taken) or is closed with none (it was turned away).
            served, turned_away = set(), set()

            def decided():
                for s in flood:
                    if s in served or s in turned_away:
                        continue
                    s.setblocking(False)
                    try:
                        (served if s.recv(1) else turned_away).add(s)
                    except BlockingIOError:
                        pass
                    except ConnectionResetError:
                        turned_away.add(s)
                return len(served) + len(turned_away) == len(flood)
            wait_until(decided, "every flood connection to be taken or turned away")
            self.assertLessEqual(len(served), 64)
            self.assertGreaterEqual(len(turned_away), 1000 - 64)

            with Phone() as own_address:
                # The flooding device's own address is at its limit.
                self.assertIsNone(own_address.read_line())
            with Phone(source=other_addr) as phone:
                for _ in range(3):
                    self.assertEqual(phone.read_json()["type"], "state")
            self.assertTrue(self.service.alive())
        finally:
            for s in flood:
                s.close()
            sysenv.run(["ip", "addr", "del", other_addr + "/24", "dev", dev])
        # Once the flood is gone its address is served again.
        wait_until(reads_snapshot, "the flooding address to be served again")

    def test_binary_garbage_leaves_the_service_running(self):
        with Phone() as phone:
            phone.read_line()
            phone.send(bytes(range(256)) * 10 + b"\n" + b"\xff\xfe{\"action\":\x00}\n")
            self.assertIsNotNone(phone.read_json())
        with Phone() as again:
            self.assertIsNotNone(again.read_json())


if __name__ == "__main__":
    unittest.main()

"""The command-line phone (tools/phone): against a scripted service on loopback for the exact bytes
and summaries, and against the real bramblink.exe for the round trip."""
import base64
import json
import os
import re
import socket
import struct
import subprocess
import threading
import unittest

from sysenv import PC_ADDR, PHONE_ADDR, TCP_PORT, UDP_PORT, Phone, ServiceTestCase, wait_until

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.environ.get("BL_PHONE_TOOL") or os.path.join(REPO, "build", "native", "tools", "phone", "phone")

needs_tool = unittest.skipUnless(os.path.isfile(TOOL) and os.access(TOOL, os.X_OK),
                                 "no phone tool at %s: build it natively or set BL_PHONE_TOOL" % TOOL)
# The service broadcasts beacons and discover broadcasts a request: only inside run.py's namespaces.
needs_world = unittest.skipUnless("BL_PC_NS" in os.environ,
                                  "needs the pc/phone namespaces of tests/system/run.py")


def run_phone(*args, stdin=None):
    # The timeout only keeps a hung tool from stalling the run; no test measures speed.
    return subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True, text=True, encoding="utf-8",
                          timeout=120)


class ScriptedService:
    """Accepts one phone on 127.0.0.1, sends `data`, and records what the phone sends until it
    leaves. With close_first it closes right after sending instead."""

    def __init__(self, data, close_first=False):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.data, self.close_first = data, close_first
        self.received = b""
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        conn, _ = self.listener.accept()
        with conn:
            conn.sendall(self.data)
            if self.close_first:
                return
            while chunk := conn.recv(65536):
                self.received += chunk

    def finish(self):
        self.thread.join(timeout=60)
        self.listener.close()
        return self.received


# -- JPEG fixtures: only the segment headers matter to the frame summary --------------------------

def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def frame_header(marker, width, height):
    return segment(marker, struct.pack(">BHHB", 8, height, width, 3) + bytes(9))


SOI, EOI = b"\xff\xd8", b"\xff\xd9"
SCAN = segment(0xDA, bytes(10)) + b"\x12\x34\x56"
BASELINE = SOI + segment(0xE0, b"JFIF\0" + bytes(9)) + segment(0xDB, bytes(65)) + frame_header(0xC0, 960, 540) + SCAN + EOI
# Huffman tables (C4) sit in the frame-header marker range without being one.
PROGRESSIVE = SOI + segment(0xC4, b"\x01\x02\x03\x04" * 8) + frame_header(0xC2, 1920, 1080) + SCAN + EOI
NO_HEADER = SOI + segment(0xDB, bytes(65)) + SCAN + EOI


def frame_line(frame_b64, cx, cy):
    return b'{"type":"screen_frame","frame":"%s","cx":%.4f,"cy":%.4f}\n' % (frame_b64.encode(), cx, cy)


SNAPSHOT = {"type": "state", "appName": "Masaüstü", "contextMode": "desktop", "volume": 0.65,
            "runningApps": None, "row1": []}


@needs_tool
class PhoneToolScriptedTest(unittest.TestCase):
    def test_watch_prints_snapshot_and_frame_summaries_until_closed(self):
        frames = [  # (frame, cx, cy, expected summary after "frame N: ")
            (base64.b64encode(BASELINE).decode(), 0.1234, 0.5678, "%d bytes, JPEG 960x540, cx=0.1234 cy=0.5678" % len(BASELINE)),
            (base64.b64encode(PROGRESSIVE).decode(), 1, 0, "%d bytes, JPEG 1920x1080, cx=1.0000 cy=0.0000" % len(PROGRESSIVE)),
            (base64.b64encode(NO_HEADER).decode(), 0.5, 0.5, "%d bytes, JPEG without a frame header, cx=0.5000 cy=0.5000" % len(NO_HEADER)),
            (base64.b64encode(b"GIF89a").decode(), 0.5, 0.5, "6 bytes, not a JPEG, cx=0.5000 cy=0.5000"),
            ("QUJD=A==", 0.5, 0.5, "frame is not valid Base64, cx=0.5000 cy=0.5000"),  # padding inside the text
            ("QUJ", 0.5, 0.5, "frame is not valid Base64, cx=0.5000 cy=0.5000"),
        ]
        data = json.dumps(SNAPSHOT, ensure_ascii=False).encode() + b"\n"
        data += b"".join(frame_line(f, cx, cy) for f, cx, cy, _ in frames)
        service = ScriptedService(data, close_first=True)
        result = run_phone("watch", "127.0.0.1", "--port", service.port)
        service.finish()

        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("-- snapshot 1,"), lines[0])
        self.assertEqual(json.loads("\n".join(lines[1:-len(frames)])), SNAPSHOT)
        summaries = lines[-len(frames):]
        for n, ((_, _, _, expected), line) in enumerate(zip(frames, summaries), start=1):
            with self.subTest(frame=n):
                self.assertEqual(line, "frame %d: %s" % (n, expected))
        self.assertIn("closed", result.stderr)

    def test_count_stops_while_the_service_keeps_talking(self):
        data = (json.dumps(SNAPSHOT).encode() + b"\n") * 2 + frame_line(base64.b64encode(BASELINE).decode(), 0, 0) * 3
        service = ScriptedService(data)  # stays open: only --count can end the watch
        result = run_phone("watch", "127.0.0.1", "--port", service.port, "--count", 3)
        service.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        messages = [l.split(",")[0] for l in result.stdout.splitlines() if l.startswith(("-- ", "frame "))]
        self.assertEqual(messages, ["-- snapshot 1", "-- snapshot 2", "frame 1: %d bytes" % len(BASELINE)])

    def test_send_writes_one_command_line_and_leaves_cleanly(self):
        cases = [  # (extra arguments, the line the service must receive)
            ([], b'{"action":"media.play_pause"}\n'),
            (["--value", "0.2"], b'{"action":"ps.brush_size","value":0.2}\n'),
            (["--value", "-3", "--text", 'a"b<c\\ ü'], b'{"action":"type.text","value":-3,"text":"a\\"b\\u003cc\\\\ \xc3\xbc"}\n'),
            (["--text", ""], b'{"action":"type.text","text":""}\n'),
        ]
        for args, expected in cases:
            action = json.loads(expected)["action"]
            with self.subTest(args=args):
                # The service talks first, so the phone leaves with a snapshot unread in its socket.
                service = ScriptedService(json.dumps(SNAPSHOT).encode() + b"\n")
                result = run_phone("send", "127.0.0.1", action, "--port", service.port, *args)
                self.assertEqual(service.finish(), expected)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_raw_forwards_input_unchanged_and_prints_what_arrives(self):
        service = ScriptedService(b'{"type":"state"}\n')
        result = run_phone("raw", "127.0.0.1", "--port", service.port, stdin='{"action":"a"}\r\n\nnot json\n{"x":1}')
        self.assertEqual(service.finish(), b'{"action":"a"}\r\n\nnot json\n{"x":1}\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('{"type":"state"}', result.stdout.splitlines())

    def test_failures_and_misuse_have_their_own_exit_status(self):
        with socket.create_server(("127.0.0.1", 0)) as s:
            free_port = s.getsockname()[1]  # nothing listens there once closed
        cases = [  # (arguments, exit status, text expected on stderr)
            (["watch", "127.0.0.1", "--port", free_port], 1, "cannot connect to 127.0.0.1:%d" % free_port),
            (["send", "127.0.0.1", "x", "--port", free_port], 1, "cannot connect"),
            ([], 2, "usage"),
            (["fly"], 2, "unknown command"),
            (["send", "127.0.0.1"], 2, "takes 2 argument"),
            (["watch", "127.0.0.1", "--port", "70000"], 2, "--port"),
            (["watch", "127.0.0.1", "--count", "0"], 2, "--count"),
            (["send", "127.0.0.1", "x", "--value", "nan"], 2, "--value"),
            (["raw", "127.0.0.1", "--once"], 2, "does not take --once"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = run_phone(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)


@needs_tool
@needs_world
class PhoneToolServiceTest(ServiceTestCase):
    def test_watch_once_prints_one_snapshot_as_json(self):
        result = run_phone("watch", PC_ADDR, "--once")
        self.assertEqual(result.returncode, 0, result.stderr)
        snapshot = json.loads(result.stdout)
        self.assertEqual(snapshot["type"], "state")
        self.assertIn("contextMode", snapshot)

    def test_commands_from_send_and_raw_take_effect(self):
        ways = [  # (arguments, standard input)
            (["send", PC_ADDR, "media.play_pause"], None),
            (["raw", PC_ADDR], '{"action":"media.play_pause"}\n'),
        ]
        for args, stdin in ways:
            with self.subTest(command=args[0]), Phone() as phone:
                before = phone.read_json()["isPlaying"]
                result = run_phone(*args, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                wait_until(lambda: phone.read_json()["isPlaying"] != before, "the command to take effect")

    def test_discover_lists_the_pc_once_per_kind(self):
        # Listening is a span of time by nature: a generous one, so that a slow reply still falls
        # in it.
        result = run_phone("discover", "--seconds", 10)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        fields = "service=bramblink  os=Windows  ip=%s  port=%d" % (PC_ADDR, TCP_PORT)
        answer = "%s:%d  %s" % (PC_ADDR, UDP_PORT, fields)
        self.assertEqual([l for l in lines if l.startswith("reply")], ["reply  " + answer])
        # Beacons repeat every 1.5 s, to the link's broadcast and to 255.255.255.255, from the
        # socket the service keeps bound to its address on the link (a port of the system's
        # choosing); each distinct one is listed once, however many arrived.
        beacons = [l for l in lines if l.startswith("beacon")]
        self.assertLessEqual(len(beacons), 1)
        for line in beacons:
            self.assertRegex(line, r"^beacon %s:\d+  %s$" % (re.escape(PC_ADDR), re.escape(fields)))
        self.assertFalse([l for l in lines if PHONE_ADDR in l], "our own request was listed")

    def test_discover_then_watch_the_pc_found(self):
        result = run_phone("discover", "--seconds", 10, "--watch", "--once")
        self.assertEqual(result.returncode, 0, result.stderr)
        snapshot = result.stdout[result.stdout.index("\n{") + 1:]
        self.assertEqual(json.loads(snapshot)["type"], "state")
        self.assertIn("watching %s:%d" % (PC_ADDR, TCP_PORT), result.stderr)


if __name__ == "__main__":
    unittest.main()

"""Phone commands reach the real Windows desktop (Wine) as key, character and mouse messages, move
the real cursor, and show in the snapshots."""
import socket
import struct
import time
import unittest

from cmdenv import Recorder, set_cursor
from sysenv import Phone, ServiceTestCase, TestWindow, wait_for_snapshot

KEYS = ("KEYDOWN", "KEYUP", "SYSKEYDOWN", "SYSKEYUP")
MOUSE = ("LBUTTON", "RBUTTON", "MBUTTON", "WHEEL", "HWHEEL", "KEYDOWN 11", "KEYUP 11")


# The keys that reach a window with the extended-key bit (lParam bit 24) set: the arrows, Delete,
# the Windows key and the volume and media keys. Without it an arrow would be a keypad digit.
EXTENDED = {0x25, 0x26, 0x27, 0x28, 0x2E, 0x5B, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB3}


def key_lines(message, vks):
    return ["%s %02X%s" % (message, vk, " ext" if vk in EXTENDED else "") for vk in vks]


def down(*vks):
    return key_lines("KEYDOWN", vks)


def up(*vks):
    return key_lines("KEYUP", vks)


def sysdown(*vks):
    return key_lines("SYSKEYDOWN", vks)


def sysup(*vks):
    return key_lines("SYSKEYUP", vks)


class KeyboardTest(ServiceTestCase):
    def test_chords_arrive_as_key_messages_in_order(self):
        cases = [
            ("gen.undo", down(0x11, 0x5A) + up(0x5A, 0x11)),
            ("finder.new_folder", down(0x11, 0x10, 0x4E) + up(0x4E, 0x10, 0x11)),
            ("kbd.enter", down(0x0D) + up(0x0D)),
            ("ppt.slide.1", down(0x31) + up(0x31) + down(0x0D) + up(0x0D)),
            ("ide.comment", down(0x11, 0xBF) + up(0xBF, 0x11)),
            ("trackpad.swipe4_left", down(0x11, 0x5B, 0x27) + up(0x27, 0x5B, 0x11)),
            # Alt chords arrive as system keys; Alt's own release after a chord is a plain key up.
            ("gen.back", sysdown(0x12, 0x25) + sysup(0x25) + up(0x12)),
            ("ppt.next", down(0x27) + up(0x27)),
            ("finder.trash", down(0x2E) + up(0x2E)),
            ("sys.prev_app", sysdown(0x12, 0x10, 0x1B) + sysup(0x1B, 0x10) + up(0x12)),
        ]
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            start = rec.mark(phone)
            for action, expected in cases:
                with self.subTest(action=action):
                    phone.send_cmd(action=action)
                    got, start = rec.events_until_mark(start, phone, KEYS)
                    self.assertEqual(got, expected)

    def test_typed_text_arrives_as_exact_utf16_units(self):
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            start = rec.mark(phone)
            phone.send_cmd(action="kbd.type", text="İşğÜ€😀")
            expected = ["CHAR 0130", "CHAR 015F", "CHAR 011F", "CHAR 00DC", "CHAR 20AC", "CHAR D83D", "CHAR DE00"]
            got, start = rec.events_until_mark(start, phone, ("CHAR",))
            self.assertEqual(got, expected)
            # A present text wins over stringValue, even empty; a NUL inside refuses the text.
            phone.send_cmd(action="kbd.type", text="", stringValue="no")
            phone.send_cmd(action="kbd.type", text="a\u0000b")
            phone.send_cmd(action="kbd.char", stringValue="z")
            got, start = rec.events_until_mark(start, phone, ("CHAR",))
            self.assertEqual(got, ["CHAR 007A"])

    def test_bad_input_leaves_the_connection_served(self):
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            lines = [
                '{"action":"kbd.type","text":"' + "x" * 60000 + '"}',
                '{"action":"kbd.type","text":"\\ud800 \\udfff"}',  # lone surrogates arrive as U+FFFD
                '{"action":"sys.volume","value":1e308}',
                '{"action":"mouse.scroll","text":"1e300,-1e300"}',
                '{"action":"mouse.move","text":"nan,inf"}',
                '{"action":"mouse.move","text":"1,2,3"}',
                '{"action":"yt.scrub","value":-1e308}',
                '{"action":"Sys.mute"}',
                '{"action":" kbd.enter"}',
            ]
            start = rec.mark(phone)
            for line in lines:
                phone.send(line + "\n")
            phone.send_cmd(action="kbd.type", text="!")
            chars, _ = rec.events_until_mark(start, phone, ("CHAR",), limit=180)
            self.assertEqual(len(chars), 60000 + 3 + 1)
            self.assertEqual(chars[60000:], ["CHAR FFFD", "CHAR 0020", "CHAR FFFD", "CHAR 0021"])
            self.assertIsNotNone(phone.read_json())  # still served

    def test_volume_taps_the_volume_keys(self):
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            start = rec.mark(phone)
            phone.send_cmd(action="sys.volume", value=0)  # from 0.65: 16 steps, capped at 6
            got, start = rec.events_until_mark(start, phone, KEYS)
            self.assertEqual(got, (down(0xAE) + up(0xAE)) * 6)
            phone.send_cmd(action="sys.volume", value=0.12)  # 3 steps up
            got, start = rec.events_until_mark(start, phone, KEYS)
            self.assertEqual(got, (down(0xAF) + up(0xAF)) * 3)


class PointerTest(ServiceTestCase):
    def test_moves_drive_the_real_cursor(self):
        # The class's other tests move the pointer through this service, and within 1.5 s of its
        # last move a move goes on from where that one left it. Their moves all landed before this
        # test began, so the pause is let pass counted from here: a slow run only makes it longer.
        began = time.monotonic()
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            set_cursor(500, 500)
            rec.wait_for(lambda ls: ls and "cursor 500,500" in ls, "the cursor at 500,500")
            time.sleep(max(0.0, 2.0 - (time.monotonic() - began)))
            # The first move reads the real cursor and lands where it is (500.4 rounds to 500), so
            # Wine makes no warp for it: Wine hands every warp back through the window under the
            # pointer, and handed back late, a first warp would set the cursor back to its place
            # after the second (Windows has no such echo). The second lands on 501,501 whether or
            # not the cursor is read again in between, so how fast the two run decides nothing;
            # fractions adding up across moves are the unit tests' (on a held clock).
            phone.send('{"action":"mouse.move","text":"0.4,0.3"}\n{"action":"mouse.move","text":"1|1"}\n')
            rec.wait_for(lambda ls: "cursor 501,501" in ls, "the cursor at 501,501")
            # Clamped to the primary screen (1920x1080): the way back starts from its edge. The
            # edge is reached before the way back is asked for, for the same echo's sake.
            phone.send_cmd(action="mouse.drag", text="5000,5000")
            rec.wait_for(lambda ls: "cursor 1919,1079" in ls, "the cursor at 1919,1079")
            phone.send_cmd(action="mouse.drag", text="-10.5,-10.5")
            rec.wait_for(lambda ls: "cursor 1909,1069" in ls, "the cursor at 1909,1069")
            phone.send_cmd(action="mouse.move", text="-99999,-99999")
            rec.wait_for(lambda ls: "cursor 0,0" in ls, "the cursor at 0,0")
            last_move = time.monotonic()
            # The user's own mouse moves during a pause longer than 1.5 s: the next move starts
            # there. The pause is the behaviour itself, so it is let pass, counted from after the
            # last move was seen: a slow run only makes it longer, which changes nothing.
            set_cursor(300, 300)
            rec.wait_for(lambda ls: "cursor 300,300" in ls, "the cursor at 300,300")
            time.sleep(max(0.0, 2.0 - (time.monotonic() - last_move)))
            phone.send_cmd(action="mouse.move", text="1,1")
            rec.wait_for(lambda ls: "cursor 301,301" in ls, "the cursor at 301,301")

    def test_buttons_wheel_and_zoom_arrive_as_mouse_messages(self):
        cases = [
            (dict(action="mouse.click"), ["LBUTTONDOWN", "LBUTTONUP"]),
            (dict(action="mouse.middle_click"), ["LBUTTONDOWN", "LBUTTONUP"]),
            (dict(action="mouse.double_click"), ["LBUTTONDOWN", "LBUTTONUP"] * 2),
            (dict(action="mouse.right_click"), ["RBUTTONDOWN", "RBUTTONUP"]),
            (dict(action="mouse.left_down"), ["LBUTTONDOWN"]),
            (dict(action="mouse.left_up"), ["LBUTTONUP"]),
            (dict(action="mouse.scroll", text="0,-2.5"), ["WHEEL -30"]),
            (dict(action="mouse.scroll", text="3,0"), ["HWHEEL -36"]),
            (dict(action="mouse.scroll", text="-3|10.9"), ["WHEEL 130", "HWHEEL 36"]),
            (dict(action="mouse.zoom_in"), ["KEYDOWN 11", "WHEEL 120 ctrl", "KEYUP 11"]),
            (dict(action="mouse.zoom_out"), ["KEYDOWN 11", "WHEEL -120 ctrl", "KEYUP 11"]),
        ]
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            set_cursor(700, 400)
            start = rec.mark(phone)
            for cmd, expected in cases:
                with self.subTest(cmd=cmd):
                    phone.send_cmd(**cmd)
                    got, start = rec.events_until_mark(start, phone, MOUSE)
                    self.assertEqual(got, expected)
            # Nothing at all for a scroll of 0.1 and below.
            phone.send_cmd(action="mouse.scroll", text="0.05,0.1")
            phone.send_cmd(action="mouse.click")
            got, start = rec.events_until_mark(start, phone, MOUSE)
            self.assertEqual(got, ["LBUTTONDOWN", "LBUTTONUP"])

    def test_a_phone_that_leaves_mid_drag_releases_the_button(self):
        # The release comes from the service as the connection ends, so a phone that stays
        # connected types the mark that closes each case.
        with Recorder() as rec, Phone() as witness:
            witness.read_json()
            set_cursor(600, 600)
            for how in ("close", "reset"):
                with self.subTest(how=how):
                    phone = Phone()
                    phone.read_json()
                    start = rec.mark(phone)
                    phone.send_cmd(action="mouse.left_down")
                    phone.send_cmd(action="mouse.drag", text="5,5")
                    rec.wait_since(start, 1, ("LBUTTON",), "the press")
                    if how == "reset":
                        phone.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    phone.close()
                    rec.wait_since(start, 2, ("LBUTTON",), "the release")
                    got, _ = rec.events_until_mark(start, witness, ("LBUTTON",))
                    self.assertEqual(got, ["LBUTTONDOWN", "LBUTTONUP"])
            # A normal press and release leaves nothing to release at the end.
            with Phone() as phone:
                phone.read_json()
                start = rec.mark(phone)
                phone.send_cmd(action="mouse.left_down")
                phone.send_cmd(action="mouse.left_up")
                rec.wait_since(start, 2, ("LBUTTON",), "the pair")
            with Phone() as phone:
                phone.read_json()
                phone.send_cmd(action="mouse.click")
                rec.wait_since(start, 4, ("LBUTTON",), "the next click")
                got, _ = rec.events_until_mark(start, phone, ("LBUTTON",))
                self.assertEqual(got, ["LBUTTONDOWN", "LBUTTONUP"] * 2)


class SnapshotEffectsTest(ServiceTestCase):
    def test_video_keys_and_scrubber_show_in_snapshots(self):
        with TestWindow("Cooking pasta at home - YouTube - Google Chrome", "Chrome_WidgetWin_1", "chrome.exe"), \
                Phone() as phone:
            wait_for_snapshot(phone, lambda s: s["contextMode"] == "safari_yt", "the YouTube context")
            phone.send_cmd(action="yt.scrub", value=0.55)
            wait_for_snapshot(phone, lambda s: abs(s["mediaProgress"] - 0.55) < 1e-9
                              and abs(s["mediaCurrentTime"] - 99) < 1e-9, "the scrubbed position")
            phone.send_cmd(action="yt.fwd10")
            wait_for_snapshot(phone, lambda s: abs(s["scrubberValue"] - (0.55 + 10 / 180)) < 1e-9, "ten seconds on")
            phone.send_cmd(action="yt.rew5")
            phone.send_cmd(action="yt.rew5")
            wait_for_snapshot(phone, lambda s: abs(s["mediaProgress"] - 0.55) < 1e-9, "back to 0.55")
            phone.send_cmd(action="media.play_pause")
            wait_for_snapshot(phone, lambda s: s["isPlaying"], "playing")
            phone.send_cmd(action="yt.play_pause")
            wait_for_snapshot(phone, lambda s: not s["isPlaying"], "paused")
            phone.send_cmd(action="yt.mute")
            wait_for_snapshot(phone, lambda s: s["isMuted"], "muted")
            phone.send_cmd(action="sys.brightness", value=0.3)
            wait_for_snapshot(phone, lambda s: abs(s["brightness"] - 0.3) < 1e-9, "the brightness")


if __name__ == "__main__":
    unittest.main()

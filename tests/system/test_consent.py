"""Asking before a new phone takes control, with the real bramblink.exe under Wine: the setting
switched from the tray's command, the prompt window answered by WM_COMMAND, and the remembered
phones in Wine's registry."""
import glob
import json
import os
import unittest

import shellprobe
from shellprobe import WM_CLOSE, WM_COMMAND, command, probe, probe_json, wine, window
from sysenv import (PHONE_ADDR, TCP_PORT, UDP_PORT, Phone, Service, bound_ports, snapshot_after_commands,
                    wait_until)

ID_TRAY_ASK_NEW_PHONES, ID_TRAY_FORGET_PHONES = 1007, 1008
ID_ALLOW_ONCE, ID_ALLOW_ALWAYS, ID_REFUSE = 3001, 3002, 3003

PROMPT_CLASS = "BramblinkApprovalWindowClass"
SETTINGS_KEY = r"HKCU\Software\Bramblink"
KNOWN_KEY = SETTINGS_KEY + r"\KnownPhones"
QUESTION = "Bir telefon bu bilgisayarı kontrol etmek istiyor:"


def reg_values(key):
    """{name: (type, data)} of the key's values; None when the key does not exist."""
    rc, out = wine("reg", "query", key)
    if rc != 0:
        return None
    values = {}
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def asking():
    return (reg_values(SETTINGS_KEY) or {}).get("AskNewPhones")


def prompt():
    """The prompt window with its children, or None."""
    return probe_json("window", PROMPT_CLASS.encode().hex())


def post_to_prompt(msg, wparam=0):
    rc, _ = probe("post", PROMPT_CLASS.encode().hex(), msg, wparam, 0)
    if rc != 0:
        raise AssertionError("no prompt to post to")


def phone_mac():
    """This namespace's own interface's hardware address in the form the service names phones by."""
    for dev in glob.glob("/sys/class/net/*"):
        if os.path.basename(dev) != "lo":
            with open(os.path.join(dev, "address")) as f:
                return f.read().strip().replace(":", "-")
    return None


def is_snapshot(line):
    return line is not None and json.loads(line).get("type") is not None


class ConsentTest(unittest.TestCase):
    """Each test runs a service of its own: a refusal is remembered by the running service only."""

    def setUp(self):
        wine("reg", "delete", SETTINGS_KEY, "/f")
        self.service = Service().start()
        wait_until(lambda: window() is not None, "the control window")

    def tearDown(self):
        self.service.stop()
        wine("reg", "delete", SETTINGS_KEY, "/f")

    def switch_asking(self, on):
        command(ID_TRAY_ASK_NEW_PHONES)
        wait_until(lambda: asking() == ("REG_DWORD", "0x1" if on else "0x0"), "the setting in the registry")

    def wait_for_prompt(self):
        wait_until(lambda: (p := prompt()) is not None and p["visible"], "the prompt",
                   explain=lambda: shellprobe.shell_state(every_window=True))
        return prompt()

    def wait_for_no_prompt(self):
        wait_until(lambda: prompt() is None, "the prompt to close")

    def test_allowing_serves_once_or_always_and_forgetting_asks_again(self):
        self.switch_asking(True)
        with Phone() as phone:
            p = self.wait_for_prompt()
            self.assertEqual(p["title"], "Bramblink • Yeni Telefon")
            kids = p["children"]
            self.assertEqual([(k["class"].lower(), k["id"]) for k in kids],
                             [("static", 0), ("button", ID_ALLOW_ONCE), ("button", ID_ALLOW_ALWAYS),
                              ("button", ID_REFUSE)])
            self.assertEqual([k["text"] for k in kids[1:]], ["İzin Ver", "Her Zaman İzin Ver", "Reddet"])
            text = kids[0]["text"]
            self.assertTrue(text.startswith(QUESTION), text)
            self.assertIn(PHONE_ADDR, text)
            # Waiting: nothing is sent to it and what it sends meanwhile is dropped. The service
            # starts with nothing playing; a play toggle sent while waiting must not show in the
            # first line after the answer, which is the snapshot; then one toggle sent after the
            # answer is the only one to have run, in a snapshot built after it (the positive
            # control: had the waiting one run late, the two would cancel out).
            phone.send_cmd(action="media.play_pause")
            post_to_prompt(WM_COMMAND, ID_ALLOW_ONCE)
            first = phone.read_line()
            self.assertTrue(is_snapshot(first))
            self.assertFalse(json.loads(first)["isPlaying"], "a command sent while waiting ran")
            _, after = snapshot_after_commands(phone, "a toggle sent once allowed")
            self.assertTrue(after["isPlaying"], "the toggle sent while waiting ran once allowed")
            self.wait_for_no_prompt()
        self.assertIsNone(reg_values(KNOWN_KEY), "once is not remembered")

        with Phone() as phone:
            self.wait_for_prompt()
            post_to_prompt(WM_COMMAND, ID_ALLOW_ALWAYS)
            self.assertTrue(is_snapshot(phone.read_line()))
        wait_until(lambda: reg_values(KNOWN_KEY), "the phone to be remembered")
        known = reg_values(KNOWN_KEY)
        self.assertEqual(len(known), 1)
        (name, (kind, date)), = known.items()
        # Named by its MAC address where Windows (Wine too) knows it from the neighbour table, which
        # the prompt then shows as well; else by its address.
        self.assertIn(name, (phone_mac(), PHONE_ADDR))
        if name != PHONE_ADDR:
            self.assertIn("MAC: " + name, text)
        self.assertEqual(kind, "REG_SZ")
        self.assertRegex(date, r"^\d{4}-\d{2}-\d{2}$")

        with Phone() as phone:
            self.assertTrue(is_snapshot(phone.read_line()), "served without a prompt")
            self.assertIsNone(prompt())

        command(ID_TRAY_FORGET_PHONES)
        wait_until(lambda: not reg_values(KNOWN_KEY), "the remembered phones to go")
        with Phone() as phone:
            self.wait_for_prompt()
            post_to_prompt(WM_CLOSE)  # closing the prompt says no
            self.assertEqual(phone.read_until_closed(), [])
            self.wait_for_no_prompt()

    def test_a_phone_that_comes_before_the_window_is_asked_once_it_exists(self):
        # The setting is read from the registry for every phone; this one connects as soon as the
        # port is open, which may be before the control window and the prompt can exist.
        self.service.stop()
        self.assertEqual(wine("reg", "add", SETTINGS_KEY, "/v", "AskNewPhones", "/t", "REG_DWORD", "/d", "1",
                              "/f")[0], 0)
        # Waiting for the port by connecting would put a phone of its own at the door, whose
        # prompt goes again with it: the ports bound are waited for instead.
        self.service = Service().start(wait_for_port=False)
        wait_until(lambda: {TCP_PORT, UDP_PORT} <= bound_ports(os.environ["BL_PC_NS"]), "the service to bind its ports")
        with Phone() as phone:
            self.wait_for_prompt()
            post_to_prompt(WM_COMMAND, ID_ALLOW_ONCE)
            self.assertTrue(is_snapshot(phone.read_line()))

    def test_refusing_closes_at_once_and_refuses_again_until_asking_is_off(self):
        self.switch_asking(True)
        with Phone() as phone:
            self.wait_for_prompt()
            post_to_prompt(WM_COMMAND, ID_REFUSE)
            self.assertEqual(phone.read_until_closed(), [])
        self.wait_for_no_prompt()
        with Phone() as phone:
            self.assertEqual(phone.read_until_closed(), [], "refused again at once")
        self.assertIsNone(prompt(), "without a prompt")

        self.switch_asking(False)
        with Phone() as phone:
            self.assertTrue(is_snapshot(phone.read_line()), "asking off: served at once")
        self.assertIsNone(prompt())

    def test_the_tray_is_not_held_up_while_the_prompt_closes(self):
        # Closing a window may wait: Wine's X11 driver, on a display without a window manager as
        # here, waits 2 s for one before it takes a window off the screen. The prompt closes on a
        # thread of its own, so a command given to the tray just after an answer (or after the
        # question's time ran out) is not held up behind it.
        self.switch_asking(True)
        with Phone() as phone:
            p = self.wait_for_prompt()
            self.assertNotEqual(p["thread"], window()["thread"], "the prompt runs beside the control window")
            post_to_prompt(WM_COMMAND, ID_REFUSE)
            self.assertEqual(phone.read_until_closed(), [])
            self.switch_asking(False)
        self.wait_for_no_prompt()


if __name__ == "__main__":
    unittest.main()

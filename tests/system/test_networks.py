"""A PC on two LANs with the real bramblink.exe: its default route goes through the second LAN,
the first phone's namespace has no default route. A phone on each LAN is told that LAN's address,
by reply and by beacon, and connects to it; a resume from sleep sends a beacon at once on each."""
import time
import unittest

import shellprobe
import sysenv
from twolan import LAN1_BROADCAST, LAN2_BROADCAST, LAN2_PC_ADDR, LanPhone, SecondLan
from sysenv import PC_ADDR, UDP_PORT, Phone, wait_until

WM_POWERBROADCAST = 0x218
PBT_APMSUSPEND = 0x4
PBT_APMRESUMEAUTOMATIC = 0x12
PC_ADDRESSES = [PC_ADDR, LAN2_PC_ADDR]
ID_BTN_COPY_IP = 2001
# Resumes posted before the beacon at once counts as missing, and how long each is given to show
# it (a period and more after the message is in the window's queue; the limit only ends the turn).
RESUME_ATTEMPTS = 4
RESUME_LIMIT = 15


def reply_for(ip):
    return '{"service":"bramblink","os":"Windows","ip":"%s","port":8765}' % ip


class TwoLansTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = SecondLan()
        cls.lan.up()
        cls.service = None
        cls.phones = []
        try:
            cls.service = sysenv.Service().start()
            # (namespace, the PC's address there, the LAN's broadcast): this driver's own LAN first.
            cls.lans = [(None, PC_ADDR, LAN1_BROADCAST), (cls.lan.ns, LAN2_PC_ADDR, LAN2_BROADCAST)]
            cls.phones = [LanPhone(ns) for ns, _, _ in cls.lans]
            for phone in cls.phones:
                assert phone.ask(op="listen")["ready"]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for phone in cls.phones:
            phone.close()
        if cls.service:
            cls.service.stop()
        cls.lan.down()

    def test_each_phone_is_told_its_own_lans_address_by_reply_and_beacon_and_connects_to_it(self):
        for phone, (ns, address, broadcast) in zip(self.phones, self.lans):
            with self.subTest(lan=address):
                since = time.time()
                for to in (broadcast, address):
                    got = phone.ask(op="ask", to=to)
                    self.assertEqual(got["reply"], reply_for(address), "asked at " + to)
                    self.assertEqual(got["sender"], [address, UDP_PORT])
                got = phone.ask(op="beacons", pcs=PC_ADDRESSES, after=since)
                self.assertTrue(got["ok"], got)
                # Every beacon heard on this LAN came from and names this LAN's address, the one of
                # the default route's LAN included.
                self.assertEqual({(b[1], b[2]) for b in got["beacons"]}, {(address, reply_for(address))})
                got = phone.ask(op="connect", to=address)
                self.assertTrue(got["snapshot"], got)

    def test_the_window_shows_the_default_routes_lan_and_lists_the_other(self):
        # Both LANs are physical to the program; the one with the default route comes first.
        label = "Kablosuz Bağlantı (Wi-Fi IP):   %s   (Port: 8765)\r\nDiğer ağ:   %s" % (LAN2_PC_ADDR, PC_ADDR)
        wait_until(lambda: shellprobe.window()["children"][3]["text"] == label, "the address label with both LANs")
        children = shellprobe.window()["children"]
        ip, app = children[3], children[5]
        # The label grew to its second line, and the line below it moved down with it.
        self.assertGreater(ip["h"], 22)
        self.assertGreaterEqual(app["y"], ip["y"] + ip["h"])
        shellprobe.command(ID_BTN_COPY_IP)
        wait_until(lambda: shellprobe.clipboard() == LAN2_PC_ADDR, "the first address on the clipboard")

    def test_sleep_closes_phones_and_resume_beacons_at_once_on_each_lan(self):
        with Phone(PC_ADDR) as phone:
            self.assertIsNotNone(phone.read_json())
            shellprobe.post(WM_POWERBROADCAST, PBT_APMSUSPEND, 0)
            phone.read_until_closed()
        # The resume's turn is told from the period's by coming sooner after the turn before it
        # than a period. A resume handled within a hair of the period's next turn cannot be told
        # apart from it (nor the period's turn after it, which starts afresh), and where the resume
        # lands is the machine's doing: so a resume is posted again, each a fresh chance. Without
        # the turn at once no resume ever shows one.
        for attempt in range(RESUME_ATTEMPTS):
            since = time.time()
            shellprobe.post(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0)
            got = [phone.ask(op="beacons", pcs=PC_ADDRESSES, after=since, extra=True, within=RESUME_LIMIT)
                   for phone in self.phones]
            if all(g["ok"] for g in got):
                break
        for g, (_, address, _) in zip(got, self.lans):
            self.assertTrue(g["ok"], "no beacon besides the period's on %s after %d resumes: %s"
                            % (address, RESUME_ATTEMPTS, g))
        # Phones come back after the resume.
        with Phone(PC_ADDR) as phone:
            self.assertIsNotNone(phone.read_json())


if __name__ == "__main__":
    unittest.main()

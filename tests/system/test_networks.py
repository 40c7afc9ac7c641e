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
                self.assertTrue(phone.ask(op="connect", to=address)["snapshot"])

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
        since = time.time()
        shellprobe.post(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0)
        for phone, (_, address, _) in zip(self.phones, self.lans):
            got = phone.ask(op="beacons", pcs=PC_ADDRESSES, after=since, extra=True)
            self.assertTrue(got["ok"], "no beacon besides the period's on %s: %s" % (address, got))
        # Phones come back after the resume.
        with Phone(PC_ADDR) as phone:
            self.assertIsNotNone(phone.read_json())


if __name__ == "__main__":
    unittest.main()

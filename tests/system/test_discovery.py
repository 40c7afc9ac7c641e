"""Discovery on UDP 8766 with the real bramblink.exe: the driver is the phone namespace, the
service runs in the pc namespace, and every datagram stays on the pair of namespaces."""
import os
import socket
import time
import unittest

import sysenv
from sysenv import PC_ADDR, UDP_PORT, ServiceTestCase, wait_until

BROADCAST = "255.255.255.255"


def reply_for(ip):
    return ('{"service":"bramblink","os":"Windows","ip":"%s","port":8765}' % ip).encode()


def udp_socket(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    s.settimeout(60)  # only keeps a broken run from hanging
    return s


def pc(*args):
    sysenv.run(sysenv.in_ns(os.environ["BL_PC_NS"], *args), check=True)


class DiscoveryTest(ServiceTestCase):
    def ask(self, datagram=b"BRAMBLINK_DISCOVER", to=BROADCAST):
        """Sends a request from a fresh source port; returns (reply, sender). Beacons arrive on
        8766 only, so whatever reaches this socket is a reply."""
        with udp_socket() as s:
            s.sendto(datagram, (to, UDP_PORT))
            return s.recvfrom(2048)

    def test_request_among_other_text_is_answered_to_its_port_byte_for_byte(self):
        data, sender = self.ask(b"  hello BRAMBLINK_DISCOVER from the phone\n")
        self.assertEqual(data, reply_for(PC_ADDR))
        self.assertEqual(sender, (PC_ADDR, UDP_PORT))
        # Sent to the PC's own address works too.
        data, _ = self.ask(to=PC_ADDR)
        self.assertEqual(data, reply_for(PC_ADDR))

    def test_noise_is_not_answered_and_the_responder_carries_on(self):
        noisy = []
        for datagram in (b"bramblink_discover", b"", os.urandom(1024).replace(b"B", b"b")):
            s = udp_socket()
            s.sendto(datagram, (BROADCAST, UDP_PORT))
            noisy.append(s)
        data, _ = self.ask()
        self.assertEqual(data, reply_for(PC_ADDR))
        # The responder handles datagrams in arrival order: a reply to the noise would have
        # arrived before the one above.
        for s in noisy:
            s.setblocking(False)
            with self.assertRaises(BlockingIOError):
                s.recv(2048)
            s.close()

    def test_beacons_keep_coming_with_the_reply(self):
        # Each turn sends two datagrams on the link, to its own broadcast and to 255.255.255.255,
        # from one socket bound to the link's address. The beacon's period is a figure of
        # bench/service_rates.py.
        with udp_socket(UDP_PORT) as s:
            beacons = 0
            end = time.monotonic() + 60
            while beacons < 6:
                self.assertLess(time.monotonic(), end, "fewer than three beacon turns within 60 s")
                data, sender = s.recvfrom(2048)
                if sender[0] == PC_ADDR:
                    self.assertEqual(data, reply_for(PC_ADDR))
                    beacons += 1

    def test_second_interface_does_not_change_the_announced_address(self):
        # A second network in the pc namespace: a veth pair with both ends there, the first one
        # addressed and up, carrying no default route.
        pc("ip", "link", "add", "blsecond0", "type", "veth", "peer", "name", "blsecond1")
        try:
            pc("ip", "addr", "add", "10.88.0.1/24", "dev", "blsecond0")
            pc("ip", "link", "set", "blsecond0", "up")
            pc("ip", "link", "set", "blsecond1", "up")
            data, _ = self.ask()
            self.assertEqual(data, reply_for(PC_ADDR))
        finally:
            pc("ip", "link", "del", "blsecond0")

    def answers_with(self, address):
        """Asks until the reply names `address`: the service looks its address up at most once a
        second, so a change of route shows within that second."""
        wait_until(lambda: self.ask(to=PC_ADDR)[0] == reply_for(address), "a reply naming " + address)

    def test_without_a_default_route_the_phone_is_told_the_address_on_its_link(self):
        pc("ip", "route", "del", "default")
        try:
            # The phone reaches the PC over the link's own route, and is told the link's address.
            self.answers_with(PC_ADDR)
            self.assertEqual(self.ask(to=PC_ADDR)[1], (PC_ADDR, UDP_PORT))
        finally:
            pc("ip", "route", "add", "default", "via", sysenv.PHONE_ADDR)
        self.answers_with(PC_ADDR)


if __name__ == "__main__":
    unittest.main()

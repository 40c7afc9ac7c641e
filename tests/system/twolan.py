"""A second LAN for the system tests: a veth pair from the pc namespace to a third namespace (a
phone on another network), the PC's default route moved onto it, and the first phone's namespace
left without a default route, as a phone on a Wi-Fi behind a PC whose default route is a VPN or a
second adapter. Every datagram stays on the test's namespaces."""
import json
import os
import subprocess
import sys

import sysenv

LAN2_PC_ADDR = "10.78.0.1"
LAN2_PHONE_ADDR = "10.78.0.2"
LAN2_BROADCAST = "10.78.0.255"
LAN1_BROADCAST = "10.77.0.255"
HERE = os.path.dirname(os.path.abspath(__file__))


def sh(*args):
    sysenv.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class SecondLan:
    """Built by up(), taken down by down(), which puts the routes back as they were."""

    def __init__(self):
        tag = os.environ["BL_PC_NS"][:-2]  # the run's own tag ("bl<pid>")
        self.ns = tag + "lan2"
        self.veth_pc, self.veth_phone = tag + "c", tag + "d"
        self.pc_ns = os.environ["BL_PC_NS"]

    def up(self):
        self.down()  # what a killed earlier run of this driver left
        sh("ip", "netns", "add", self.ns)
        sh(*sysenv.in_ns(self.ns, "ip", "link", "set", "lo", "up"))
        # The pair is made from the pc namespace, so neither end ever sits in the host's.
        sh(*sysenv.in_ns(self.pc_ns, "ip", "link", "add", self.veth_pc, "type", "veth", "peer", "name",
                         self.veth_phone))
        sh(*sysenv.in_ns(self.pc_ns, "ip", "link", "set", self.veth_phone, "netns", self.ns))
        for ns, dev, addr in ((self.pc_ns, self.veth_pc, LAN2_PC_ADDR), (self.ns, self.veth_phone, LAN2_PHONE_ADDR)):
            sh(*sysenv.in_ns(ns, "ip", "addr", "add", addr + "/24", "brd", "+", "dev", dev))
            sh(*sysenv.in_ns(ns, "ip", "link", "set", dev, "up"))
        sh(*sysenv.in_ns(self.pc_ns, "ip", "route", "replace", "default", "via", LAN2_PHONE_ADDR))
        sh("ip", "route", "del", "default")  # the first phone's namespace, where this driver runs

    def down(self):
        sysenv.run(sysenv.in_ns(self.pc_ns, "ip", "route", "replace", "default", "via", sysenv.PHONE_ADDR),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sysenv.run(["ip", "route", "replace", "default", "via", sysenv.PC_ADDR],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.exists("/run/netns/" + self.ns):
            sysenv.kill_namespace(self.ns)  # the pair goes with it


class LanPhone:
    """lan_phone.py in a namespace (None: this driver's own), one JSON answer per request."""

    def __init__(self, ns=None):
        cmd = [sys.executable, os.path.join(HERE, "lan_phone.py")]
        self.proc = subprocess.Popen(sysenv.in_ns(ns, *cmd) if ns else cmd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, bufsize=0, start_new_session=True)
        self.lines = sysenv.PipeLines(self.proc.stdout)

    def ask(self, **request):
        """The helper's answer to `request`; each of its own waits has a 60 s deadline."""
        self.proc.stdin.write((json.dumps(request) + "\n").encode())
        return json.loads(self.lines.read_line(limit=90))

    def close(self):
        sysenv.kill_group(self.proc)

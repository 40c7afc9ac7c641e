#!/usr/bin/env python3
"""What the real bramblink.exe costs under Wine: idle, per connected phone, and under a flood of
held connections, beside a minimal Windows program with a window and Winsock under the same Wine
(bench/wine/minimal_window.exe), measured in the same run.

    sudo bench/footprint.py [--build-dir build/mingw] [--phones 0,20,100] [--flood 1000]
    sudo make bench-footprint

Runs inside the system tests' private network namespaces (the service beacons), so it needs root.
Memory is read from /proc/PID/smaps_rollup (Rss, Anonymous), threads from /proc/PID/status, CPU
from /proc/PID/stat (user + system time of the service over a window while every phone reads
every snapshot; the wineserver's share is shown beside it, since Wine routes socket calls through
it). The phones come from ten addresses and the flood from one of its own, as devices on a
network would.

Where the memory goes, found with this bench: under this Wine every thread costs about 1 MiB,
whatever stack size it asks for, because Wine's thread start clears 960 KiB of the new thread's
stack (ntdll's signal_start_thread); Wine's own winedevice.exe threads show the same. A thread
per phone therefore costs ~1 MiB under Wine, which is why phones share one network task.
"""
import argparse
import collections
import json
import os
import resource
import selectors
import socket
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))
import sysenv  # noqa: E402

FLOOD_ADDR = "10.77.0.3"
# The measured phones come from ten addresses of their own, as phones on a network would, so that
# a limit per peer address does not turn them away.
PHONE_ADDRS = ["10.77.0.%d" % (10 + i) for i in range(10)]
TICKS = os.sysconf("SC_CLK_TCK")


def find_pid(exe_name, ns):
    """The Wine process running `exe_name` in the namespace `ns` (newest when several): other runs
    on the same machine have their own namespaces, so their copies are never measured."""
    pids = subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE, text=True, timeout=30).stdout.split()
    best = None
    for pid in pids:
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if exe_name.encode() in cmd and b"ip\0netns" not in cmd and not cmd.startswith(b"wine\0"):
            if best is None or int(pid) > best:
                best = int(pid)
    return best


def wineserver_pid(ns):
    out = subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE, text=True).stdout.split()
    for pid in out:
        try:
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip().startswith("wineserver"):
                    return int(pid)
        except OSError:
            pass
    return None


def memory(pid):
    """Rss and Anonymous in KiB, and the thread count."""
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    with open("/proc/%d/status" % pid) as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return {"rss": fields["Rss"], "anon": fields["Anonymous"], "threads": threads}


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def settle(pid, seconds=4.0, limit=40.0):
    """Waits until Rss has stopped growing for `seconds`."""
    end = time.monotonic() + limit
    last, since = memory(pid)["rss"], time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.5)
        now = memory(pid)["rss"]
        if abs(now - last) > 64:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            break
    return memory(pid)


def mib(kib):
    return "%.1f MiB" % (kib / 1024)


class Phones:
    """N phone connections read from one selector; counts the lines each one got."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.socks = []
        self.lines = collections.Counter()
        self.seen = collections.defaultdict(list)  # phone -> hashes of its lines, in order
        self.bufs = {}
        self.bad = 0

    def add(self, count):
        for _ in range(count):
            source = (PHONE_ADDRS[len(self.socks) % len(PHONE_ADDRS)], 0)
            s = socket.create_connection((os.environ["BL_PC_ADDR"], sysenv.TCP_PORT), timeout=20,
                                         source_address=source)
            s.setblocking(False)
            self.socks.append(s)
            self.bufs[s] = b""
            self.sel.register(s, selectors.EVENT_READ)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for key, _ in self.sel.select(timeout=0.1):
                s = key.fileobj
                try:
                    chunk = s.recv(1 << 20)
                except BlockingIOError:
                    continue
                if not chunk:
                    raise AssertionError("the service closed a phone's connection")
                buf = self.bufs[s] + chunk
                *whole, buf = buf.split(b"\n")
                self.bufs[s] = buf
                for line in whole:
                    try:
                        if json.loads(line)["type"] != "state":
                            self.bad += 1
                    except (ValueError, KeyError):
                        self.bad += 1
                    self.lines[s] += 1
                    self.seen[s].append(hash(line))

    def missed(self):
        """Phones that lack a line another phone got in the middle of their common stretch (the
        ends are left out: phones joined and the window closed at different moments)."""
        inner = set(self.seen[self.socks[0]][2:-2])
        return sum(1 for s in self.socks if not inner <= set(self.seen[s]))

    def counts(self):
        return [self.lines[s] for s in self.socks]

    def reset_counts(self):
        self.lines.clear()
        self.seen.clear()

    def close(self):
        for s in self.socks:
            self.sel.unregister(s)
            s.close()
        self.socks = []


def measure_reference(build_dir, pc_ns):
    exe = os.path.join(build_dir, "bench", "wine", "minimal_window.exe")
    proc = subprocess.Popen(sysenv.in_ns(pc_ns, "wine", exe, "3600"), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        sysenv.wait_until(lambda: find_pid("minimal_window.exe", pc_ns), "the minimal program to start")
        return settle(find_pid("minimal_window.exe", pc_ns))
    finally:
        sysenv.kill_group(proc)


def run_inside(args):
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    pc_ns = os.environ["BL_PC_NS"]
    build_dir = os.environ["BL_BUILD_DIR"]
    report = []

    def say(text):
        print(text, flush=True)
        report.append(text)

    phone_dev = os.environ["BL_VETH_PC"][:-1] + "b"
    for addr in PHONE_ADDRS + [FLOOD_ADDR]:
        subprocess.run(["ip", "addr", "add", addr + "/24", "dev", phone_dev], stderr=subprocess.DEVNULL)

    ref = measure_reference(build_dir, pc_ns)
    say("reference minimal_window.exe: Rss %s, Anonymous %s, %d threads" % (mib(ref["rss"]), mib(ref["anon"]),
                                                                          ref["threads"]))
    service = sysenv.Service().start()
    try:
        pid = find_pid("bramblink.exe", pc_ns)
        wpid = wineserver_pid(pc_ns)
        idle = settle(pid)
        say("bramblink.exe idle: Rss %s, Anonymous %s, %d threads; Rss is %.2fx the reference"
            % (mib(idle["rss"]), mib(idle["anon"]), idle["threads"], idle["rss"] / ref["rss"]))

        phones = Phones()
        for n in args.phones:
            phones.add(n - len(phones.socks))
            phones.pump(3)
            phones.reset_counts()
            # CPU over a window in which every phone reads every snapshot.
            t0, c0, w0 = time.monotonic(), cpu_ticks(pid), cpu_ticks(wpid)
            phones.pump(args.window)
            wall = time.monotonic() - t0
            cpu = (cpu_ticks(pid) - c0) / TICKS / wall * 100
            wcpu = (cpu_ticks(wpid) - w0) / TICKS / wall * 100
            counts = phones.counts() or [0]
            m = memory(pid)
            per = max(n, 1)
            say("%d phones: Rss %s, Anonymous %s, %d threads; per phone over idle: Rss %.0f KiB, Anonymous %.0f KiB"
                % (n, mib(m["rss"]), mib(m["anon"]), m["threads"], (m["rss"] - idle["rss"]) / per,
                   (m["anon"] - idle["anon"]) / per))
            say("   CPU over %.0f s: service %.1f %% of one core, wineserver %.1f %%; snapshots per phone min %d max %d"
                ", %d bad lines, %d phones missed a snapshot" % (wall, cpu, wcpu, min(counts), max(counts),
                                                                  phones.bad, phones.missed() if n else 0))
        if args.commanding and phones.socks:
            # Phones that have sent a command each: every one of them now has its command task.
            before = memory(pid)
            commanding = phones.socks[:args.commanding]
            for s in commanding:
                s.setblocking(True)
                s.sendall(b'{"action":"bench.nothing"}\n')
                s.setblocking(False)
            phones.pump(3)
            m = settle(pid, seconds=2)
            say("%d of them sent a command: Rss %s, %d threads; per commanding phone: Rss %.0f KiB"
                % (len(commanding), mib(m["rss"]), m["threads"],
                   (m["rss"] - before["rss"]) / len(commanding)))
        phones.close()
        time.sleep(3)
        m = memory(pid)
        say("all phones gone: Rss %s, %d threads" % (mib(m["rss"]), m["threads"]))

        if args.flood:
            # The flood comes from an address of its own: another device.
            before = memory(pid)
            flood = []
            for _ in range(args.flood):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
                s.bind((FLOOD_ADDR, 0))
                s.settimeout(20)
                try:
                    s.connect((os.environ["BL_PC_ADDR"], sysenv.TCP_PORT))
                except OSError:
                    s.close()
                    continue
                flood.append(s)
            t0 = time.monotonic()
            peak = before
            while time.monotonic() - t0 < args.hold:
                m = memory(pid)
                if m["rss"] > peak["rss"]:
                    peak = m
                time.sleep(0.5)
            start = time.monotonic()
            with sysenv.Phone() as phone:
                first = phone.read_json()
                waited = time.monotonic() - start
                second = phone.read_json()
            open_flood = 0
            for s in flood:
                s.setblocking(False)
                try:
                    open_flood += s.recv(1) != b""
                except BlockingIOError:
                    open_flood += 1
                except OSError:
                    pass
            m = memory(pid)
            say("flood of %d held connections from %s (held %.0f s): peak Rss %s, Anonymous %s, %d threads;"
                " %d still open" % (len(flood), FLOOD_ADDR, args.hold, mib(peak["rss"]), mib(peak["anon"]),
                                     peak["threads"], open_flood))
            say("   a phone from another address afterwards: first snapshot after %.2f s (%s), next one %s"
                % (waited, "ok" if first and first.get("type") == "state" else "none",
                   "ok" if second and second.get("type") == "state" else "none"))
            for s in flood:
                s.close()
            time.sleep(5)
            m = memory(pid)
            say("   after the flood closed: Rss %s, %d threads, service alive: %s" % (mib(m["rss"]), m["threads"],
                                                                                    service.alive()))
    finally:
        service.stop()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build/mingw")
    parser.add_argument("--phones", default="0,20,100", help="phone counts to measure, ascending")
    parser.add_argument("--window", type=float, default=20, help="seconds of the CPU window")
    parser.add_argument("--commanding", type=int, default=20,
                        help="phones that then send one command each (their command task starts)")
    parser.add_argument("--flood", type=int, default=1000, help="held connections of the flood (0: none)")
    parser.add_argument("--hold", type=float, default=15, help="seconds the flood is held before the phone comes")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.phones = [int(n) for n in args.phones.split(",") if n != ""]
    if args.inside:
        return run_inside(args)

    if os.geteuid() != 0:
        sys.exit("footprint.py creates network namespaces and must run as root")
    world = sysenv.World(args.build_dir)
    try:
        world.up()
        cmd = sysenv.in_ns(world.phone_ns, sys.executable, os.path.abspath(__file__), "--inside", "--phones",
                           ",".join(map(str, args.phones)), "--window", str(args.window), "--flood", str(args.flood),
                           "--commanding", str(args.commanding),
                           "--hold", str(args.hold))
        return subprocess.run(cmd, env=world.env()).returncode
    finally:
        world.down()


if __name__ == "__main__":
    sys.exit(main())
